// Index keys: their byte layout, and the comparison of short and full keys with nulls, descending and
// case-insensitive parts, truncated values and partial keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSRecordKeyRef.h"
#include "dbengine/storage/ABSShortBytes.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "tests/platform/core/CodePageTestSupport.h"

namespace brimlow {
namespace btree_key_ref_test {

using A = TABSAdvancedFieldType;
using Bytes = std::vector<uint8_t>;
using testing::CodeOf;

// A table of records kept in memory, found by their 6-byte ids; it counts the records read.
class FakeTable : public TABSRecordKeySource {
public:
    TABSBaseFieldManager Fields;
    int Reads = 0;

    void AddField(StringView name, A type, int32_t size = 0) {
        TABSFieldDef* def = Fields.EditFieldDefs().AddCreated();
        def->SetName(name);
        def->SetFieldDefDataType(type, size);
        Fields.RecalcFieldOffsets();
    }
    // A new record (all fields null) under id page; returns it.
    Bytes& Record(int32_t page) {
        Bytes& r = FRecords[page];
        r.assign(static_cast<size_t>(Fields.FieldDefs().GetMemoryRecordBufferSize()), 0);
        for (int32_t i = 0; i < Fields.FieldDefs().Count(); ++i) ABSSetBit(true, i, r.data());
        return r;
    }
    void SetText(Bytes& r, int32_t fieldNo, const std::string& text) {
        const TABSFieldDef* f = Fields.FieldDefs().GetFieldDef(fieldNo);
        std::memset(r.data() + f->MemoryOffset, 0, static_cast<size_t>(f->MemoryDataSize));
        std::memcpy(r.data() + f->MemoryOffset, text.data(), text.size());
        ABSSetBit(false, fieldNo, r.data());
    }
    void SetWide(Bytes& r, int32_t fieldNo, const String& text) {
        const TABSFieldDef* f = Fields.FieldDefs().GetFieldDef(fieldNo);
        std::memset(r.data() + f->MemoryOffset, 0, static_cast<size_t>(f->MemoryDataSize));
        for (size_t i = 0; i < text.size(); ++i) StoreLE<uint16_t>(r.data() + f->MemoryOffset + 2 * i, text[i]);
        ABSSetBit(false, fieldNo, r.data());
    }
    template <typename T>
    void SetValue(Bytes& r, int32_t fieldNo, T v) {
        StoreLE<T>(r.data() + Fields.FieldDefs().GetFieldDef(fieldNo)->MemoryOffset, v);
        ABSSetBit(false, fieldNo, r.data());
    }

