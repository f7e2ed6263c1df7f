// Numbered sequence fields (style number -202): a label whose text is its number among the fields of
// the same name in the document tree (compared without case), in one of five number types, optionally
// restarting at a number of its own and wrapped in a format string. The tree keeps its fields in a
// TRVSeqList in document order (RVNumberedLists.h); footnotes and endnotes are sequence fields too.
//
// RVF record, header "-202 <lines> <para ref> <options AND 63> 0 <tag> <VAlign>", then the data lines
//   0  SeqName, encoded            1  NumberType ordinal      2  Reset "0" or "1"
//   3  StartFrom in decimal        4  the text-style reference
//   5  MinWidth                    6  Alignment ordinal       7  "protect" or "no-protect"
//   8  the item's name             9  FormatString, encoded
//   then the label's extra-property lines. Counter and text are not stored: they are computed when
// the field enters its document's sequence list. A record of fewer than 10 lines fails; number lines
// that are no 32-bit number fail the read; a NumberType ordinal that names no type keeps decimal.
#pragma once

#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVStyleTypes.h"

namespace brimlow {

class TRVSeqList;

// The sequence a field created without a name belongs to.
inline constexpr char16_t kRVDefaultSeqName[] = u"zidoduvez";

// The number text of counter in a number type: decimal digits, letters counted bijectively (empty
// below 1), or a roman numeral ("?" below 1, decimal above 100,000).
String RVSeqNumberText(int32_t counter, TRVSeqType type);

class TRVSeqItemInfo : public TRVLabelItemInfo {
public:
    // Create: StyleNo -202.
    explicit TRVSeqItemInfo(TRVItemHost* rvData);
    // CreateEx: a field of sequence seqName (kRVDefaultSeqName when empty).
    TRVSeqItemInfo(TRVItemHost* rvData, StringView seqName, TRVSeqType numberType, int textStyleNo,
                   int32_t startFrom, bool reset);
    BRIMLOW_RV_ITEM_CLASS(TRVSeqItemInfo)
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    int32_t Counter = 0;
    int32_t StartFrom = 0;
    bool Reset = false;
    String SeqName;
    // With one string placeholder (%s, %0:s; %% a percent sign) around the number text; empty: none.
    String FormatString;

    virtual TRVSeqType GetNumberType() const { return FNumberType; }
    virtual void SetNumberType(TRVSeqType value) { FNumberType = value; }

    // The item's index in list (cached), -1 when it is not there or list is none.
    int GetIndexInList(const TRVSeqList* list);
    int CachedIndexInList() const { return FCachedIndexInList; }
    void SetCachedIndexInList(int value) { FCachedIndexInList = value; }
    // The number text of aCounter in the field's number type, wrapped by FormatString: a format the
    // list formatter refuses, or a result over 65,536 characters, gives the number text alone.
    String GetDisplayString(const TRVSeqList* list, int32_t aCounter) const;
    // Text := the display string of Counter.
    virtual void CalcDisplayString(const TRVSeqList* list);

    bool IsSequenceField() const override { return true; }
    void Assign(const TCustomRVItemInfo& source) override;
    void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) override;
    void MovingFromUndoList(int itemNo, TRVItemHost& rvData) override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;

private:
    TRVSeqType FNumberType = TRVSeqType::rvseqDecimal;
    int FCachedIndexInList = -1;
};

} // namespace brimlow
