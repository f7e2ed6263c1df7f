// File access of the disk engine: create and open, reads past the end, byte locks, signature search.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "platform/core/Clock.h"
#include "testing/CrashImages.h"

namespace brimlow {
namespace database_file_test {

using namespace brimlow::testing;

// A file of `prefix` arbitrary bytes, then a header start (signature and HeaderSize 76), then padding.
std::vector<uint8_t> FileWithSignatureAt(size_t prefix, size_t total) {
    std::vector<uint8_t> b(total, 0x5A);
    const std::string sig = "ZIV0EDIRARIDEVUD";
    std::copy(sig.begin(), sig.end(), b.begin() + prefix);
    b[prefix + 16] = 76;
    b[prefix + 17] = 0;
    return b;
}

TEST(ABSDatabaseFile, FindSignatureTestsEveryOffset) {
    TempDir dir;
    const String file = dir.File("sig.bin");
    struct Case {
        size_t Prefix;
        size_t Total;
        const char* Rule;
    };
    // 9983 is the last position of the first window whose 18 bytes fit, 9984 the first of the second.
    for (const Case c : {Case{0, 500, "at the start"}, Case{10000, 12000, "in the second window"},
                         Case{9982, 12000, "last full test in the first window"},
                         Case{9983, 12000, "straddles the first window's end"},
                         Case{19967, 25000, "between the second and third window"}}) {
        WriteAllBytes(file, FileWithSignatureAt(c.Prefix, c.Total));
        TABSDatabaseFile f;
        f.OpenFile(file, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
        int64_t offset = -1;
        EXPECT_TRUE(f.FindSignature(offset)) << c.Rule;
        EXPECT_EQ(offset, int64_t(c.Prefix)) << c.Rule;
    }
}

TEST(ABSDatabaseFile, FindSignatureAnswersFalseWithoutOne) {
    TempDir dir;
    const String file = dir.File("none.bin");
    std::vector<uint8_t> b = FileWithSignatureAt(100, 30000);
    b[100 + 16] = 77; // wrong HeaderSize
    WriteAllBytes(file, b);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
    f.SetPosition(123);
    int64_t offset = -7;
    EXPECT_FALSE(f.FindSignature(offset));
    EXPECT_EQ(offset, -7);
    EXPECT_EQ(f.Position(), 123);

    WriteAllBytes(file, std::vector<uint8_t>(50, 0x5A)); // too short for any test
    TABSDatabaseFile g;
    g.OpenFile(file, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
    EXPECT_FALSE(g.FindSignature(offset));
}

// Kept copies of units (the header area below origin 100, units of 64) go as soon as a write or a size
// change through the object touches them, also a write-through while staging; a staged partial write
// starts from a kept copy.
TEST(ABSDatabaseFile, KeptUnitsAreDroppedByWhatTouchesThem) {
    TempDir dir;
    const String file = dir.File("kept.bin");
    WriteAllBytes(file, std::vector<uint8_t>(100 + 4 * 64, 0));
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    const auto keepAll = [&] {
        std::map<int64_t, std::vector<uint8_t>> units;
        for (int64_t u = 0; u < 4; ++u) units[100 + u * 64] = std::vector<uint8_t>(64, uint8_t(u + 1));
        units[0] = std::vector<uint8_t>(100, 9);
        f.KeepUnits(std::move(units), 100, 64);
    };
    const auto kept = [&] {
        std::string k;
        for (int64_t u = 0; u < 4; ++u) k += f.KeptUnit(100 + u * 64) ? '1' : '0';
        return k + (f.KeptUnit(0) ? "h" : "");
    };
    keepAll();
    EXPECT_EQ(kept(), "1111h");
    const uint8_t b[2] = {7, 7};
    f.WriteBuffer(b, 2, 163, 1); // the last byte of unit 0 and the first of unit 1
    EXPECT_EQ(kept(), "0011h");
    f.WriteBuffer(b, 2, 90, 1); // the header area, more than a unit below origin
    EXPECT_EQ(kept(), "0011");
    keepAll();
    f.SetSize(100 + 2 * 64 + 1); // cuts into unit 2
    EXPECT_EQ(kept(), "1100h");
    keepAll();
    f.BeginStaging(100, 64);
    f.WriteThrough(b, 1, 100 + 3 * 64, 1);
    EXPECT_EQ(kept(), "1110h");
    f.WriteBuffer(b, 1, 100 + 64 + 5, 1); // staged: starts from unit 1's kept bytes
    uint8_t r[3];
    f.ReadBuffer(r, 3, 100 + 64 + 4, 1);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 7);
    EXPECT_EQ(r[2], 2);
    f.DiscardStaging();
    f.DropKeptUnits();
    EXPECT_EQ(kept(), "0000");
}

// Units staged ahead (origin 100, units of 64) are the file's bytes when staged: they are handed over
// as the earlier bytes of the units, also after a write-through; units past the end or kept are not read.
TEST(ABSDatabaseFile, UnitsStagedAheadHoldTheFileAsItWas) {
    TempDir dir;
    const String file = dir.File("ahead.bin");
    std::vector<uint8_t> bytes(100 + 5 * 64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    WriteAllBytes(file, bytes);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    std::map<int64_t, std::vector<uint8_t>> keep;
    keep[100 + 4 * 64] = std::vector<uint8_t>(64, 1);
    f.KeepUnits(std::move(keep), 100, 64);
    f.BeginStaging(100, 64);
    f.StageUnits({100 + 2 * 64, 100 + 64, 100 + 4 * 64, 100 + 2 * 64, 100 + 5 * 64, 101});
    // Changed behind the object's back: staged units keep what they read.
    {
        TABSDatabaseFile other;
        other.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
        const uint8_t e[1] = {0xEE};
        other.WriteBuffer(e, 1, 100 + 64, 1);
    }
    const uint8_t b[1] = {0x55};
    f.WriteBuffer(b, 1, 100 + 64 + 3, 1);
    f.WriteThrough(b, 1, 100 + 2 * 64 + 9, 1);
    uint8_t r[2];
    ASSERT_TRUE(f.ReadBuffer(r, 2, 100 + 64));
    EXPECT_EQ(r[0], bytes[100 + 64]);
    const TABSStagedChanges staged = f.EndStaging();
    std::vector<int64_t> originals;
    for (const auto& [start, unit] : staged.Originals) originals.push_back(start);
    EXPECT_EQ(originals, (std::vector<int64_t>{100 + 64, 100 + 2 * 64}));
    EXPECT_EQ(staged.Originals.at(100 + 64), std::vector<uint8_t>(bytes.begin() + 164, bytes.begin() + 228));
    std::vector<uint8_t> second(bytes.begin() + 228, bytes.begin() + 292);
    second[9] = 0x55;
    EXPECT_EQ(staged.Originals.at(100 + 2 * 64), second);
    EXPECT_EQ(staged.Units.at(100 + 64)[3], 0x55);
}

// A savepoint of the staged changes (origin 100, units of 64): what was staged after it (a unit changed
// in part, one written whole, a growth, a cut, a nested savepoint's writes) goes when it rolls back, what
// was staged before it stays, and a write-through keeps its bytes; the file is never touched.
TEST(ABSDatabaseFile, ARolledBackSavepointLeavesTheStagedChangesAsTheyStoodAtIt) {
    TempDir dir;
    const String file = dir.File("savepoint.bin");
    std::vector<uint8_t> bytes(100 + 4 * 64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 5 + 3);
    WriteAllBytes(file, bytes);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    f.BeginStaging(100, 64);
    const uint8_t before[2] = {0xB0, 0xB1};
    f.WriteBuffer(before, 2, 100 + 10, 1); // staged before the savepoint
    auto image = [&] {
        std::vector<uint8_t> all(size_t(f.Size()));
        EXPECT_TRUE(f.ReadBuffer(all.data(), int64_t(all.size()), 0));
        return all;
    };
    const std::vector<uint8_t> atSavepoint = image();
    f.BeginSavepoint();
    const uint8_t after[3] = {0xA0, 0xA1, 0xA2};
    f.WriteBuffer(after, 3, 100 + 11, 1);
    f.WriteBuffer(after, 3, 5, 1);
    std::vector<uint8_t> whole(64, 0xCC);
    f.WriteBuffer(whole.data(), 64, 100 + 2 * 64, 1);
    f.BeginSavepoint(); // nested: the outer one decides
    f.SetSize(100 + 6 * 64);
    f.WriteBuffer(after, 3, 100 + 5 * 64, 1);
    EXPECT_FALSE(f.RollbackSavepoint());
    f.SetSize(100 + 64 + 7);
    const uint8_t through[1] = {0x77};
    f.WriteThrough(through, 1, 100 + 12, 1);
    EXPECT_TRUE(f.RollbackSavepoint());
    std::vector<uint8_t> expected = atSavepoint;
    expected[100 + 12] = 0x77;
    EXPECT_EQ(image(), expected);
    EXPECT_EQ(f.Size(), int64_t(bytes.size()));
    f.DiscardStaging();
    bytes[100 + 12] = 0x77;
    f.CloseFile();
    EXPECT_EQ(ReadAllBytes(file), bytes) << "only the write-through reached the file";
}

// Blocks read into buffers of their own (origin 100, units of 64): straight from the file, zeros past
// its end; while staging, a unit staged whole or in part, a kept unit and a unit past the staged size
// come from memory and only the others from the file.
TEST(ABSDatabaseFile, BlocksReadIntoTheirOwnBuffersAreTheNewestBytes) {
    TempDir dir;
    const String file = dir.File("blocks.bin");
    std::vector<uint8_t> bytes(100 + 6 * 64 + 10);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
    WriteAllBytes(file, bytes);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    std::vector<std::vector<uint8_t>> blocks(7, std::vector<uint8_t>(64, 0xCC));
    std::vector<uint8_t*> buffers;
    for (auto& b : blocks) buffers.push_back(b.data());
    const auto fileUnit = [&](int64_t u) {
        return std::vector<uint8_t>(bytes.begin() + 100 + u * 64, bytes.begin() + 100 + (u + 1) * 64);
    };

    ASSERT_TRUE(f.ReadBlocks(buffers.data(), 7, 64, 100));
    for (int64_t u = 0; u < 6; ++u) EXPECT_EQ(blocks[size_t(u)], fileUnit(u)) << u;
    std::vector<uint8_t> tail(64, 0);
    std::copy(bytes.end() - 10, bytes.end(), tail.begin());
    EXPECT_EQ(blocks[6], tail) << "ten bytes, then zeros past the end";

    std::map<int64_t, std::vector<uint8_t>> keep;
    keep[100 + 4 * 64] = std::vector<uint8_t>(64, 1);
    f.KeepUnits(std::move(keep), 100, 64);
    f.BeginStaging(100, 64);
    const uint8_t b[1] = {0x55};
    f.WriteBuffer(b, 1, 100 + 64 + 3, 1);                              // unit 1 in part
    const std::vector<uint8_t> whole(64, 0x33);
    f.WriteBuffer(whole.data(), 64, 100 + 2 * 64, 1);                  // unit 2 whole
    f.SetSize(100 + 5 * 64 + 20);                                      // unit 5 cut after 20 bytes
    for (auto& block : blocks) std::fill(block.begin(), block.end(), 0xCC);
    ASSERT_TRUE(f.ReadBlocks(buffers.data(), 6, 64, 100));
    std::vector<uint8_t> unit1 = fileUnit(1), unit5(64, 0);
    unit1[3] = 0x55;
    std::copy(bytes.begin() + 100 + 5 * 64, bytes.begin() + 100 + 5 * 64 + 20, unit5.begin());
    EXPECT_EQ(blocks[0], fileUnit(0));
    EXPECT_EQ(blocks[1], unit1);
    EXPECT_EQ(blocks[2], whole);
    EXPECT_EQ(blocks[3], fileUnit(3));
    EXPECT_EQ(blocks[4], std::vector<uint8_t>(64, 1)) << "the kept copy";
    EXPECT_EQ(blocks[5], unit5);
    f.DiscardStaging();
}

// Deferred changes (origin 100, units of 64) are the content every read and Size sees while the file
// keeps its bytes: a unit changed in part or whole, a cut (the file's bytes past it read as zeros, and
// a kept copy from before the cut is not taken up again) and a regrowth, a direct write (to the file
// and the content alike, also into the cut zone); TakeDeferred hands over the sizes and units to write.
TEST(ABSDatabaseFile, DeferredChangesAreTheContentUntilHandedOver) {
    TempDir dir;
    const String file = dir.File("deferred.bin");
    std::vector<uint8_t> bytes(100 + 6 * 64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
    WriteAllBytes(file, bytes);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    std::map<int64_t, std::vector<uint8_t>> keep;
    keep[100 + 4 * 64] = std::vector<uint8_t>(bytes.begin() + 356, bytes.begin() + 420);
    f.KeepUnits(std::move(keep), 100, 64);
    f.BeginDeferring(100, 64);

    std::vector<uint8_t> want = bytes; // the content, by hand
    f.BeginStaging(100, 64);
    const uint8_t b[1] = {0x55};
    f.WriteBuffer(b, 1, 100 + 64 + 3, 1);
    want[100 + 64 + 3] = 0x55;
    const std::vector<uint8_t> whole(64, 0x33);
    f.WriteBuffer(whole.data(), 64, 100 + 2 * 64, 1);
    std::copy(whole.begin(), whole.end(), want.begin() + 100 + 2 * 64);
    f.SetSize(100 + 3 * 64);
    f.SetSize(100 + 6 * 64);
    std::fill(want.begin() + 100 + 3 * 64, want.end(), uint8_t(0));
    f.Defer(f.EndStaging());
    f.BeginStaging(100, 64);
    f.WriteBuffer(b, 1, 100 + 4 * 64 + 1, 1); // unit 4 in part: from zeros, not from its kept copy
    want[100 + 4 * 64 + 1] = 0x55;
    f.Defer(f.EndStaging());

    const auto content = [&] {
        std::vector<uint8_t> got(size_t(f.Size()), 0xCC);
        f.ReadBuffer(got.data(), int64_t(got.size()), 0, 1);
        return got;
    };
    EXPECT_EQ(f.Size(), int64_t(want.size()));
    EXPECT_EQ(content(), want);
    EXPECT_EQ(ReadAllBytes(file), bytes) << "the file is not written";
    std::vector<std::vector<uint8_t>> blocks(6, std::vector<uint8_t>(64, 0xCC));
    std::vector<uint8_t*> buffers;
    for (auto& block : blocks) buffers.push_back(block.data());
    ASSERT_TRUE(f.ReadBlocks(buffers.data(), 6, 64, 100));
    for (size_t u = 0; u < 6; ++u)
        EXPECT_EQ(blocks[u], std::vector<uint8_t>(want.begin() + 100 + long(u) * 64, want.begin() + 164 + long(u) * 64)) << u;
    // A run before the cut: its deferred units (1 and 2) replace what the file holds, the other one not.
    for (auto& block : blocks) std::fill(block.begin(), block.end(), uint8_t(0xCC));
    ASSERT_TRUE(f.ReadBlocks(buffers.data(), 3, 64, 100));
    for (size_t u = 0; u < 3; ++u)
        EXPECT_EQ(blocks[u], std::vector<uint8_t>(want.begin() + 100 + long(u) * 64, want.begin() + 164 + long(u) * 64)) << u;

    // Direct writes: to the file at once, and into the content (unit 5 lies past the cut).
    const uint8_t d[2] = {0xD1, 0xD2};
    f.WriteBuffer(d, 1, 100 + 3, 1);
    f.WriteBuffer(d + 1, 1, 100 + 5 * 64 + 7, 1);
    want[100 + 3] = 0xD1;
    want[100 + 5 * 64 + 7] = 0xD2;
    EXPECT_EQ(content(), want);
    std::vector<uint8_t> onDisk = bytes;
    onDisk[100 + 3] = 0xD1;
    onDisk[100 + 5 * 64 + 7] = 0xD2;
    EXPECT_EQ(ReadAllBytes(file), onDisk);

    TABSStagedChanges back = f.TakeDeferred();
    EXPECT_FALSE(f.Deferring());
    EXPECT_EQ(back.OriginalSize, int64_t(bytes.size()));
    EXPECT_EQ(back.MinSize, 100 + 3 * 64);
    EXPECT_EQ(back.FinalSize, int64_t(want.size()));
    std::vector<int64_t> starts;
    for (const auto& [start, unit] : back.Units) starts.push_back(start);
    EXPECT_EQ(starts, (std::vector<int64_t>{100 + 64, 100 + 2 * 64, 100 + 4 * 64, 100 + 5 * 64}));
    EXPECT_EQ(content(), onDisk) << "the file again";
    f.RestoreDeferred(std::move(back));
    EXPECT_EQ(content(), want);
}

// A unit first deferred by a direct write past the content's end takes a spare buffer that may hold an
// old page's bytes: whatever the content does not hold reads as zeros, and the unit handed over holds
// zeros there too (the content, and the file, have zeros in the gap).
TEST(ABSDatabaseFile, UnitDeferredPastTheEndHoldsNoStaleBytes) {
    TempDir dir;
    const String file = dir.File("spare.bin");
    std::vector<uint8_t> bytes(100 + 2 * 64, 0x11);
    WriteAllBytes(file, bytes);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    // Copies of two old pages, dropped: their buffers (full of 0xEE) become spares.
    std::map<int64_t, std::vector<uint8_t>> keep;
    keep[100] = std::vector<uint8_t>(64, 0xEE);
    keep[164] = std::vector<uint8_t>(64, 0xEE);
    f.KeepUnits(std::move(keep), 100, 64);
    f.DropKeptUnits();
    f.BeginDeferring(100, 64);

    // Unit 3 lies wholly past the end (unit 2 is the gap); the write lands 5 bytes into it.
    const uint8_t d[1] = {0xD1};
    const int64_t at = 100 + 3 * 64 + 5;
    f.WriteBuffer(d, 1, at, 1);
    std::vector<uint8_t> want = bytes;
    want.resize(size_t(at + 1), 0);
    want[size_t(at)] = 0xD1;
    std::vector<uint8_t> got(size_t(f.Size()), 0xCC);
    f.ReadBuffer(got.data(), int64_t(got.size()), 0, 1);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ReadAllBytes(file), want);

    TABSStagedChanges back = f.TakeDeferred();
    const auto unit = back.Units.find(100 + 3 * 64);
    ASSERT_NE(unit, back.Units.end());
    std::vector<uint8_t> wantUnit(64, 0);
    wantUnit[5] = 0xD1;
    EXPECT_EQ(unit->second, wantUnit);
}

// Bytes led in before the unit at from go out in the same write as that unit's run; a run that does
// not start there is written without them.
TEST(ABSDatabaseFile, LeadBytesGoOutWithTheRunTheyPrecede) {
    TempDir dir;
    const String file = dir.File("lead.bin");
    std::vector<uint8_t> expected(100 + 4 * 64, 0x07);
    WriteAllBytes(file, expected);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    std::map<int64_t, std::vector<uint8_t>> units;
    for (const int64_t u : {0, 1, 3}) units[100 + u * 64] = std::vector<uint8_t>(64, uint8_t(0x10 + u));
    const std::vector<uint8_t> lead(100, 0xEE);
    {
        FileOpLog ops;
        f.WriteUnits(units, 100, 1, lead, 2);
        ASSERT_EQ(ops.Ops.size(), 2u);
        EXPECT_EQ(ops.Ops[0].Offset, 0);
        EXPECT_EQ(ops.Ops[0].Data.size(), size_t(100 + 2 * 64)) << "the lead and units 0 and 1 in one write";
        EXPECT_EQ(ops.Ops[1].Offset, 100 + 3 * 64);
    }
    std::fill_n(expected.begin(), 100, uint8_t(0xEE));
    for (const int64_t u : {0, 1, 3}) std::fill_n(expected.begin() + 100 + u * 64, 64, uint8_t(0x10 + u));
    EXPECT_EQ(ReadAllBytes(file), expected);
    f.CloseFile();
}

// Units written in runs (origin 100, units of 64) read back as written, each run from its units' own
// bytes; units staged after earlier copies were dropped (their buffers are used again) hold only the
// file's bytes, zeros past its end, or the copy they were staged from.
TEST(ABSDatabaseFile, UnitsWrittenInRunsAndStagedInReusedBuffersHoldTheirOwnBytes) {
    TempDir dir;
    const String file = dir.File("runs.bin");
    std::vector<uint8_t> expected(100 + 4 * 64);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(i * 5 + 3);
    WriteAllBytes(file, expected);
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    std::map<int64_t, std::vector<uint8_t>> units;
    units[0] = std::vector<uint8_t>(100, 0x01); // below from: left alone
    for (const int64_t u : {0, 1, 3}) units[100 + u * 64] = std::vector<uint8_t>(64, uint8_t(0x10 + u));
    f.WriteUnits(units, 100, 1);
    for (const int64_t u : {0, 1, 3}) std::fill_n(expected.begin() + 100 + u * 64, 64, uint8_t(0x10 + u));
    EXPECT_EQ(ReadAllBytes(file), expected);

    std::map<int64_t, std::vector<uint8_t>> keep;
    for (int64_t u = 0; u < 4; ++u) keep[100 + u * 64] = std::vector<uint8_t>(64, 0xAB);
    f.KeepUnits(std::move(keep), 100, 64);
    f.DropKeptUnits();
    f.BeginStaging(100, 64);
    const uint8_t b[1] = {0x55};
    f.WriteBuffer(b, 1, 100 + 2 * 64 + 3, 1); // unit 2 in part: the file's bytes around it
    f.WriteBuffer(b, 1, 100 + 5 * 64 + 3, 1); // unit 5, past the end: zeros around it
    const std::vector<uint8_t> copy(64, 0x66);
    EXPECT_TRUE(f.StageUnitCopy(100 + 64, copy.data()));
    EXPECT_TRUE(f.StageUnitCopy(100 + 2 * 64, copy.data())) << "staged already: nothing to read";
    EXPECT_FALSE(f.StageUnitCopy(100 + 6 * 64, copy.data())) << "past the file";
    EXPECT_FALSE(f.StageUnitCopy(101, copy.data())) << "not a unit's start";
    const TABSStagedChanges staged = f.EndStaging();
    std::vector<uint8_t> unit2(expected.begin() + 100 + 2 * 64, expected.begin() + 100 + 3 * 64), unit5(64, 0);
    EXPECT_EQ(staged.Originals.at(100 + 2 * 64), unit2);
    unit2[3] = 0x55;
    unit5[3] = 0x55;
    EXPECT_EQ(staged.Units.at(100 + 2 * 64), unit2);
    EXPECT_EQ(staged.Units.at(100 + 5 * 64), unit5);
    EXPECT_EQ(staged.Units.at(100 + 64), copy);
    EXPECT_EQ(staged.Originals.at(100 + 64), copy);
    EXPECT_EQ(staged.Units.size(), 3u);
}

TEST(ABSDatabaseFile, ReadPastTheEndGivesZeros) {
    TempDir dir;
    const String file = dir.File("short.bin");
    WriteAllBytes(file, {1, 2, 3});
    TABSDatabaseFile f;
    f.OpenFile(file, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
    uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
    f.ReadBuffer(buf, 6, 1, 10464);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{2, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(f.ReadBuffer(buf, 4, 100));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ABSDatabaseFile, CreateReplacesAReadOnlyFile) {
    TempDir dir;
    const String file = dir.File("ro.bin");
    WriteAllBytes(file, {1, 2, 3, 4});
    ::chmod(FileSystemName(file).c_str(), 0444);
    TABSDatabaseFile f;
    f.CreateAndOpenFile(file);
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.AccessMode(), TABSAccessMode::amReadWrite);
    EXPECT_EQ(f.ShareMode(), TABSShareMode::smExclusive);
}

TEST(ABSDatabaseFile, StateErrors) {
    TABSDatabaseFile f;
    EXPECT_EQ(NativeErrorOf([&] { f.Size(); }), 30376);
    EXPECT_EQ(NativeErrorOf([&] { f.CloseFile(); }), 30376);
    EXPECT_EQ(NativeErrorOf([&] { f.CreateAndOpenFile(u""); }), 30374);
    EXPECT_EQ(NativeErrorOf([&] { f.OpenFile(u"/nonexistent/x.abs", TABSAccessMode::amReadOnly,
                                             TABSShareMode::smShareDenyNone); }),
              30364);
    TempDir dir;
    f.CreateAndOpenFile(dir.File("a.bin"));
    EXPECT_EQ(NativeErrorOf([&] { f.CreateAndOpenFile(dir.File("b.bin")); }), 30377);
}

TEST(ABSDatabaseFile, ByteLocksBelongToTheHandle) {
    TempDir dir;
    const String file = dir.File("locks.bin");
    WriteAllBytes(file, std::vector<uint8_t>(100, 0));
    TABSDatabaseFile a, b;
    a.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    b.OpenFile(file, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
    EXPECT_TRUE(a.LockByte(10));
    EXPECT_TRUE(a.IsByteLocked(10)); // locked by this same object
    EXPECT_TRUE(b.IsByteLocked(10));
    EXPECT_FALSE(b.LockByte(10));
    EXPECT_FALSE(a.LockByte(10));
    EXPECT_FALSE(b.UnlockByte(10)); // not held by b: a failure, reported as one
    EXPECT_FALSE(b.WasCriticalError());
    EXPECT_TRUE(a.UnlockByte(10));
    EXPECT_TRUE(b.LockByte(10));
}

TEST(ABSDatabaseFile, TryLockWaitsThroughTheClock) {
    ManualClock clock;
    ScopedClockOverride use(clock);
    int calls = 0;
    EXPECT_FALSE(ABSTryLock(4500, 20, [&] { return ++calls < 0; }));
    EXPECT_EQ(clock.TotalSlept(), 4499u * 20u) << "a lock that stays taken is waited for as long as 4500 tries 20 ms apart";
    EXPECT_GE(calls, 4500);
    calls = 0;
    EXPECT_TRUE(ABSTryLock(4500, 20, [&] { return ++calls == 1; }));
    EXPECT_EQ(clock.TotalSlept(), 4499u * 20u) << "a free lock is taken without a wait";
}

// The steps of a pause sleep with a narrow timer slack (with the default one each step of tens of
// microseconds would last 50 us longer), and the thread's own slack is back after the pause, also
// when an ask fails with an error; a slack narrower than the pause's stays as it is.
// The spin's asks leave the thread's slack alone; once the steps begin, they see it narrowed (2 us, or
// the thread's own when narrower), and it is the thread's own again after the pause, also after one
// that an ask ended with an error.
TEST(ABSDatabaseFile, PausesNarrowTheTimerSlackOnlyWhileTheyStep) {
    ASSERT_TRUE(ClockIsSystem());
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no spin on one processor";
    const int original = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    for (const unsigned long own : {50000ul, 7000000ul, 1000ul}) {
        ASSERT_EQ(prctl(PR_SET_TIMERSLACK, own, 0, 0, 0), 0);
        const int narrowed = int(std::min(own, 2000ul));
        std::vector<int> seen; // the slack at each ask
        // Narrowing seen three times ends the pause; a thread already narrower ends it at the 5th ask.
        const auto ask = [&] {
            seen.push_back(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
            if (narrowed == int(own)) return seen.size() == kPauseYields + 3;
            return std::count(seen.begin(), seen.end(), narrowed) == 3;
        };
        EXPECT_TRUE(ABSPauseUntil(20, ask));
        ASSERT_GE(seen.size(), kPauseYields + 3);
        if (narrowed != int(own)) {
            // The yields and at least one ask of the spin, then the steps.
            const size_t firstStep = size_t(std::find(seen.begin(), seen.end(), narrowed) - seen.begin());
            EXPECT_GE(firstStep, kPauseYields + 1) << "own slack " << own;
            EXPECT_EQ(firstStep + 3, seen.size()) << "own slack " << own;
            EXPECT_EQ(std::count(seen.begin(), seen.begin() + firstStep, int(own)), std::ptrdiff_t(firstStep));
        } else {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), int(own)), std::ptrdiff_t(seen.size()));
        }
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), int(own)) << "after the pause";
        seen.clear();
        EXPECT_THROW(ABSPauseUntil(20,
                                   [&] {
                                       if (ask()) throw std::runtime_error("ask failed");
                                       return false;
                                   }),
                     std::runtime_error);
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), int(own)) << "after a pause ended by an error";
    }
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(original), 0, 0, 0);
}

