// Record keys: the keys of a table's record indexes, made from the indexed fields of record buffers,
// with record ids as references. The B-tree sees them only as a TABSBTreeKeyRef (ABSBTreeKeyRef.h draws
// the key bytes and the comparison rules); this unit joins that layout to the table's definitions and
// field manager, and reads the records behind two references when their short keys cannot tell them
// apart.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/ABSBTreeKeyRef.h"
#include "platform/core/SingleByteText.h"

namespace brimlow {

class TABSBaseFieldManager;
class TABSIndexDef;

// What a record key needs of the table whose records it indexes; the table data provides it.
class TABSRecordKeySource {
public:
    virtual ~TABSRecordKeySource() = default;
    // The table's field manager (not owned); nullptr while it has none.
    virtual const TABSBaseFieldManager* KeyFieldManager() const = 0;
    // Reads the record with the 6-byte id recordID into recordBuffer (a memory record of the table's
    // size); false when it cannot be read.
    [[nodiscard]] virtual bool ReadRecordForKey(int32_t sessionID, const uint8_t* recordID, uint8_t* recordBuffer) = 0;
    // The record with the 6-byte id recordID where a table that holds its records in memory keeps it,
    // as ReadRecordForKey would copy it; nullptr when the table has no such place for it (then the key
    // reads a copy). Comparisons read it at once, before anything can change the table.
    virtual const uint8_t* RecordForKeyInPlace(int32_t /*sessionID*/, const uint8_t* /*recordID*/) { return nullptr; }
};

// Keys of a table's record index, made from record buffers; references are record ids.
class TABSRecordKeyRef : public TABSBTreeKeyRef {
public:
    TABSRecordKeyRef() = default;

    // Also resets the compare lengths to -1 (whole values).
    void SetPartCount(int32_t count) override;
    // Builds the parts from the index columns and the table's fields. Raises 20044 "Pointer is nil"
    // without table, 20045 without field manager, 20043 "Cannot find index field '%s'", 20295 for a
    // BLOB field, 20296 "Index key size exceeds the largest key size". The table is not owned.
    void Assign(const TABSIndexDef& indexDef, TABSRecordKeySource* tableData);

    // The key of a memory record. The short form remembers recordBuffer for full-key fallbacks (it must
    // stay valid while keys are compared). Requires: keyBuffer holds ShortKeySize / FullKeySize bytes.
    void MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer);
    void MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;

    // Raises 20170 "Cannot retrieve record for index" when a record behind a reference cannot be read.
    int32_t CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                             int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) override;
    int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) override;
    // ksFlaggedInt32 for one ascending Int32, Date or Time part compared whole; else ksAny.
    TABSKeyShape KeyShape() const override;
    // Truncated keys only (false otherwise); raises 20170 when the record cannot be read.
    bool MakeEntryFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey) override;
    // The table gives the record behind reference in place.
    bool EntryFullKeyInPlace(int32_t sessionID, const uint8_t* reference) override;
    // Asks the memory for the key's fields of a record the table keeps in place.
    void PrefetchFullKey(int32_t sessionID, const uint8_t* reference) override;
    int32_t CompareShortKeyWithEntry(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, const uint8_t* fullKey2,
                                     int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) override;
    int32_t CompareShortKeyWithEntrySource(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, int32_t sessionID,
                                           const uint8_t* reference1, const uint8_t* reference2,
                                           TABSEntryFullKeySource& source) override;

    // partialCompare: every string part that is not null in recordBuffer compares only as many
    // characters as the string held there; other parts (and partialCompare false) compare whole values.
    void SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare);
    const std::vector<int32_t>& CompareLengths() const { return FCompareLengths; }

    TABSRecordKeySource* TableData() const { return LTableData; }

    // The text of one part on the left of the last comparisons, decoded for the collation: a search
    // compares one key with many entries, so its text is decoded once and reused while its bytes
    // (compared on every use) hold it as a prefix.
    struct TKeptText {
        static constexpr int32_t kMaxBytes = 256;
        int32_t CodePage = -1;     // the ANSI code page Decoder decodes
        SingleByteDecoder Decoder; // without table: not a single-byte code page, nothing is kept
        int32_t Size = 0;          // bytes held
        // The stored prefix of a truncated part that the kept text starts with: ShortStored bytes as
        // the short key holds them (-1: none), ShortLength of them the text. Comparing a short key
        // with many entries then tests its prefix against these bytes instead of finding the text's
        // end and checking the kept bytes each time.
        int32_t ShortStored = -1;
        int32_t ShortLength = 0;
        uint8_t Short[kMaxBytes]{};
        uint8_t Bytes[kMaxBytes]{};
        char16_t Text[kMaxBytes]{};
    };

private:
    // The record behind reference (where the table keeps it, else read into scratch), or LRecordBuffer
    // when reference is nullptr.
    const uint8_t* RecordOf(int32_t sessionID, const uint8_t* reference, std::vector<uint8_t>& scratch);
    // CompareShortKeys; with fullKey2 the full key of the record behind reference2, else with source
    // where that full key may be at hand.
    int32_t CompareShort(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, const uint8_t* fullKey2,
                         bool mayUseFullKeys, int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2,
                         TABSEntryFullKeySource* source = nullptr);
    // The same, part by part: every key (CompareShort takes the most common one first).
    [[gnu::noinline]] int32_t CompareShortParts(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                                const uint8_t* fullKey2, bool mayUseFullKeys, int32_t sessionID,
                                                const uint8_t* reference1, const uint8_t* reference2,
                                                TABSEntryFullKeySource* source);
    // A part whose short keys could not tell: when mayUseFullKeys, the order of the whole keys from the
    // full key fullKey2 (or source's) or the records behind both references, in c, and true; true with
    // c = 0 when full keys may not be read; false when neither is at hand (the next part decides).
    [[gnu::noinline]] bool CompareBeyondShortKeys(const uint8_t* fullKey2, bool mayUseFullKeys, int32_t sessionID,
                                                  const uint8_t* reference1, const uint8_t* reference2,
                                                  TABSEntryFullKeySource* source, int32_t& c);
    // The full keys of two records compared, read in place: CompareFullKeys of the keys they make.
    int32_t CompareRecords(const uint8_t* record1, const uint8_t* record2) const;
    // The same with the second record given by its full key.
    int32_t CompareWithFullKey(const uint8_t* record1, const uint8_t* fullKey2) const;

    const uint8_t* LRecordBuffer = nullptr;
    TABSRecordKeySource* LTableData = nullptr;
    int32_t FRecordBufferSize = 0;
    std::vector<int32_t> FCompareLengths;
    bool FAnyCompareLength = false; // some entry of FCompareLengths is not -1
    std::vector<uint8_t> FRecord1, FRecord2; // records read for full-key comparisons

    mutable std::vector<TKeptText> FKeptTexts; // one per part
};

} // namespace brimlow
