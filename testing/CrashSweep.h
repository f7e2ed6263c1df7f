// The crash sweep of a book's commits: a seeded stream of commits (CommitStream.h), all durable, all
// without a flush, or a mix, is run with every file operation recorded (CrashImages.h); then, at the
// chosen crash points, the files a process kill, a torn last write and power losses would leave are
// rebuilt and opened as the next start of the program would. Each image must open without repair, hold
// the book after some commit (the same size, header area and bytes of every page that book uses: what
// a rolled-back commit wrote into pages it took from the free space may stay there), read back that
// commit's rows, pass the file check, leave no journal and no redo log behind and take a write (a new
// row larger than a page) without a refusal. A kill or a torn
// write leaves the commit before the crash point or the one it interrupted; a power loss may also
// leave an earlier one, back to the last durable commit before the point (a commit without a flush
// may be lost, never half kept). The workload commits through the rollback journal (redo log turned
// off) or through the redo log (with checkpoints at a small bound) on a book opened in the
// single-user share mode, as the program opens it, or held exclusively; the images are opened in the
// single-user share mode then. In the multi-user mode two connections of this process, each with a
// handle of its own (byte-range locks are per handle, so to the engine they are two processes),
// commit in turns through the shared redo log: each appends its frames under the header lock after
// following the other's, either one checkpoints, both hold the log's lock byte, and the record and
// table locks are written straight into the book. A crash takes both; the images are opened in
// multi-user mode, as the next of those processes would open them. There a transaction's page
// hand-outs are commits of their own, which move the header and the file's size without changing
// what a commit holds: such an image holds a commit when every page that commit uses (lock pages
// and maps aside) holds its bytes, and the file check finds nothing.
//
// Power losses at a point: every combination of the size changes (ftruncate) since each file's last
// sync kept or dropped (at most 2^kMaxEnumeratedSizeChanges; beyond that drawn at random), each with
// random subsets of the other operations since the last sync.
// Header-only: the targets that include it link the engine themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Files.h"
#include "testing/CommitStream.h"
#include "testing/CrashImages.h"
#include "testing/TempDir.h"