// The spin asks again and again without sleeping (no voluntary switch of the thread: a sleep would be
// one) until ready answers; a ready that never does is given up after the bound; under a test clock,
// or with no bound, it answers 0 at once without asking.
TEST(ABSDatabaseFile, SpinAsksWithoutSleepingUntilReadyOrTheBound) {
    ASSERT_TRUE(ClockIsSystem());
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no spin on one processor";
    const auto voluntarySwitches = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    for (const int readyAt : {1, 2, 500}) {
        int asked = 0;
        const long before = voluntarySwitches();
        EXPECT_EQ(ABSSpinUntil(60'000'000, [&] { return ++asked == readyAt; }), kSpinReady);
        EXPECT_EQ(voluntarySwitches(), before) << "ready at ask " << readyAt;
        EXPECT_EQ(asked, readyAt);
    }
    int asked = 0;
    const uint32_t spent = ABSSpinUntil(300, [&] { return ++asked < 0; });
    EXPECT_NE(spent, kSpinReady);
    EXPECT_GE(spent, 300u);
    EXPECT_GE(asked, 1);
    asked = 0;
    EXPECT_EQ(ABSSpinUntil(0, [&] { return ++asked > 0; }), 0u);
    EXPECT_EQ(ABSSpinUntil(1000, {}), 0u);
    ManualClock clock;
    ScopedClockOverride use(clock);
    EXPECT_EQ(ABSSpinUntil(1000, [&] { return ++asked > 0; }), 0u);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(clock.TotalSleptMicros(), 0u);
}