    const TABSBaseFieldManager* KeyFieldManager() const override { return &Fields; }
    bool ReadRecordForKey(int32_t, const uint8_t* recordID, uint8_t* recordBuffer) override {
        const auto it = FRecords.find(LoadLE<int32_t>(recordID));
        if (it == FRecords.end()) return false;
        ++Reads;
        std::memcpy(recordBuffer, it->second.data(), it->second.size());
        return true;
    }

private:
    std::map<int32_t, Bytes> FRecords;
};

Bytes RecordID(int32_t page, uint16_t item = 0) {
    Bytes id(6);
    StoreLE<int32_t>(id.data(), page);
    StoreLE<uint16_t>(id.data() + 4, item);
    return id;
}

// An index over the named columns; each column's MaxIndexedSize given.
std::unique_ptr<TABSIndexDef> IndexOver(std::initializer_list<std::pair<const char16_t*, int32_t>> columns) {
    auto def = std::make_unique<TABSIndexDef>();
    def->SetColumnCount(static_cast<int32_t>(columns.size()));
    int32_t i = 0;
    for (const auto& [name, size] : columns) {
        def->GetColumn(i).FieldName = name;
        def->GetColumn(i++).MaxIndexedSize = size;
    }
    return def;
}

struct Key {
    ABSMemPtr Short, Full;
    Key(TABSRecordKeyRef& ref, const Bytes& record) : Short(ref.AllocShortKeyBuffer()), Full(ref.AllocFullKeyBuffer()) {
        ref.MakeShortKeyFromRecordBuffer(record.data(), Short.get());
        ref.MakeFullKeyFromRecordBuffer(record.data(), Full.get());
    }
};

TEST(ABSRecordKeyRef, PartsAndKeyBytes) {
    FakeTable t;
    t.AddField(u"ID", A::aftInteger);
    t.AddField(u"Name", A::aftString, 100);
    t.AddField(u"Descr", A::aftBlob);
    TABSRecordKeyRef ref;
    ref.Assign(*IndexOver({{u"id", 20}, {u"NAME", 20}}), &t);
    ASSERT_EQ(ref.PartCount(), 2);
    const TABSKeyPart& id = ref.Parts[0];
    EXPECT_EQ((std::vector<int32_t>{id.ShortSize, id.FullSize, id.AddedSize, id.OffsetInRecordBuffer}),
              (std::vector<int32_t>{5, 5, 0, 1}));
    const TABSKeyPart& name = ref.Parts[1];
    EXPECT_EQ((std::vector<int32_t>{name.ShortSize, name.FullSize, name.AddedSize, name.OffsetInShortKeyBuffer,
                                    name.OffsetInFullKeyBuffer, name.OffsetInRecordBuffer, name.FieldNo}),
              (std::vector<int32_t>{23, 102, 2, 5, 5, 5, 1}));
    EXPECT_EQ(ref.ShortKeySize(), 28);
    EXPECT_EQ(ref.FullKeySize(), 107);
    EXPECT_EQ(ref.CompareFieldCount(), 2);

    Bytes& r = t.Record(1);
    t.SetValue<int32_t>(r, 0, 0x01020304);
    t.SetText(r, 1, "abc");
    Key k(ref, r);
    Bytes expected = {0, 4, 3, 2, 1, 0, 'a', 'b', 'c'};
    expected.resize(28, 0);
    EXPECT_EQ(Bytes(k.Short.get(), k.Short.get() + 28), expected);

    ABSSetBit(true, 0, r.data()); // a null part: flag 1
    ref.MakeShortKeyFromRecordBuffer(r.data(), k.Short.get());
    EXPECT_EQ(k.Short[0], 1);

    EXPECT_EQ(CodeOf([&] { ref.Assign(*IndexOver({{u"Missing", 20}}), &t); }), 20043);
    EXPECT_EQ(CodeOf([&] { ref.Assign(*IndexOver({{u"Descr", 20}}), &t); }), 20295);
    EXPECT_EQ(CodeOf([&] { ref.Assign(*IndexOver({{u"ID", 20}}), nullptr); }), 20044);
}

// Compares two one-field records through an index on that field (short keys, records readable).
struct OneField {
    FakeTable t;
    TABSRecordKeyRef ref;
    OneField(A type, int32_t size, int32_t maxIndexedSize, bool descending = false, bool caseInsensitive = false) {
        t.AddField(u"F", type, size);
        auto def = IndexOver({{u"F", maxIndexedSize}});
        def->GetColumn(0).Descending = descending;
        def->GetColumn(0).CaseInsensitive = caseInsensitive;
        ref.Assign(*def, &t);
        r1 = t.Record(1);
        r2 = t.Record(2);
    }
    int32_t Compare(bool mayUseFullKeys = true, bool withReferences = true) {
        Key k1(ref, t.Record(1) = r1), k2(ref, t.Record(2) = r2);
        const Bytes id1 = RecordID(1), id2 = RecordID(2);
        return ref.CompareShortKeys(k1.Short.get(), k2.Short.get(), mayUseFullKeys, 0,
                                    withReferences ? id1.data() : nullptr, withReferences ? id2.data() : nullptr);
    }
    int32_t CompareFull() {
        Key k1(ref, r1), k2(ref, r2);
        return ref.CompareFullKeys(k1.Full.get(), k2.Full.get());
    }
    Bytes r1, r2;
};

TEST(ABSRecordKeyRef, NullsDescendingAndCase) {
    struct Case { bool null1; const char* v1; bool null2; const char* v2; bool desc; bool noCase; int32_t result; const char* rule; };
    const Case cases[] = {
        {true, "", false, "a", false, false, -1, "a null sorts before every value"},
        {true, "", false, "a", true, false, 1, "and after every value when descending"},
        {true, "", true, "", false, false, 0, "two nulls are equal"},
        {false, "b", false, "a", true, false, -1, "descending negates"},
        {false, "ABC", false, "abc", false, true, 0, "case-insensitive texts"},
        {false, "ABC", false, "abc", false, false, 1, "case-sensitive: capitals after small letters"},
    };
    for (const Case& c : cases) {
        OneField f(A::aftString, 10, 20, c.desc, c.noCase);
        if (!c.null1) f.t.SetText(f.r1, 0, c.v1);
        if (!c.null2) f.t.SetText(f.r2, 0, c.v2);
        EXPECT_EQ(f.Compare(), c.result) << c.rule;
        EXPECT_EQ(f.CompareFull(), c.result) << c.rule;
    }
}

TEST(ABSRecordKeyRef, TruncatedStringKeys) {
    const std::string prefix(20, 'p');
    struct Case { A type; std::string v1; std::string v2; bool mayUseFullKeys; bool references; int32_t result; int reads; const char* rule; };
    const Case cases[] = {
        {A::aftString, "abc", "abc", true, true, 0, 0, "short equal values end inside the prefix: no record read"},
        {A::aftString, "abd", "abc", false, false, 1, 0, "different prefixes decide"},
        {A::aftString, prefix + "a", prefix + "b", true, true, -1, 2, "equal prefixes: both records read"},
        {A::aftString, prefix + "b", prefix + "a", false, true, 0, 0, "without full keys: cannot tell"},
        {A::aftString, prefix + "b", prefix + "a", true, false, 0, 0, "no reference to read: taken as equal"},
        {A::aftString, prefix, prefix + "a", true, true, -1, 2, "a value as long as the prefix"},
        {A::aftWideString, "abc", "abc", true, true, 0, 0, "wide values ending inside the prefix"},
        {A::aftWideString, "ppppppppppz", "ppppppppppa", true, true, 1, 2, "wide values with ten equal units"},
    };
    for (const Case& c : cases) {
        OneField f(c.type, 40, 20);
        if (c.type == A::aftString) {
            f.t.SetText(f.r1, 0, c.v1);
            f.t.SetText(f.r2, 0, c.v2);
        } else {
            f.t.SetWide(f.r1, 0, Utf8ToUtf16(c.v1));
            f.t.SetWide(f.r2, 0, Utf8ToUtf16(c.v2));
        }
        EXPECT_EQ(f.Compare(c.mayUseFullKeys, c.references), c.result) << c.rule;
        EXPECT_EQ(f.t.Reads, c.reads) << c.rule;
        if (!c.mayUseFullKeys || !c.references) continue;
        // A search that kept the second record's full key gets the same answer without reading it.
        Key k1(f.ref, f.r1), k2(f.ref, f.r2);
        const Bytes id1 = RecordID(1), id2 = RecordID(2);
        ABSMemPtr full2(f.ref.AllocFullKeyBuffer());
        ASSERT_TRUE(f.ref.MakeEntryFullKey(0, id2.data(), full2.get())) << c.rule;
        const int readsBefore = f.t.Reads;
        EXPECT_EQ(f.ref.CompareShortKeyWithEntry(k1.Short.get(), k2.Short.get(), full2.get(), 0, id1.data(), id2.data()),
                  c.result)
            << c.rule;
        EXPECT_LE(f.t.Reads - readsBefore, 1) << c.rule; // at most the first record
    }
    OneField whole(A::aftString, 10, 20); // values kept whole: nothing worth keeping
    ABSMemPtr full(whole.ref.AllocFullKeyBuffer());
    EXPECT_FALSE(whole.ref.MakeEntryFullKey(0, RecordID(1).data(), full.get()));
}

// One key ref compares a search key with entry after entry, then with keys that share bytes with the
// one before (a changed last byte, a shorter key), both ways round, and the same bytes under another
// code page: each answer is the collation's, never the byte order and never the text of an earlier key.
TEST(ABSRecordKeyRef, SearchKeyAgainstManyEntries) {
    test::AnsiCodePageScope cp1251(1251);
    // In code page 1251: \xE5 is "е", \xB8 "ё" (below it in bytes, after it in the collation, which
    // tells them apart less than other letters), \xE4 "д", \xE6 "ж", \xEC "м".
    const std::string med = "\xEC\xE5\xE4", mezh = "\xEC\xE5\xE6", myod = "\xEC\xB8\xE4", myozh = "\xEC\xB8\xE6";
    const std::string p(20, 'p'); // a longer common start: the whole values in the records decide
    struct Case { std::string key, entry; int32_t result; const char* rule; };
    const Case cases[] = {
        {myod, med, 1, "ё after е"},
        {myod, mezh, -1, "д before ж decides over ё and е"},
        {myod, myod, 0, "the same text"},
        {myozh, med, 1, "a key differing in its last byte"},
        {"\xEC\xB8", "\xEC\xE5", 1, "a key that is a prefix of the one before"},
        {"\xEC\xB8", "\xEC", 1, "a longer text after its prefix"},
        {p + myod, p + med, 1, "ё after е behind the prefix"},
        {p + myod, p + mezh, -1, "д before ж behind the prefix"},
        {p + myozh, p + med, 1, "a key differing in its last byte behind the prefix"},
        {p + "\xEC\xB8", p + "\xEC\xE5", 1, "a shorter key behind the prefix"},
        {p, p + "a", -1, "a value as long as the prefix before a longer one"},
    };
    OneField f(A::aftString, 40, 20);
    for (const Case& c : cases) {
        f.t.SetText(f.r1, 0, c.key);
        f.t.SetText(f.r2, 0, c.entry);
        EXPECT_EQ(f.Compare(), c.result) << c.rule;
        EXPECT_EQ(f.CompareFull(), c.result) << c.rule;
        std::swap(f.r1, f.r2);
        EXPECT_EQ(f.Compare(), -c.result) << c.rule << " (the other way round)";
    }
    // \xC0 is the Cyrillic "А" in code page 1251 (after every Latin letter) and the Latin "À" in 1252.
    f.t.SetText(f.r1, 0, "\xC0");
    f.t.SetText(f.r2, 0, "z");
    EXPECT_EQ(f.Compare(), 1);
    test::AnsiCodePageScope cp1252(1252);
    EXPECT_EQ(f.Compare(), -1);
    EXPECT_EQ(f.CompareFull(), -1);
}

// A key of one truncated text part is compared on its own path; a key of that text and a number
// compares part by part. Both give the collation's order on pairs where accents, case, prefixes longer
// than the 20 stored bytes and empty texts decide, ascending and descending, with case and without, the
// short key against another's short key (records read for ties) and against its full key.
TEST(ABSRecordKeyRef, OneTextPartOrdersAsPartByPart) {
    test::AnsiCodePageScope cp1252(1252);
    // Code page 1252: \xE9 is "é", \xC9 "É". The collation orders by letters first, then accents,
    // then case (small before capital); case-insensitive comparisons ignore only the last.
    const std::string p(24, 'p'); // longer than the stored prefix: the whole values decide
    struct Case { std::string a, b; int32_t exact, noCase; const char* rule; };
    const Case cases[] = {
        {"resume", "r\xE9sum\xE9", -1, -1, "the plain letter before its accented form"},
        {"r\xE9sum\xE9", "resumf", -1, -1, "a later letter decides over an earlier accent"},
        {"abc", "ABC", -1, 0, "small before capital; equal without case"},
        {"ABC", "abd", -1, -1, "a later letter decides over an earlier case"},
        {"\xC9t\xE9", "\xE9t\xE9", 1, 0, "an accented capital after its small form"},
        {"", "a", -1, -1, "the empty text first"},
        {"", "", 0, 0, "two empty texts"},
        {"", p, -1, -1, "the empty text before a long one"},
        {"abc", "abcd", -1, -1, "a text before its continuation"},
        {p + "om", p + "a", 1, 1, "letters behind the prefix"},
        {p + "\xE9", p + "e", 1, 1, "an accent behind the prefix"},
        {p + "A", p + "a", 1, 0, "case behind the prefix"},
        {p + "b", p + "B", -1, 0, "case behind the prefix, the other way"},
        {p, p + "a", -1, -1, "a value filling the prefix before a longer one"},
        {std::string(20, 'q'), std::string(20, 'q'), 0, 0, "the same value filling the prefix"},
        {p + "x", p + "x", 0, 0, "the same long value"},
    };
    for (const bool descending : {false, true}) {
        for (const bool noCase : {false, true}) {
            OneField one(A::aftString, 40, 20, descending, noCase);
            FakeTable t;
            t.AddField(u"F", A::aftString, 40);
            t.AddField(u"N", A::aftInteger);
            auto def = IndexOver({{u"F", 20}, {u"N", 20}});
            def->GetColumn(0).Descending = descending;
            def->GetColumn(0).CaseInsensitive = noCase;
            TABSRecordKeyRef two;
            two.Assign(*def, &t);
            const Bytes id1 = RecordID(1), id2 = RecordID(2);
            // One key ref of each kind compares every pair, both ways round: what it keeps of the key
            // before never answers for the next.
            for (const Case& c : cases) {
                for (const bool swapped : {false, true}) {
                    const std::string& x = swapped ? c.b : c.a;
                    const std::string& y = swapped ? c.a : c.b;
                    int32_t expected = noCase ? c.noCase : c.exact;
                    if (swapped) expected = -expected;
                    if (descending) expected = -expected;
                    const std::string what = std::string(c.rule) + (swapped ? " (swapped)" : "") +
                                             (descending ? " descending" : "") + (noCase ? " without case" : "");
                    one.t.SetText(one.r1, 0, x);
                    one.t.SetText(one.r2, 0, y);
                    EXPECT_EQ(one.Compare(), expected) << what;
                    Key k1(one.ref, one.t.Record(1) = one.r1), k2(one.ref, one.t.Record(2) = one.r2);
                    EXPECT_EQ(one.ref.CompareShortKeyWithEntry(k1.Short.get(), k2.Short.get(), k2.Full.get(), 0,
                                                               id1.data(), id2.data()),
                              expected)
                        << what << " (against the full key)";
                    EXPECT_EQ(one.ref.CompareFullKeys(k1.Full.get(), k2.Full.get()), expected) << what;

                    Bytes& r1 = t.Record(1);
                    t.SetText(r1, 0, x);
                    t.SetValue<int32_t>(r1, 1, 7);
                    Bytes& r2 = t.Record(2);
                    t.SetText(r2, 0, y);
                    t.SetValue<int32_t>(r2, 1, 7);
                    Key m1(two, r1), m2(two, r2);
                    EXPECT_EQ(two.CompareShortKeys(m1.Short.get(), m2.Short.get(), true, 0, id1.data(), id2.data()),
                              expected)
                        << what << " (two parts)";
                }
            }
        }
    }
}

// The inline byte tests give what memcmp and memchr give, for every length up to past the word-wise
// range, a difference or a zero at every place (and a second zero behind it), around bytes whose
// arithmetic borrows (0x01, 0x80, 0xFF); read from buffers of exactly the length tested.
TEST(ABSShortBytes, AgreeWithMemcmpAndMemchr) {
    const uint8_t fill[] = {0x01, 0x80, 0xFF, 'a'};
    for (size_t n = 1; n <= 40; ++n) {
        for (const uint8_t f : fill) {
            for (size_t at = 0; at <= n; ++at) {
                std::vector<uint8_t> a(n, f), b(n, f);
                if (at < n) b[at] = static_cast<uint8_t>(f ^ 0x40);
                EXPECT_EQ(ABSSameBytes(a.data(), b.data(), n), std::memcmp(a.data(), b.data(), n) == 0)
                    << n << " " << at;
                if (at < n) a[at] = 0;
                if (at + 3 < n) a[at + 3] = 0;
                const void* zero = std::memchr(a.data(), 0, n);
                const size_t expected =
                    zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - a.data()) : n;
                EXPECT_EQ(ABSZeroOffset(a.data(), n), expected) << n << " " << at << " " << int(f);
            }
        }
    }
}

// Keys that searches may compare in place: one ascending Int32, Date or Time part compared whole.
TEST(ABSRecordKeyRef, KeyShapes) {
    struct Case { A type; int32_t maxIndexed; bool descending; TABSKeyShape shape; const char* rule; };
    const Case cases[] = {
        {A::aftInteger, 20, false, TABSKeyShape::ksFlaggedInt32, "an Integer"},
        {A::aftDate, 20, false, TABSKeyShape::ksFlaggedInt32, "a Date"},
        {A::aftInteger, 20, true, TABSKeyShape::ksAny, "descending"},
        {A::aftInteger, 2, false, TABSKeyShape::ksAny, "truncated"},
        {A::aftLargeint, 20, false, TABSKeyShape::ksAny, "an Int64"},
        {A::aftString, 20, false, TABSKeyShape::ksAny, "a text"},
    };
    for (const Case& c : cases) {
        OneField f(c.type, c.type == A::aftString ? 10 : 0, c.maxIndexed, c.descending);
        EXPECT_EQ(f.ref.KeyShape(), c.shape) << c.rule;
    }
    FakeTable t;
    t.AddField(u"N", A::aftInteger);
    t.AddField(u"Name", A::aftString, 10);
    TABSRecordKeyRef ref;
    ref.Assign(*IndexOver({{u"N", 20}, {u"Name", 20}}), &t);
    EXPECT_EQ(ref.KeyShape(), TABSKeyShape::ksAny); // two parts compared
    ref.SetCompareFieldCount(1);
    EXPECT_EQ(ref.KeyShape(), TABSKeyShape::ksFlaggedInt32);
    ref.SetCompareFieldCount(0);
    EXPECT_EQ(ref.KeyShape(), TABSKeyShape::ksAny); // every key equal
    EXPECT_EQ(TABSPageKeyRef().KeyShape(), TABSKeyShape::ksInt32);
}

TEST(ABSRecordKeyRef, TruncatedNumbersFallBackToFullKeys) {
    // An Int64 keeping only 4 bytes: the little-endian prefixes of 256 and 1 would order them wrongly.
    OneField f(A::aftLargeint, 0, 4);
    EXPECT_EQ(f.ref.Parts[0].ShortSize, 7);
    f.t.SetValue<int64_t>(f.r1, 0, 1);
    f.t.SetValue<int64_t>(f.r2, 0, 256);
    EXPECT_EQ(f.Compare(false, true), 0);
    EXPECT_EQ(f.t.Reads, 0);
    EXPECT_EQ(f.Compare(true, true), -1);
    EXPECT_EQ(f.t.Reads, 2);
    f.t.SetValue<int64_t>(f.r2, 0, 1LL << 40); // equal prefixes, different values
    EXPECT_EQ(f.Compare(true, true), -1);

    // The key of the last record made stands in for a missing first reference.
    Key k1(f.ref, f.r1), k2(f.ref, f.t.Record(2) = f.r2);
    const Bytes id2 = RecordID(2), missing = RecordID(9);
    f.ref.MakeShortKeyFromRecordBuffer(f.r1.data(), k1.Short.get());
    EXPECT_EQ(f.ref.CompareShortKeys(k1.Short.get(), k2.Short.get(), true, 0, nullptr, id2.data()), -1);
    EXPECT_EQ(CodeOf([&] { f.ref.CompareShortKeys(k1.Short.get(), k2.Short.get(), true, 0, nullptr, missing.data()); }),
              20170);
}

TEST(ABSRecordKeyRef, PartialKeysAndCompareFieldCount) {
    FakeTable t;
    t.AddField(u"Name", A::aftString, 10);
    t.AddField(u"N", A::aftInteger);
    TABSRecordKeyRef ref;
    ref.Assign(*IndexOver({{u"Name", 20}, {u"N", 20}}), &t);
    Bytes search = t.Record(1), stored = t.Record(2);
    t.SetText(search, 0, "ab");
    t.SetText(stored, 0, "abcd");
    t.SetValue<int32_t>(search, 1, 5);
    t.SetValue<int32_t>(stored, 1, 7);
    Key ks(ref, search), kd(ref, stored);
    ref.SetCompareFieldCount(1);
    EXPECT_EQ(ref.CompareFullKeys(ks.Full.get(), kd.Full.get()), -1);
    ref.SetPartialCompare(search.data(), true);
    EXPECT_EQ(ref.CompareLengths(), (std::vector<int32_t>{2, -1}));
    EXPECT_EQ(ref.CompareFullKeys(ks.Full.get(), kd.Full.get()), 0);
    EXPECT_EQ(ref.CompareShortKeys(ks.Short.get(), kd.Short.get(), false, 0, nullptr, nullptr), 0);
    ref.SetCompareFieldCount(ref.PartCount());
    EXPECT_EQ(ref.CompareFullKeys(ks.Full.get(), kd.Full.get()), -1); // then 5 < 7
    ref.SetPartialCompare(search.data(), false);
    EXPECT_EQ(ref.CompareLengths(), (std::vector<int32_t>{-1, -1}));
    ref.SetCompareFieldCount(0);
    EXPECT_EQ(ref.CompareFullKeys(ks.Full.get(), kd.Full.get()), 0);
}

TEST(ABSBTreeKeyRef, ReferencesAndPageKeys) {
    struct Case { int32_t p1; uint16_t i1; int32_t p2; uint16_t i2; int32_t result; };
    const Case cases[] = {{2, 9, 3, 0, -1}, {-1, 0, 1, 0, -1}, {3, 2, 3, 1, 1}, {4, 4, 4, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(RecordID(c.p1, c.i1).data(), RecordID(c.p2, c.i2).data(), 6),
                  c.result);
    const uint8_t a[] = {0x01, 0x80}, b[] = {0x01, 0x7F};
    EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(a, b, 2), 1); // bytes unsigned
    EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(a, b, 1), 0);
    EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(a, b, 0), 0);

    TABSPageKeyRef pages;
    EXPECT_EQ(pages.ShortKeySize(), 4);
    EXPECT_EQ(pages.ReferenceSize(), 2);
    uint8_t k1[4], k2[4];
    StoreLE<int32_t>(k1, -1);
    StoreLE<int32_t>(k2, 0);
    EXPECT_EQ(pages.CompareShortKeys(k1, k2, false, -1, nullptr, nullptr), -1);
    EXPECT_EQ(pages.CompareFullKeys(k2, k1), 1);
    EXPECT_EQ(pages.CompareFullKeys(k1, k1), 0);
}

} // namespace
} // namespace brimlow
