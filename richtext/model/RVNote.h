// Footnotes (-203) and endnotes (-204): sequence fields of the fixed sequences "@footnote@" and
// "@endnote@" that own a document, the note's text (TRVNoteData). Their number type is the style
// sheet's FootnoteNumbering / EndnoteNumbering (decimal / lower roman without a sheet). Inside a note
// text, a note reference (-205, a label) shows the number of the note that owns the text.
//
// Note RVF record, header "<-203|-204> <lines> <para ref> <options AND 63> <0, binary RVF 2> <tag>
// <VAlign>", then the data lines
//   0  the text-style reference   1  MinWidth   2  Alignment ordinal   3  "protect" / "no-protect"
//   4  Reset "0" or "1"           5  StartFrom in decimal               6  the item's name
//   then the label's extra-property lines, and last the note text as an RVF document of its own: in
//   binary RVF a 32-bit little-endian count and the bytes (no line end after them), in text RVF one
//   line of hexadecimal text of those bytes.
// Note-reference record, header "-205 <lines> <para ref> <options AND 63> 0 <tag> <VAlign>": the four
// label field lines, the item's name, the extra-property lines.
// A note record of fewer than 8 lines (a reference of fewer than 5) fails; a note text that cannot be
// read fails the record. Note texts nest at most kRVMaxSubDocumentDepth deep while read.
#pragma once

#include <memory>

#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVSubData.h"

namespace brimlow {

inline constexpr char16_t kRVFootnoteSeqName[] = u"@footnote@";
inline constexpr char16_t kRVEndnoteSeqName[] = u"@endnote@";

// The text of a note: a document below the note item, numbering its own fields, taking everything else
// from the absolute root of the document the note lives in.
class TRVNoteData : public TRVSubData {
public:
    using TRVSubData::TRVSubData;
    int32_t SRVHeight = 0;            // height of the text when printed
    String FNoteTextForPrinting;      // number text while printing
    // The owner note's number text.
    String GetNoteText() const override;
    String GetNoteTextForPrinting() const;
};

class TCustomRVNoteItemInfo : public TRVSeqItemInfo {
public:
    // Requires: rvData is not none (the note text hangs below its absolute root).
    explicit TCustomRVNoteItemInfo(TRVItemHost* rvData);
    ~TCustomRVNoteItemInfo() override;

    TRVNoteData& Document() const { return *FDocument; }

    // The number type is the style sheet's for the kind; setting it has no effect.
    void SetNumberType(TRVSeqType) override {}
    void SetParentRVData(TRVItemHost* value) override;
    void CalcDisplayString(const TRVSeqList* list) override;
    void FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, TCustomRVData& rvData) override;
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;
    // What follows "\\chftn{\\footnote" in RTF: " " for a footnote, "\\ftnalt " for an endnote.
    virtual const char* RTFNoteSuffix() const { return " "; }

    // From a note: a copy of its text (through RVF), then the sequence fields.
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    void MarkStylesInUse(TRVDeleteUnusedStylesData& data) override;
    void UpdateStyles(TRVDeleteUnusedStylesData& data) override;
    TCustomRVData* GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& storeState, TRVSubRVDataPos position) override;
    // Replaces the note text by the RVF of stream (read from its start), or empties it without one.
    // False when the stream could not be read. In an editor's document the replacement is one undo step
    // of the editor (TRVUndoChangeDocInfo), and the editor is told of the change.
    bool ReplaceDocumentEd(TStream* stream);
    // The same without the editor: what the undo step does.
    bool ReplaceDocument(TStream* stream);
    // The note text as RVF, as the undo step keeps it (saved without the custom resolution and text
    // request flags of the document).
    AnsiString DocumentToRVF() const;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    // The anchor of the note's text in HTML ("footnote0", ...), from the cached list index.
    virtual AnsiString GetHTMLAnchorName() const { return {}; }

protected:
    // The number text in the output form of plain text (UTF-16 bytes or 8-bit in the default code page).
    static AnsiString PlainTextOf(StringView s, TRVItemHost* rvData, bool unicode);

private:
    std::unique_ptr<TRVNoteData> FDocument;
};

class TRVFootnoteItemInfo : public TCustomRVNoteItemInfo {
public:
    explicit TRVFootnoteItemInfo(TRVItemHost* rvData);
    // CreateEx.
    TRVFootnoteItemInfo(TRVItemHost* rvData, int textStyleNo, int32_t startFrom, bool reset);
    BRIMLOW_RV_ITEM_CLASS(TRVFootnoteItemInfo)

    int32_t SRVCounter = -1; // page-local number while printing; -1: none
    int32_t SRVOldCounter = 0;

    TRVSeqType GetNumberType() const override;
    void CalcDisplayString(const TRVSeqList* list) override;
    AnsiString GetHTMLAnchorName() const override;
    // Its number, " [", the note text as plain text, "]"; nothing with textOnly.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;
};

class TRVEndnoteItemInfo : public TCustomRVNoteItemInfo {
public:
    explicit TRVEndnoteItemInfo(TRVItemHost* rvData);
    TRVEndnoteItemInfo(TRVItemHost* rvData, int textStyleNo, int32_t startFrom, bool reset);
    BRIMLOW_RV_ITEM_CLASS(TRVEndnoteItemInfo)
    const char* RTFNoteSuffix() const override { return "\\ftnalt "; }

    TRVSeqType GetNumberType() const override;
    AnsiString GetHTMLAnchorName() const override;
    // "[", its number, "]"; nothing with textOnly. Endnote texts follow the document in plain text.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;
};

class TRVNoteReferenceItemInfo : public TRVLabelItemInfo {
public:
    // Shows the note text of rvData (the number of the note whose text rvData is).
    explicit TRVNoteReferenceItemInfo(TRVItemHost* rvData);
    TRVNoteReferenceItemInfo(TRVItemHost* rvData, int textStyleNo);
    BRIMLOW_RV_ITEM_CLASS(TRVNoteReferenceItemInfo)
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    // The parent document's note text.
    String GetPrintedText() const override;
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    // Text := the parent document's note text (when it differs).
    void RefreshText();
};

// The first note of kind T in rvData's sequence list after note (from the start when none); none when
// rvData has no list.
template <typename T>
T* GetNextNoteInData(TCustomRVData& rvData, const TCustomRVNoteItemInfo* note) {
    const TRVSeqList* list = rvData.GetSeqList(false);
    if (!list) return nullptr;
    int i = note ? list->IndexOf(note) + 1 : 0;
    if (note && i == 0) return nullptr;
    for (; i < list->Count(); ++i)
        if (auto* found = dynamic_cast<T*>(list->Items(i))) return found;
    return nullptr;
}
inline TRVEndnoteItemInfo* GetFirstEndnoteInData(TCustomRVData& rvData) {
    return GetNextNoteInData<TRVEndnoteItemInfo>(rvData, nullptr);
}
inline TRVFootnoteItemInfo* GetFirstFootnoteInData(TCustomRVData& rvData) {
    return GetNextNoteInData<TRVFootnoteItemInfo>(rvData, nullptr);
}

} // namespace brimlow