// A lock another process frees in the middle of a wait is taken soon after, not at the end of the
// wait: the waits between tries are asked in short growing pauses that start well under a millisecond
// (a header lock is held for tens of microseconds).
TEST(ABSDatabaseFile, TryLockTakesALockFreedDuringAWaitSoonAfter) {
    struct Case {
        int32_t delayMs;
        uint64_t freedAfterMs;
    };
    for (const Case c : {Case{20, 1}, Case{20, 5}, Case{20, 19}, Case{80, 30}, Case{40, 61}}) {
        ManualClock clock;
        ScopedClockOverride use(clock);
        const uint64_t start = clock.TickCountMs();
        EXPECT_TRUE(ABSTryLock(100, c.delayMs, [&] { return clock.TickCountMs() - start >= c.freedAfterMs; }));
        const uint64_t waited = clock.TickCountMs() - start;
        EXPECT_GE(waited, c.freedAfterMs);
        EXPECT_LE(waited, c.freedAfterMs + kPauseStepMaxUs / 1000) << "delay " << c.delayMs << ", freed after " << c.freedAfterMs;
    }
    // The pauses of one wait add up to its delay, and an empty ready makes one plain sleep.
    ManualClock clock;
    ScopedClockOverride use(clock);
    int asked = 0;
    EXPECT_FALSE(ABSPauseUntil(37, [&] { return ++asked < 0; }));
    EXPECT_EQ(clock.TotalSlept(), 37u);
    EXPECT_GT(asked, 3);
    EXPECT_FALSE(ABSPauseUntil(9, {}));
    EXPECT_EQ(clock.TotalSlept(), 46u);
    EXPECT_EQ(clock.TotalSleptMicros(), 46000u);
    // A lock freed just after the first try of a 20 ms wait is taken after a fraction of a millisecond:
    // the first asks follow a yield of the processor alone, the next ones pauses of microseconds.
    for (const int freedAtAsk : {1, 2, 3, 4}) {
        ManualClock fine;
        ScopedClockOverride useFine(fine);
        int n = 0;
        EXPECT_TRUE(ABSTryLock(10, 20, [&] { return n++ == freedAtAsk; }));
        EXPECT_LT(fine.TotalSleptMicros(), 1000u) << "freed at ask " << freedAtAsk;
        if (freedAtAsk <= int(kPauseYields))
            EXPECT_EQ(fine.TotalSleptMicros(), 0u) << "freed at ask " << freedAtAsk;
        else
            EXPECT_GT(fine.TotalSleptMicros(), 0u) << "freed at ask " << freedAtAsk;
    }
}

} // namespace database_file_test
} // namespace brimlow
