// TRVRTFReaderProperties: the options of RTF import and the builder that turns the events of one
// TRVRTFReader (RVRTF.h) into items of a document and styles of its style sheet.
//
// An import reads one stream into a target document: text pieces become text items (RVRTFProps.cpp)
// in text and paragraph styles chosen, matched or added by the style modes (RVRTFStyleMatching.cpp);
// hyperlink fields give hypertext (RVRTFHyperlinks.cpp); numbered paragraphs get list markers and list
// styles (RVRTFImportLists.cpp); pictures, page breaks, bookmarks and headers are placed
// (RVRTFImportItems.cpp); notes and sequence fields become note and field items (RVRTFImportNotes.cpp);
// table rows and cells become table items (RVRTFImportTables.cpp).
//
// Everything built reads back from RVF. Limits of one import: at most kMaxAddedStyles styles are added
// to the style sheet (then text and paragraph styles are chosen as the closest existing ones and list
// paragraphs get no list style); at most kMaxSubDocuments tables and notes are open at once (the text of
// a deeper table joins the current cell, a deeper note's text the current document); a table has at
// most kMaxImportColumns columns; all tables of one import hold at most kMaxTablePositions grid
// positions (then open tables end as at the end of the document and later tables read as paragraphs).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/String.h"
#include "richtext/formats/RVRTF.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVPropertyInfo.h"
#include "richtext/model/RVStrFuncs.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTag.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

class TCustomRVData;
class TCustomRVItemInfo;
class TGraphic;
class TRVTableItemInfo;

// A paragraph border as the style sheet describes it, collected from RTF border sides.
struct TRVRTFCollectedBorder {
    TRVBorderStyle Style = TRVBorderStyle::rvbNone;
    int32_t Width = 0, InternalWidth = 0;
    TColor Color = clNone;
    bool HasOffsets = false;
    TRVIntRect Offsets;             // pixels
    bool Visible[4] = {};           // left, top, right, bottom
    int32_t Thickness() const;      // the width the lines take
};

// The width, internal width and style that an RTF border line kind gives (widthPx unrounded; farSide:
// the right or bottom side).
void RVConvertRTFBorder(TRVRTFBorderType type, double widthPx, bool farSide, TRVBorderStyle& style,
                        int32_t& width, int32_t& internalWidth);

// True for link targets that are addresses ("http://...", "www...."): a process-wide hook may accept
// more.
bool RVIsURL(StringView text);
void SetRVIsURLHook(std::function<bool(StringView)> hook);

// A class reference of a reader class: makes a new reader of the class.
using TRVRTFReaderClass = std::unique_ptr<TRVRTFReader> (*)();

class TRVRTFReaderProperties : public TRVPersistent {
public:
    static constexpr int kMaxAddedStyles = 4096;
    static constexpr int kMaxSubDocuments = 32;
    static constexpr int kMaxImportColumns = 256;