namespace brimlow::testing {

// The whole file (empty when it cannot be read), read in one call: the sweep reads a book after every
// image it opens, and a byte-by-byte read dominated its time in sanitized builds.
inline std::vector<uint8_t> ReadFileBytes(const String& file) {
    std::ifstream in(FileSystemName(file), std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// The recorded workload: the files before it, every operation, and after each commit the operation
// count, the book's bytes and its rows.
struct RecordedWorkload {
    std::string BookPath, JournalPath, LogPath;
    CrashFiles Initial;
    std::vector<TABSFileOp> Ops;
    std::vector<size_t> CommitEnds;              // CommitEnds[c]: operations done when commit c ended
    std::vector<std::vector<uint8_t>> Snapshots; // Snapshots[c]: the book after c commits
    std::vector<bool> Durable;                   // Durable[c]: commit c (from 1) was durable; [0]: the start
    std::vector<std::vector<bool>> Used;         // Used[c][p]: page p is used (or a map page) there
    std::vector<BookRows> Rows;                  // Rows[c]: its rows
    int64_t PageArea = 0;                        // offset of page 0
    int32_t PageSize = 0;
    bool MultiUser = false;                      // committed and opened in multi-user mode
};

// The pages a book file uses, read through the engine's free-space maps (the file is opened
// read-only from a copy in dir).
inline std::vector<bool> UsedPagesOf(const TempDir& dir, const std::vector<uint8_t>& bytes, int64_t& pageArea) {
    const String copy = dir.File("used-pages.qbk");
    WriteCrashFile(FileSystemName(copy), {true, bytes});
    TABSDiskPageManager pm;
    bool readOnly = true, repair = false, multi = false;
    pm.OpenDatabase(copy, TABSPassword(), readOnly, repair, false, multi);
    pageArea = pm.OffsetToFirstPage();
    std::vector<bool> used(size_t(std::max(0, pm.DBHeader().TotalPageCount)));
    for (int32_t p = 0; p < int32_t(used.size()); ++p)
        used[size_t(p)] = pm.FreeSpaceManager().IsSystemPage(p) || pm.FreeSpaceManager().GetPageUsageFromPFS(p);
    pm.CloseDatabase();
    ::unlink(FileSystemName(copy).c_str());
    return used;
}

// Of a book shared in multi-user mode, whether a page is compared when an image is held against a
// commit: not the free-space maps, which page hand-outs change in commits of their own (the file
// check holds them against the structures), nor the lock state that processes write straight into
// the file (the session list, a table's record and table locks).
inline bool SharedPageCompared(const uint8_t* page) {
    const uint16_t type = LoadLE<uint16_t>(page + TABSDiskPageHeader::kPageTypeOffset);
    return type != ptPFS && type != ptEAM && type != ptActiveSessionList && type != ptTableLocks;
}

// Whether the file holds the book after commit s (see the comment at the top).
inline bool HoldsCommit(const RecordedWorkload& w, const std::vector<uint8_t>& bytes, size_t s) {
    const std::vector<uint8_t>& want = w.Snapshots[s];
    if (int64_t(want.size()) < w.PageArea || int64_t(bytes.size()) < w.PageArea) return false;
    if (!w.MultiUser) {
        if (bytes.size() != want.size()) return false;
        if (!std::equal(want.begin(), want.begin() + w.PageArea, bytes.begin())) return false;
    }
    const std::vector<bool>& used = w.Used[s];
    for (size_t p = 0; p < used.size(); ++p) {
        const size_t from = size_t(w.PageArea) + p * size_t(w.PageSize);
        if (!used[p] || from + size_t(w.PageSize) > want.size()) continue;
        if (w.MultiUser && !SharedPageCompared(want.data() + from)) continue;
        if (from + size_t(w.PageSize) > bytes.size() ||
            !std::equal(want.begin() + long(from), want.begin() + long(from + size_t(w.PageSize)), bytes.begin() + long(from)))
            return false;
    }
    return true;
}

// Sets one of the page manager's process-wide settings for its lifetime and puts the old value back.
template <typename T, T (*Get)(), void (*Set)(T)>
struct PageManagerSettingScope {
    T Saved = Get();
    explicit PageManagerSettingScope(T value) { Set(value); }
    ~PageManagerSettingScope() { Set(Saved); }
    PageManagerSettingScope(const PageManagerSettingScope&) = delete;
    PageManagerSettingScope& operator=(const PageManagerSettingScope&) = delete;
};
// The redo log's checkpoint bound.
using RedoLogCheckpointScope = PageManagerSettingScope<int64_t, &TABSDiskPageManager::RedoLogCheckpointBytes,
                                                       &TABSDiskPageManager::SetRedoLogCheckpointBytes>;
// Whether the redo log is used at all.
using RedoLogAllowedScope =
    PageManagerSettingScope<bool, &TABSDiskPageManager::RedoLogAllowed, &TABSDiskPageManager::SetRedoLogAllowed>;

// How the recorded workload's book is opened and committed.
enum class SweepCommitPath {
    Journal,          // single-user share mode, redo log off: the rollback journal
    RedoLog,          // single-user share mode (as the program opens a book): the redo log
    RedoLogExclusive, // held exclusively: the redo log
    Shared            // multi-user share mode, two connections in turns: the shared redo log
};

// Which of the workload's commits are durable.
enum class SweepFlush {
    Flushed,   // every commit
    Unflushed, // none (commits without a flush, as the book window makes them)
    Mixed      // every third, the others without a flush
};

inline const char* SweepFlushName(SweepFlush flush) {
    switch (flush) {
    case SweepFlush::Flushed: return "flushed";
    case SweepFlush::Unflushed: return "unflushed";
    case SweepFlush::Mixed: return "mixed";
    }
    return "?";
}

inline bool SweepCommitDurable(SweepFlush flush, int32_t n) {
    return flush == SweepFlush::Flushed || (flush == SweepFlush::Mixed && n % 3 == 2);
}

// The book as its writer reads it (pages a redo log still holds included), through its open handle.
inline std::vector<uint8_t> ContentOf(BookFile& open) {
    TABSDatabaseFile& file = open.Data().DiskPageManager()->DatabaseFile();
    std::vector<uint8_t> bytes(size_t(file.Size()));
    file.ReadBuffer(bytes.data(), int64_t(bytes.size()), 0, 10464);
    return bytes;
}

inline const char* SweepCommitPathName(SweepCommitPath path) {
    switch (path) {
    case SweepCommitPath::Journal: return "journal";
    case SweepCommitPath::RedoLog: return "redo log";
    case SweepCommitPath::RedoLogExclusive: return "redo log, exclusive";
    case SweepCommitPath::Shared: return "shared redo log, two connections";
    }
    return "?";
}

// The page manager's dirty page budget.
using DirtyPageBudgetScope =
    PageManagerSettingScope<int32_t, &TABSPageManager::DirtyPageBudget, &TABSPageManager::SetDirtyPageBudget>;

// Requires: device syncs off (NoDeviceSyncs) while it runs.
// Through the redo log, a checkpoint follows whenever its frames pass checkpointBytes. A dirty page
// budget (pages; 0: the default) of a few pages makes most commits write pages out ahead of them.
inline RecordedWorkload RecordWorkload(const TempDir& dir, int32_t pageSize, uint32_t seed, int32_t commits,
                                       SweepCommitPath path = SweepCommitPath::Journal,
                                       int64_t checkpointBytes = 64 * 1024, SweepFlush flush = SweepFlush::Flushed,
                                       int32_t dirtyPageBudget = 0) {
    RecordedWorkload w;
    const String book = dir.File("book.qbk");
    w.BookPath = FileSystemName(book);
    w.JournalPath = FileSystemName(TABSRollbackJournal::PathFor(book));
    w.LogPath = FileSystemName(TABSRedoLog::PathFor(book));
    BookFile::Create(book, pageSize);
    const RedoLogCheckpointScope bound(checkpointBytes);
    const RedoLogAllowedScope allowed(path != SweepCommitPath::Journal);
    const DirtyPageBudgetScope budget(dirtyPageBudget);
    w.MultiUser = path == SweepCommitPath::Shared;
    BookFile open(book, w.MultiUser, u"Recipes", path == SweepCommitPath::RedoLogExclusive);
    // The second connection of the multi-user mode, with a handle of its own.
    std::unique_ptr<BookFile> second = w.MultiUser ? std::make_unique<BookFile>(book, true) : nullptr;
    w.Initial[w.BookPath] = {true, ReadFileBytes(book)};
    w.Initial[w.JournalPath] = {};
    w.Initial[w.LogPath] = {FileExists(TABSRedoLog::PathFor(book)), ReadFileBytes(TABSRedoLog::PathFor(book))};
    w.Snapshots.push_back(ReadFileBytes(book));
    w.Rows.push_back({});
    w.Durable.push_back(true);
    const CommitStream stream(seed);
    {
        FileOpLog log;
        BookRows rows;
        for (int32_t n = 0; n < commits; ++n) {
            const bool durable = SweepCommitDurable(flush, n);
            BookFile& committer = second && n % 2 == 1 ? *second : open;
            BookFile* other = second ? (&committer == &open ? second.get() : &open) : nullptr;
            // The other connection keeps its cursor open across the commit, unless the commit
            // empties the table, which takes it exclusively.
            const bool empties = other && CommitStream::Empties(n);
            if (empties) other->CloseTable();
            stream.Commit(n, rows, &committer, durable);
            if (empties) other->OpenTable(u"Recipes");
            w.CommitEnds.push_back(log.Ops.size());
            w.Snapshots.push_back(ContentOf(committer));
            w.Rows.push_back(rows);
            w.Durable.push_back(durable);
        }
        w.Ops = log.Ops;
    }
    w.PageSize = pageSize;
    for (const std::vector<uint8_t>& snapshot : w.Snapshots) w.Used.push_back(UsedPagesOf(dir, snapshot, w.PageArea));
    return w;
}

// The commit a crash at operation k interrupts (1-based: the file holds commit c - 1 or c).
inline int32_t CommitAt(const RecordedWorkload& w, size_t k) {
    int32_t c = 0;
    while (c < int32_t(w.CommitEnds.size()) && w.CommitEnds[size_t(c)] < k) ++c;
    return std::min<int32_t>(c + 1, int32_t(w.CommitEnds.size()));
}

struct ImageVerdict {
    int32_t Holds = -1;  // the commit whose state the image holds after the open, -1 on failure
    std::string Problem; // empty when the image passed
};

// The last durable commit before c (0: the book as it stood before the workload).
inline int32_t LastDurableBefore(const RecordedWorkload& w, int32_t c) {
    int32_t s = c - 1;
    while (s > 0 && !w.Durable[size_t(s)]) --s;
    return std::max(s, 0);
}

// Opens the image (book and journal written to image.qbk in dir) and checks it against commits from
// lowest (c - 1 when not given) to c.
inline ImageVerdict CheckCrashImage(const TempDir& dir, const RecordedWorkload& w, const CrashFiles& image, int32_t c,
                                    int32_t lowest = -1) {
    if (lowest < 0) lowest = c - 1;
    ImageVerdict v;
    const String book = dir.File("image.qbk");
    const String journal = TABSRollbackJournal::PathFor(book);
    const String log = TABSRedoLog::PathFor(book);
    WriteCrashFile(FileSystemName(book), image.at(w.BookPath));
    WriteCrashFile(FileSystemName(journal), image.at(w.JournalPath));
    WriteCrashFile(FileSystemName(log), image.at(w.LogPath));
    BookRows rows;
    try {
        BookFile opened(book, w.MultiUser);
        if (opened.Session().RepairNeeded) {
            v.Problem = "opens with repair needed";
            return v;
        }
        rows = ReadBookRows(opened);
    } catch (const EABSException& e) {
        v.Problem = "does not open: " + std::to_string(e.NativeError()) + " " + e.what();
        return v;
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(book);
    for (int32_t s = c; s >= lowest && v.Holds < 0; --s)
        if (HoldsCommit(w, bytes, size_t(s))) v.Holds = s;
    if (v.Holds < 0) {
        v.Problem = "the file holds no commit from " + std::to_string(lowest) + " to " + std::to_string(c);
        return v;
    }
    if (rows != w.Rows[size_t(v.Holds)]) v.Problem = "rows differ from those of commit " + std::to_string(v.Holds);
    const TABSDatabaseCheckReport report = CheckDatabaseFile(book);
    if (v.Problem.empty() && !report.Ok()) v.Problem = "file check: " + report.Problems.front();
    if (v.Problem.empty() && FileExists(journal) && FileSize(journal) > 0) v.Problem = "the journal outlives the open";
    if (v.Problem.empty() && FileExists(log) && FileSize(log) > 0) v.Problem = "the redo log outlives the open";
    if (v.Problem.empty()) {
        // A book that opens without repair takes the next write: what a commit cut short left in the
        // pages past the used end never looks like live data to the free-space search.
        try {
            BookFile opened(book, w.MultiUser);
            BookRecipe r;
            r.ID = 1 << 30;
            r.Blobs[0] = std::string(size_t(3 * w.PageSize), 'w');
            opened.Insert(r);
        } catch (const EABSException& e) {
            v.Problem = "refuses a write: " + std::to_string(e.NativeError()) + " " + e.what();
        }
    }
    if (!v.Problem.empty()) v.Holds = -1;
    return v;
}

inline constexpr int kMaxEnumeratedSizeChanges = 6;

struct CrashSweepOptions {
    std::vector<size_t> Points;  // crash points (operation counts), ascending; empty: every point
    int WriteSubsets = 2;        // power-loss images per combination of size changes
    uint32_t Seed = 1;           // of the torn cuts and write subsets (with the crash point)
    size_t StopAfterFailures = 1;
    std::function<void(const std::string&)> OnFailure; // told each failure (what, where, why)
};

struct CrashSweepResult {
    size_t Points = 0, Kill = 0, Torn = 0, Power = 0;
    size_t HeldBefore = 0, HeldAfter = 0; // kill images holding commit c - 1, and c
    size_t PowerEarlier = 0;              // power-loss images holding a commit before c - 1
    size_t Failures = 0;
    size_t Images() const { return Kill + Torn + Power; }
};

inline CrashSweepResult RunCrashSweep(const TempDir& dir, const RecordedWorkload& w, const CrashSweepOptions& o) {
    CrashSweepResult r;
    std::vector<size_t> points = o.Points;
    if (points.empty())
        for (size_t k = 0; k <= w.Ops.size(); ++k) points.push_back(k);
    CrashFiles killed = w.Initial; // the files a kill at operation k leaves, built up as k grows
    size_t applied = 0;
    const auto check = [&](const CrashFiles& image, int32_t c, const std::string& what, int32_t lowest = -1) {
        const ImageVerdict v = CheckCrashImage(dir, w, image, c, lowest);
        if (v.Holds < 0) {
            ++r.Failures;
            if (o.OnFailure) o.OnFailure(what + ": " + v.Problem);
        }
        return v.Holds;
    };
    for (const size_t k : points) {
        if (r.Failures >= o.StopAfterFailures) break;
        while (applied < k) ApplyFileOp(killed, w.Ops[applied++]);
        ++r.Points;
        std::mt19937 rng(o.Seed * 2654435761u + uint32_t(k));
        const int32_t c = CommitAt(w, k);
        const std::string at = "operation " + std::to_string(k) + " of " + std::to_string(w.Ops.size()) + " (commit " +
                               std::to_string(c) + ")";
        ++r.Kill;
        const int32_t held = check(killed, c, "kill at " + at);
        if (held >= 0) (held < c ? r.HeldBefore : r.HeldAfter)++;
        if (auto image = TornImage(killed, w.Ops, k, rng)) { // killed holds the kill image at k
            ++r.Torn;
            // The torn write is operation k, which belongs to the commit after the point when k ends
            // one: a write whose first sectors hold all that commit's frame may leave that commit.
            check(*image, CommitAt(w, k + 1), "torn write at " + at);
        }
        const size_t sizeChanges = UnsyncedSizeChanges(w.Ops, k);
        const bool enumerate = sizeChanges <= size_t(kMaxEnumeratedSizeChanges);
        const uint32_t combos = enumerate ? 1u << sizeChanges : 1u << kMaxEnumeratedSizeChanges;
        for (uint32_t m = 0; m < combos; ++m)
            for (int s = 0; s < o.WriteSubsets; ++s) {
                ++r.Power;
                const uint64_t keep = enumerate ? m : (uint64_t(rng()) << 32 | rng());
                const int32_t held = check(PowerLossImage(w.Initial, w.Ops, k, rng, keep), c,
                                           "power loss at " + at + " (size changes kept " + std::to_string(keep) + ")",
                                           LastDurableBefore(w, c));
                if (held >= 0 && held < c - 1) ++r.PowerEarlier;
            }
    }
    return r;
}

} // namespace brimlow::testing