    TRVRTFReaderProperties();
    ~TRVRTFReaderProperties() override;
    const char* ClassName() const override { return "TRVRTFReaderProperties"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    // From another TRVRTFReaderProperties: the modes, the Ignore* options but bookmarks, SkipHiddenText,
    // the style numbers, UseHypertextStyles, LineBreaksAsParagraphs, ExtractMetafileBitmaps and
    // ConvertHighlight.
    void Assign(const TRVPersistent& source) override;

    // Imports ----------------------------------------------------------------------------------------------
    // Appends the RTF to the end of the document.
    TRVRTFErrorCode ReadFromFile(StringView fileName, TCustomRVData& rvData);
    TRVRTFErrorCode ReadFromStream(TStream& stream, TCustomRVData& rvData);
    // Inserts at index for an editor; index becomes that of the last item inserted at top level, or -1.
    TRVRTFErrorCode InsertFromStreamEd(TStream& stream, TCustomRVData& rvData, int& index);

    // Published options ---------------------------------------------------------------------------------------
    TRVReaderUnicode UnicodeMode() const { return FUnicodeMode; }
    void SetUnicodeMode(TRVReaderUnicode v) { Change(FUnicodeMode, v); }
    TRVReaderStyleMode TextStyleMode() const { return FTextStyleMode; }
    void SetTextStyleMode(TRVReaderStyleMode v) { Change(FTextStyleMode, v); }
    TRVReaderStyleMode ParaStyleMode() const { return FParaStyleMode; }
    void SetParaStyleMode(TRVReaderStyleMode v) { Change(FParaStyleMode, v); }
    bool IgnorePictures() const { return FIgnorePictures; }
    void SetIgnorePictures(bool v) { Change(FIgnorePictures, v); }
    bool IgnoreNotes() const { return FIgnoreNotes; }
    void SetIgnoreNotes(bool v) { Change(FIgnoreNotes, v); }
    bool IgnoreSequences() const { return FIgnoreSequences; }
    void SetIgnoreSequences(bool v) { Change(FIgnoreSequences, v); }
    bool IgnoreTables() const { return FIgnoreTables; }
    void SetIgnoreTables(bool v) { Change(FIgnoreTables, v); }
    bool IgnoreBookmarks() const { return FIgnoreBookmarks; }
    void SetIgnoreBookmarks(bool v) { Change(FIgnoreBookmarks, v); }
    bool UseHypertextStyles() const { return FUseHypertextStyles; }
    void SetUseHypertextStyles(bool v) { Change(FUseHypertextStyles, v); }
    int32_t TextStyleNo() const { return FTextStyleNo; }
    // Raises ERaveDoveError "Value must not be negative" for a negative value.
    void SetTextStyleNo(int32_t v);
    int32_t ParaStyleNo() const { return FParaStyleNo; }
    void SetParaStyleNo(int32_t v);
    bool SkipHiddenText() const { return FSkipHiddenText; }
    void SetSkipHiddenText(bool v) { Change(FSkipHiddenText, v); }
    bool AutoHideTableGridLines() const { return FAutoHideTableGridLines; }
    void SetAutoHideTableGridLines(bool v) { Change(FAutoHideTableGridLines, v); }
    bool LineBreaksAsParagraphs() const { return FLineBreaksAsParagraphs; }
    void SetLineBreaksAsParagraphs(bool v) { Change(FLineBreaksAsParagraphs, v); }
    bool ReadDocParameters() const { return FReadDocParameters; }
    void SetReadDocParameters(bool v) { Change(FReadDocParameters, v); }
    bool UseSingleCellPadding() const { return FUseSingleCellPadding; }
    void SetUseSingleCellPadding(bool v) { Change(FUseSingleCellPadding, v); }
    bool ExtractMetafileBitmaps() const { return FExtractMetafileBitmaps; }
    void SetExtractMetafileBitmaps(bool v) { Change(FExtractMetafileBitmaps, v); }
    TRVRTFHighlight ConvertHighlight() const { return FConvertHighlight; }
    void SetConvertHighlight(TRVRTFHighlight v) { Change(FConvertHighlight, v); }
    bool StoreImagesFileNames() const { return FStoreImagesFileNames; }
    void SetStoreImagesFileNames(bool v) { Change(FStoreImagesFileNames, v); }
    bool BasePathLinks() const { return FBasePathLinks; }
    void SetBasePathLinks(bool v) { Change(FBasePathLinks, v); }
    bool UseCharsetForUnicode() const { return FUseCharsetForUnicode; }
    void SetUseCharsetForUnicode(bool v) { Change(FUseCharsetForUnicode, v); }
    TFontCharset CharsetForUnicode() const { return FCharsetForUnicode; }
    void SetCharsetForUnicode(TFontCharset v) { Change(FCharsetForUnicode, v); }

    // Public settings and results --------------------------------------------------------------------------
    bool ExplicitTableWidth = false;
    // Folder of linked pictures and base of relative link targets (empty: linked pictures are never read).
    String BasePath;
    // Documents that receive the RTF header and footer (not owned; none by default).
    void SetHeader(TCustomRVData* rvData) { FHeaderRVData = rvData; }
    void SetFooter(TCustomRVData* rvData) { FFooterRVData = rvData; }
    TCustomRVData* HeaderRVData() const { return FHeaderRVData; }
    TCustomRVData* FooterRVData() const { return FFooterRVData; }
    int32_t HeaderYMM() const { return FHeaderYMM; }
    int32_t FooterYMM() const { return FFooterYMM; }
    TRVRTFErrorCode ErrorCode() const { return FErrorCode; }
    bool FailedBecauseOfProtect() const { return FFailedBecauseOfProtect; }
    // The reader during an import, else none.
    TRVRTFReader* RTFReader() const { return FReader; }

    // Filters the candidates of the closest-style searches (textStyle: a text style, else a paragraph
    // style); without a handler every style is allowed.
    std::function<void(int styleNo, bool textStyle, bool& allow)> OnAllowUseStyle;
    // Makes an item for a picture (graphic may be none). The handler may take the graphic (move it out);
    // it sets item to the item it made and may change the item's text.
    std::function<void(TCustomRVData& rvData, std::unique_ptr<TGraphic>& graphic, bool hypertext,
                       std::unique_ptr<TCustomRVItemInfo>& item, TRVRTFPicture* rtfPicture, StringView fileName,
                       TRVRawByteString& name)>
        OnCustomImageItem;

protected:
    // Called when a setter changed a value (nothing here).
    virtual void Changed() {}
    // The class of the reader every import makes: TRVRTFReader (a derived class may read its own way).
    virtual TRVRTFReaderClass GetRVRTFReaderClass() const {
        return [] { return std::make_unique<TRVRTFReader>(); };
    }
    // A hook for derived classes: every control word (nothing here).
    virtual void TranslateKeyword(std::string_view keyword, int32_t param, bool fParam, AnsiString& text,
                                  bool& doDefault) {
        (void)keyword, (void)param, (void)fParam, (void)text, (void)doDefault;
    }

private:
    template <typename T>
    void Change(T& field, T value) {
        if (field == value) return;
        field = value;
        Changed();
    }

    struct TSubDataInfo;
    struct TLevelListNo;

    // Import run (RVRTFProps.cpp).
    TRVRTFErrorCode Run(TStream* stream, StringView fileName, TCustomRVData& rvData, int insertAt, bool editFlag);
    void SetUp(TRVRTFReader& reader);
    void Finish();
    void ClearSubDataList();
    // Ends what is still open at the end of a read (tables, note texts), keeping what was read.
    void CloseOpenSubDocuments();
    void NewText(std::string_view text, TRVRTFPosition position);
    void NewUnicodeText(StringView text, TRVRTFPosition position);
    void AddTextPiece(const TRVRawByteString& raw, bool isUnicodeText, bool unicodeWanted, TRVRTFPosition position);
    std::unique_ptr<TCustomRVItemInfo> CreateTextItem(const TRVRawByteString& raw, bool isUnicodeText, int styleNo,
                                                      int paraNo, TRVRawByteString& itemText);
    void InsertImportedItem(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text, TRVRTFPosition position);
    void PlaceInSubDocument(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text);
    void PlaceInTarget(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text);
    void AttachPendingCheckpoint(TCustomRVData& rvData, int itemNo);
    void EndParsing();
    TRVRTFPosition AdjustPosition(TRVRTFPosition position) const;
    uint32_t CurrentFontCodePage() const;
    TRVStyle& Style() const;

    // Hyperlinks (RVRTFHyperlinks.cpp).
    struct THyperlink {
        String Target, Extras, ScreenTip;
    };
    bool IsInHyperlink() const;
    bool ParseHyperlinkField(THyperlink& link) const;
    String MakeAbsoluteLink(StringView target) const;

    // Style matching (RVRTFStyleMatching.cpp).
    struct TWantedTextStyle;
    TWantedTextStyle WantedTextStyle(bool unicode, bool hypertext, TRVProtectOptions protection) const;
    int ChooseTextStyle(bool unicode, bool hypertext, TRVProtectOptions protection);
    int FindTextStyle(const TWantedTextStyle& w) const;
    int AddTextStyle(const TWantedTextStyle& w);
    int FindClosestTextStyle(const TWantedTextStyle& w) const;
    int ChooseParaNo(TRVRTFPosition position);
    int ChooseParaNoForNewPara();
    struct TWantedParaStyle;
    TWantedParaStyle WantedParaStyle() const;
    int FindParaStyle(const TWantedParaStyle& w) const;
    int AddParaStyle(const TWantedParaStyle& w);
    int FindClosestParaStyle(const TWantedParaStyle& w) const;
    bool AllowUseStyle(int styleNo, bool textStyle) const;
    // The lower-case font name of text style index (kept while the name stays the same).
    const String& LowerFontName(int index) const;
    bool CanAddStyles() const { return FStylesAdded < kMaxAddedStyles; }
    void StyleAdded(TCustomRVInfo& style);
    int32_t Px(int64_t twips) const;

    // Lists (RVRTFImportLists.cpp).
    bool CheckListMarker(int paraNo);
    void MapWord97Lists();
    int FindOrAddPNListStyle(const TRVRTFMarkerProperties& numbering, const TRVRTFParaProperties& para);
    void UpdateListMarker();
    TCustomRVItemInfo* LastMarker() const;

    // Pictures, page breaks, bookmarks, headers (RVRTFImportItems.cpp).
    void NewPicture(TRVRTFPicture* picture, std::unique_ptr<TGraphic>& graphic, TRVRTFPosition position,
                    StringView fileName, bool& inserted);
    void ImportPicture(StringView location, std::unique_ptr<TGraphic>& graphic, bool& invalid);
    void HeaderFooter(TRVRTFHeaderFooterType hfType, bool starting, bool& supported);

    // Notes and sequence fields (RVRTFImportNotes.cpp).
    void Note(TRVRTFNoteEventType what, TRVRTFPosition position);
    // Ends the note text that is the current document; false when it is none.
    bool EndNote();
    void NewSeq(TRVRTFPosition position, StringView seqName, TRVRTFSeqType numberType, bool reset, int32_t startFrom);
    void PlaceNoteReference(TRVRTFPosition position);
    // The last note reference placed is the item at FLastNoteRefIndex of the current document.
    bool HasNoteReferenceHere() const;

    // Tables (RVRTFImportTables.cpp).
    struct TTableSubDataInfo;
    struct TTableRowInfo;
    void Table(TRVRTFTableEventKind what, bool& processed);
    void TableStart();
    void TableCellEnd();
    void TableRowEnd();
    // Answers false when a normal end comes while the row is open (the table stays open).
    bool TableEnd(bool forced);
    // Ends the innermost table: builds and places it, and answers its state (the scratch cells stay
    // until ForgetScratch).
    std::unique_ptr<TSubDataInfo> EndTable(bool rescueOpenRow);
    void ForgetScratch(std::unique_ptr<TSubDataInfo> info);
    // Ends every table open in the current document as at the end of the document; later tables are
    // read as paragraphs.
    void StopReadingTables();
    std::unique_ptr<TRVTableItemInfo> BuildTable(TTableSubDataInfo& t);
    void RescueCellItems(TCustomRVData& cell);
    int GetParaNoForAlignment(TRVRTFAlignment alignment, int32_t leftTw);
    int EmptyCellTextStyle() const;
    TTableSubDataInfo* InnermostTable() const;

    // Options.
    TRVReaderUnicode FUnicodeMode = TRVReaderUnicode::rvruOnlyUnicode;
    TRVReaderStyleMode FTextStyleMode = TRVReaderStyleMode::rvrsUseClosest;
    TRVReaderStyleMode FParaStyleMode = TRVReaderStyleMode::rvrsUseClosest;
    bool FIgnorePictures = false, FIgnoreNotes = false, FIgnoreSequences = false, FIgnoreTables = false;
    bool FIgnoreBookmarks = false, FUseHypertextStyles = false;
    int32_t FTextStyleNo = 0, FParaStyleNo = 0;
    bool FSkipHiddenText = true, FAutoHideTableGridLines = false, FLineBreaksAsParagraphs = false;
    bool FReadDocParameters = false, FUseSingleCellPadding = false, FExtractMetafileBitmaps = true;
    TRVRTFHighlight FConvertHighlight = TRVRTFHighlight::rtfhlColorTable;
    bool FStoreImagesFileNames = false, FBasePathLinks = true, FUseCharsetForUnicode = false;
    TFontCharset FCharsetForUnicode = 1;
    TCustomRVData* FHeaderRVData = nullptr;
    TCustomRVData* FFooterRVData = nullptr;
    int32_t FHeaderYMM = -1, FFooterYMM = -1;
    TRVRTFErrorCode FErrorCode = TRVRTFErrorCode::rtf_ec_OK;
    bool FFailedBecauseOfProtect = false;

    // Working state of one import.
    TCustomRVData* FRVData = nullptr;
    TCustomRVData* FCurrentRVData = nullptr;
    TRVRTFReader* FReader = nullptr;
    int FInsertPoint = 0;
    int FIndex = -1;
    bool FFirstTime = true;
    bool FEditFlag = false;
    bool FFullReformat = false;
    int FNonFirstItemsAdded = 0;
    bool FAllowNewPara = true;
    bool FPageBreak = false;
    TCustomRVData* FPageBreakRVData = nullptr;
    double FPixelsPerTwip = 96.0 / 1440.0;
    String FBookmarkName;
    int FEmptyPara = -1;
    int FCurrentRow = -1, FCurrentCol = -1;
    std::vector<std::unique_ptr<TSubDataInfo>> FSubDataList;
    TRVRTFHeaderFooterType FHFType = TRVRTFHeaderFooterType::rtf_hf_MainText;
    // The last list marker and note reference placed, each in the document it was placed in.
    int FLastMarkerIndex = -1;
    TCustomRVData* FLastMarkerRVData = nullptr;
    bool FIsLastMarkerWord97 = false;
    // Old-style numbering: the list style chosen for each of the 11 levels, and the numbering it was
    // chosen for (a paragraph of another type or text starts a list of its own).
    struct TPNLevelList {
        int ListNo = -1;
        TRVRTFParaListType Type = TRVRTFParaListType::rtf_pn_Default;
        AnsiString Before, After;
        bool Fits(const TRVRTFMarkerProperties& n) const {
            return Type == n.ListType && Before == n.TextBefore && After == n.TextAfter;
        }
    };
    std::vector<TPNLevelList> FLevelToListNo;
    std::optional<std::vector<int>> FListTableMap97;
    int FListStylesCountBefore = 0;
    int FLastNoteRefIndex = -1;
    TCustomRVData* FLastNoteRefRVData = nullptr;
    bool FIgnoreLists = false;
    int FStylesAdded = 0;
    // Tables: levels the reader reports that build nothing (too deep, or after the position budget ran
    // out), whether tables are read at all, grid positions of built tables, cells of open tables' rows.
    int FIgnoredTableLevels = 0;
    int FIgnoredNoteLevels = 0; // notes too deep to build
    bool FTablesStopped = false;
    int64_t FTablePositions = 0;
    int64_t FScratchCells = 0;
    mutable std::vector<std::pair<String, String>> FLowerFontNames; // font name, its lower case
    mutable std::vector<std::pair<String, String>> FLowerRTFFontNames; // the same for the RTF font table
    struct TLastTextStyle;
    std::unique_ptr<TLastTextStyle> FLastTextStyle;
};

} // namespace brimlow
