// RTF import: the options, one import run, text pieces as items and where every item is placed.
#include "richtext/formats/RVRTFProps.h"

#include <iterator>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTFCharsetRemap.h"
#include "richtext/formats/RVRTFImportState.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

using EC = TRVRTFErrorCode;

// Entries stand at the ordinal of their enumerator, so the three tables must keep the enum order.
// The UnicodeMode default of 2, for example, names rvruOnlyUnicode, the value its field starts
// with.
constexpr const char* kUnicodeModeNames[] = {"rvruMixed", "rvruNoUnicode", "rvruOnlyUnicode"};
constexpr const char* kStyleModeNames[] = {"rvrsUseSpecified", "rvrsUseClosest", "rvrsAddIfNeeded"};
constexpr const char* kHighlightNames[] = {"rtfhlIgnore", "rtfhlFixedColors", "rtfhlColorTable"};
// Checks the table lengths, not their order: swapping two names still compiles but attaches them
// to the wrong values.
static_assert(std::size(kUnicodeModeNames) == 3 && std::size(kStyleModeNames) == 3 && std::size(kHighlightNames) == 3);

} // namespace

// Options ---------------------------------------------------------------------------------------------------

TRVRTFReaderProperties::TRVRTFReaderProperties() = default;
// Defined here and not in the header because the class owns unique_ptrs to types the header only
// declares. Destroying those needs the full types.
TRVRTFReaderProperties::~TRVRTFReaderProperties() = default;

// Builds the list once, on the first call, and shares it between all objects of the class. The
// defaults given here repeat the field initialisers in the header, so a change to one has to be
// made in both.
const TRVPropertyList& TRVRTFReaderProperties::ClassProperties() {
    using C = TRVRTFReaderProperties;
    namespace P = RVProperty;
    static const TRVPropertyList list{
        P::Ordinal<C, &C::UnicodeMode, &C::SetUnicodeMode>("UnicodeMode", kUnicodeModeNames).WithDefault(2),
        P::Ordinal<C, &C::TextStyleMode, &C::SetTextStyleMode>("TextStyleMode", kStyleModeNames).WithDefault(1),
        P::Ordinal<C, &C::ParaStyleMode, &C::SetParaStyleMode>("ParaStyleMode", kStyleModeNames).WithDefault(1),
        P::Ordinal<C, &C::IgnorePictures, &C::SetIgnorePictures>("IgnorePictures").WithDefault(0),
        P::Ordinal<C, &C::IgnoreNotes, &C::SetIgnoreNotes>("IgnoreNotes").WithDefault(0),
        P::Ordinal<C, &C::IgnoreSequences, &C::SetIgnoreSequences>("IgnoreSequences").WithDefault(0),
        P::Ordinal<C, &C::IgnoreTables, &C::SetIgnoreTables>("IgnoreTables").WithDefault(0),
        P::Ordinal<C, &C::IgnoreBookmarks, &C::SetIgnoreBookmarks>("IgnoreBookmarks").WithDefault(0),
        P::Ordinal<C, &C::UseHypertextStyles, &C::SetUseHypertextStyles>("UseHypertextStyles").WithDefault(0),
        P::Ordinal<C, &C::TextStyleNo, &C::SetTextStyleNo>("TextStyleNo").WithDefault(0).WithRange(0, INT32_MAX),
        P::Ordinal<C, &C::ParaStyleNo, &C::SetParaStyleNo>("ParaStyleNo").WithDefault(0).WithRange(0, INT32_MAX),
        P::Ordinal<C, &C::SkipHiddenText, &C::SetSkipHiddenText>("SkipHiddenText").WithDefault(1),
        P::Ordinal<C, &C::AutoHideTableGridLines, &C::SetAutoHideTableGridLines>("AutoHideTableGridLines").WithDefault(0),
        P::Ordinal<C, &C::LineBreaksAsParagraphs, &C::SetLineBreaksAsParagraphs>("LineBreaksAsParagraphs").WithDefault(0),
        P::Ordinal<C, &C::ReadDocParameters, &C::SetReadDocParameters>("ReadDocParameters").WithDefault(0),
        P::Ordinal<C, &C::UseSingleCellPadding, &C::SetUseSingleCellPadding>("UseSingleCellPadding").WithDefault(0),
        P::Ordinal<C, &C::ExtractMetafileBitmaps, &C::SetExtractMetafileBitmaps>("ExtractMetafileBitmaps").WithDefault(1),
        P::Ordinal<C, &C::ConvertHighlight, &C::SetConvertHighlight>("ConvertHighlight", kHighlightNames).WithDefault(2),
        P::Ordinal<C, &C::StoreImagesFileNames, &C::SetStoreImagesFileNames>("StoreImagesFileNames").WithDefault(0),
        P::Ordinal<C, &C::BasePathLinks, &C::SetBasePathLinks>("BasePathLinks").WithDefault(1),
        P::Ordinal<C, &C::UseCharsetForUnicode, &C::SetUseCharsetForUnicode>("UseCharsetForUnicode").WithDefault(0),
        P::Ordinal<C, &C::CharsetForUnicode, &C::SetCharsetForUnicode>("CharsetForUnicode").WithDefault(1),
    };
    return list;
}

// Writes the fields directly and not through the setters, so copying options does not call
// Changed(). Options that are not named below keep the value this object already had.
void TRVRTFReaderProperties::Assign(const TRVPersistent& source) {
    const auto* s = dynamic_cast<const TRVRTFReaderProperties*>(&source);
    if (!s) {
        // A source of another class is left to the base class, and no option here changes.
        TRVPersistent::Assign(source);
        return;
    }
    FUnicodeMode = s->FUnicodeMode;
    FTextStyleMode = s->FTextStyleMode;
    FParaStyleMode = s->FParaStyleMode;
    FIgnorePictures = s->FIgnorePictures;
    FIgnoreTables = s->FIgnoreTables;
    FIgnoreNotes = s->FIgnoreNotes;
    FIgnoreSequences = s->FIgnoreSequences;
    FSkipHiddenText = s->FSkipHiddenText;
    FParaStyleNo = s->FParaStyleNo;
    FTextStyleNo = s->FTextStyleNo;
    FUseHypertextStyles = s->FUseHypertextStyles;
    FLineBreaksAsParagraphs = s->FLineBreaksAsParagraphs;
    FExtractMetafileBitmaps = s->FExtractMetafileBitmaps;
    FConvertHighlight = s->FConvertHighlight;
}

void TRVRTFReaderProperties::SetTextStyleNo(int32_t v) {
    // The check comes before the store, so a rejected value leaves the old number in place and
    // Changed() is not called.
    if (v < 0) RaiseRVError("Value must not be negative");
    Change(FTextStyleNo, v);
}

void TRVRTFReaderProperties::SetParaStyleNo(int32_t v) {
    if (v < 0) RaiseRVError("Value must not be negative");
    Change(FParaStyleNo, v);
}

// The import run ---------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReaderProperties::ReadFromFile(StringView fileName, TCustomRVData& rvData) {
    // Passing the item count as insertion point makes the import an append. The false edit flag
    // also lets it fill headers, footers and document parameters, which an editor insertion skips.
    return Run(nullptr, fileName, rvData, rvData.ItemCount(), false);
}

TRVRTFErrorCode TRVRTFReaderProperties::ReadFromStream(TStream& stream, TCustomRVData& rvData) {
    return Run(&stream, {}, rvData, rvData.ItemCount(), false);
}

TRVRTFErrorCode TRVRTFReaderProperties::InsertFromStreamEd(TStream& stream, TCustomRVData& rvData, int& index) {
    // The index is clamped, not rejected: in a document of 10 items, -3 inserts at 0 and 99 at 10.
    const TRVRTFErrorCode result = Run(&stream, {}, rvData, std::clamp(index, 0, rvData.ItemCount()), true);
    // Set for failed reads too, since a read that stopped with an error code may already have
    // placed items. An exception out of Run leaves the caller's index as it was.
    index = FIndex;
    return result;
}

// One import from start to end. The target, reader, insertion point and edit flag must be stored
// before SetUp, which reads them, and Finish runs whatever error code the reader returned. The
// file name counts only when there is no stream.
TRVRTFErrorCode TRVRTFReaderProperties::Run(TStream* stream, StringView fileName, TCustomRVData& rvData, int insertAt,
                                            bool editFlag) {
    std::unique_ptr<TRVRTFReader> reader = GetRVRTFReaderClass()();
    FRVData = &rvData;
    FReader = reader.get();
    FInsertPoint = insertAt;
    FEditFlag = editFlag;
    // The working state goes whatever happens (a failing allocation leaves the read by exception).
    struct Done {
        TRVRTFReaderProperties& P;
        // Declared after the reader, this guard is destroyed before it, so the open sub-documents
        // go while the reader still exists. Clearing FCurrentRVData also makes Style() fall back
        // to the target document in the next SetUp.
        ~Done() {
            P.ClearSubDataList();
            P.FReader = nullptr;
            P.FCurrentRVData = nullptr;
        }
    } done{*this};
    SetUp(*reader);
    FErrorCode = stream ? reader->ReadFromStream(*stream) : reader->ReadFromFile(fileName);
    Finish();
    return FErrorCode;
}

// Copies the options into the reader, connects its events to this builder and resets everything an
// earlier import left behind. An option that excludes a feature works by leaving that feature's
// event without a handler. The handlers capture this, which outlives the reader because Run owns
// the reader.
void TRVRTFReaderProperties::SetUp(TRVRTFReader& reader) {
    const int32_t ppi = RVRTFPixelsPerInch();
    // An inch has 1440 twips, so at 96 pixels per inch the factor is 1/15 and 720 twips become 48
    // pixels.
    FPixelsPerTwip = ppi / 1440.0;
    reader.PixelsPerInch = ppi;
    reader.ConvertHighlight = static_cast<TRVRTFHighlightConvert>(FConvertHighlight);
    reader.BasePath = BasePath;
    reader.ExtractMetafileBitmaps = FExtractMetafileBitmaps;
    reader.DefCodePage = static_cast<uint32_t>(FRVData->GetDefaultCodePage());
    // Must agree with the test in AddTextPiece, which makes a tab item only from a piece that is a
    // lone tab. Style() raises here when the target has no style sheet, before anything is read.
    reader.TabAsSeparateChar = RVSpacesInTab(Style()) == 0;
    reader.OnNewText = [this](std::string_view text, TRVRTFPosition p) { NewText(text, p); };
    reader.OnUpdateMarker = [this] { UpdateListMarker(); };
    // The break is only noted here, with the document it was met in. InsertImportedItem applies it
    // to the next item placed in that same document.
    reader.OnRequiredPageBreak = [this] {
        FPageBreak = true;
        FPageBreakRVData = FCurrentRVData;
    };
    reader.OnEndParsing = [this] { EndParsing(); };
    if (FUnicodeMode != TRVReaderUnicode::rvruNoUnicode)
        reader.OnNewUnicodeText = [this](StringView text, TRVRTFPosition p) { NewUnicodeText(text, p); };
    if (!FIgnorePictures) {
        reader.OnNewPicture = [this](TRVRTFPicture* picture, std::unique_ptr<TGraphic>& graphic, TRVRTFPosition p,
                                     StringView fileName, bool& inserted) {
            NewPicture(picture, graphic, p, fileName, inserted);
        };
        reader.OnImportPicture = [this](StringView location, std::unique_ptr<TGraphic>& graphic, bool& invalid) {
            ImportPicture(location, graphic, invalid);
        };
    }
    if (!FIgnoreNotes) reader.OnNote = [this](TRVRTFNoteEventType what, TRVRTFPosition p) { Note(what, p); };
    if (!FIgnoreSequences)
        reader.OnNewSeq = [this](TRVRTFPosition p, StringView name, TRVRTFSeqType type, bool reset, int32_t start) {
            NewSeq(p, name, type, reset, start);
        };
    if (!FIgnoreTables) reader.OnTable = [this](TRVRTFTableEventKind what, bool& processed) { Table(what, processed); };
    // The name waits until the next item is placed, where AttachPendingCheckpoint turns it into a
    // checkpoint.
    if (!FIgnoreBookmarks) reader.OnBookmarkStart = [this](StringView name) { FBookmarkName = String(name); };
    if (FRVData->IsAssignedOnProgress())
        reader.OnProgress = [this](TRVRTFProgressStage stage, uint8_t percent) {
            FRVData->DoProgress(TRVLongOperation::rvloLoading, static_cast<TRVProgressStage>(stage), percent);
        };
    reader.OnTranslateKeyword = [this](std::string_view keyword, int32_t param, bool fParam, AnsiString& text,
                                       bool& doDefault) { TranslateKeyword(keyword, param, fParam, text, doDefault); };
    // The header and footer documents are emptied before reading, even if the RTF turns out to
    // have neither. An editor insertion leaves them alone and gets no header or footer events.
    if (!FEditFlag && (FHeaderRVData || FFooterRVData)) {
        if (FHeaderRVData) FHeaderRVData->Clear();
        if (FFooterRVData) FFooterRVData->Clear();
        reader.OnHeaderFooter = [this](TRVRTFHeaderFooterType type, bool starting, bool& supported) {
            HeaderFooter(type, starting, supported);
        };
    }
    // The object is reused from one import to the next, so each piece of working state starts over
    // here. A new working field needs its reset in this block, or the second import begins with
    // the values of the first.
    FHFType = TRVRTFHeaderFooterType::rtf_hf_MainText;
    FLastMarkerIndex = FLastNoteRefIndex = -1;
    FLastMarkerRVData = FLastNoteRefRVData = nullptr;
    FIsLastMarkerWord97 = false;
    FLevelToListNo.clear();
    FListTableMap97.reset();
    FPageBreak = false;
    FPageBreakRVData = nullptr;
    FNonFirstItemsAdded = 0;
    FFirstTime = true;
    FFailedBecauseOfProtect = false;
    FFullReformat = false;
    ClearSubDataList();
    FCurrentRVData = FRVData;
    FCurrentRow = FCurrentCol = -1;
    FEmptyPara = -1;
    FHeaderYMM = FFooterYMM = -1;
    FListStylesCountBefore = 0;
    FBookmarkName.clear();
    // Stays -1 until an item is placed at top level, which is how InsertFromStreamEd reports that
    // nothing was.
    FIndex = -1;
    FAllowNewPara = true;
    FIgnoreLists = false;
    FStylesAdded = 0;
    FIgnoredTableLevels = 0;
    FIgnoredNoteLevels = 0;
    FTablesStopped = false;
    FTablePositions = 0;
    FScratchCells = 0;
    FLowerFontNames.clear();
    FLowerRTFFontNames.clear();
    FLastTextStyle.reset();
}

// The last list marker is brought up to date first, while the documents it may stand in are still
// open. Then open tables and notes are closed, and the final clearing removes whatever could not
// be closed.
void TRVRTFReaderProperties::Finish() {
    UpdateListMarker();
    CloseOpenSubDocuments();
    ClearSubDataList();
    FLevelToListNo.clear();
    FListTableMap97.reset();
}

void TRVRTFReaderProperties::CloseOpenSubDocuments() {
    // A read that stopped early (an error, or groups the file left open) keeps what it read: open tables
    // end as at the end of a document (an unfinished row's text after the table), open note texts end.
    if (FFailedBecauseOfProtect) return;
    try {
        // Works from the innermost entry outwards, as the result of an inner table or note belongs
        // in the document around it. Each pass has to take an entry off the stack, or the loop
        // would not end.
        while (!FSubDataList.empty()) {
            if (InnermostTable()) {
                TableEnd(true);
            } else if (!EndNote()) {
                // An entry that is neither a table nor a note text has nothing to build. It is
                // taken off by hand, and the document and cell position that were current before
                // it are restored from it.
                std::unique_ptr<TSubDataInfo> info = std::move(FSubDataList.back());
                FSubDataList.pop_back();
                FCurrentRVData = info->PrevRVData;
                FCurrentRow = info->ParentRow;
                FCurrentCol = info->ParentCol;
            }
        }
    } catch (const Exception&) {
        // what could not be placed stays out; the stack goes with the working state
    }
}

// Pops one by one because vector::clear() does not promise an order of destruction.
void TRVRTFReaderProperties::ClearSubDataList() {
    // Innermost first: an inner table's scratch cells name an outer table's scratch cell as their
    // parent until they go.
    while (!FSubDataList.empty()) FSubDataList.pop_back();
}

// The sheet of the document being filled or, while no document is current, that of the target. A
// missing sheet raises, so callers can use the reference without a check.
TRVStyle& TRVRTFReaderProperties::Style() const {
    TRVStyle* style = FCurrentRVData ? FCurrentRVData->GetRVStyle() : FRVData->GetRVStyle();
    if (!style) RaiseRVError("RTF import needs a style sheet");
    return *style;
}

// Rounds to the nearest whole pixel: at 96 pixels per inch, 20 twips are 1.33 pixels and give 1,
// and 100 twips are 6.67 and give 7.
int32_t TRVRTFReaderProperties::Px(int64_t twips) const {
    if (twips == 0) return 0;
    return static_cast<int32_t>(RoundHalfEven(static_cast<double>(twips) * FPixelsPerTwip));
}

// Applying it twice does no harm, since a new paragraph maps to itself. The text handlers need the
// result early to choose the paragraph style, and InsertImportedItem repeats it for items that
// come from elsewhere.
TRVRTFPosition TRVRTFReaderProperties::AdjustPosition(TRVRTFPosition position) const {
    if (FLineBreaksAsParagraphs && position == TRVRTFPosition::rtf_ts_NewLine) return TRVRTFPosition::rtf_ts_NewPara;
    return position;
}

uint32_t TRVRTFReaderProperties::CurrentFontCodePage() const {
    const int index = FReader->RTFState().CharProps().FontIndex;
    // Zero means that no font in the table tells the code page. NewUnicodeText then falls back to
    // the code page of the reader.
    if (index < 0 || index >= FReader->FontTable().Count()) return 0;
    // 8-bit text of Macintosh fonts reaches the builder in Windows bytes (the reader's remap), and their
    // text styles are of that charset.
    return static_cast<uint32_t>(CharsetToCodePage(RVRTFStoredCharset(FReader->FontTable().Items(index).Charset)));
}

// Text pieces ------------------------------------------------------------------------------------------------

void TRVRTFReaderProperties::NewText(std::string_view text, TRVRTFPosition position) {
    // Hidden text is dropped before a style is chosen, so it cannot add a style to the sheet.
    if (FSkipHiddenText && FReader->RTFState().CharProps().Hidden) return;
    AddTextPiece(TRVRawByteString(text), false, FUnicodeMode == TRVReaderUnicode::rvruOnlyUnicode, AdjustPosition(position));
}

void TRVRTFReaderProperties::NewUnicodeText(StringView text, TRVRTFPosition position) {
    if (FSkipHiddenText && FReader->RTFState().CharProps().Hidden) return;
    position = AdjustPosition(position);
    // Mixed mode stores a piece as 8-bit text when its code page can hold it and as Unicode
    // otherwise. With code page 1252, "é" becomes one byte, while a Chinese character is not in
    // that page and falls through to the Unicode call below.
    if (FUnicodeMode == TRVReaderUnicode::rvruMixed) {
        uint32_t codePage = CurrentFontCodePage();
        if (codePage == 0) codePage = FReader->CodePage();
        if (codePage != 0 && IsUnicodeConvertibleToCodePage(text, static_cast<int>(codePage))) {
            AddTextPiece(StringToMultiByte(static_cast<int>(codePage), text), false, false, position);
            return;
        }
    }
    AddTextPiece(StringToRawUnicode(text), true, true, position);
}

// Common end of both text handlers: isUnicodeText tells how raw is encoded, unicodeWanted which
// kind of text style to look for. The two differ for 8-bit text in rvruOnlyUnicode mode, which
// asks for a Unicode style and is converted later.
void TRVRTFReaderProperties::AddTextPiece(const TRVRawByteString& raw, bool isUnicodeText, bool unicodeWanted,
                                          TRVRTFPosition position) {
    const int styleNo = ChooseTextStyle(unicodeWanted, IsInHyperlink(), {});
    // Raw Unicode text is UTF-16 with the low byte first, so a tab is the bytes 09 00. The
    // explicit length of 2 is needed because the second byte would otherwise end the literal.
    const bool singleTab = isUnicodeText ? raw == std::string_view("\t\0", 2) : raw == "\t";
    if (singleTab && RVSpacesInTab(Style()) == 0) {
        auto tab = std::make_unique<TRVTabItemInfo>(FCurrentRVData);
        tab->StyleNo = rvsnTab;
        // StyleNo already holds the item kind rvsnTab, so the text style goes into a field of its
        // own.
        tab->TextStyleNo = styleNo;
        tab->ParaNo = ChooseParaNo(position);
        tab->BeforeLoading(TRVLoadFormat::rvlfRTF);
        InsertImportedItem(std::move(tab), {}, position);
        return;
    }
    const int paraNo = ChooseParaNo(position);
    TRVRawByteString itemText;
    std::unique_ptr<TCustomRVItemInfo> item = CreateTextItem(raw, isUnicodeText, styleNo, paraNo, itemText);
    InsertImportedItem(std::move(item), std::move(itemText), position);
}

// Makes the item and returns its text in itemText, encoded as the text style requires. Placing the
// item is left to the caller.
std::unique_ptr<TCustomRVItemInfo> TRVRTFReaderProperties::CreateTextItem(const TRVRawByteString& raw, bool isUnicodeText,
                                                                          int styleNo, int paraNo,
                                                                          TRVRawByteString& itemText) {
    std::unique_ptr<TCustomRVItemInfo> item = DefaultTextItemClass().Create(FCurrentRVData);
    item->BeforeLoading(TRVLoadFormat::rvlfRTF);
    // The style that was chosen decides the stored encoding, not the one that was asked for,
    // because the search may settle on a style of the other kind. The branches below cover each
    // pairing of piece and style.
    const bool unicodeStyle = RVTextStyleUnicode(Style(), styleNo);
    if (unicodeStyle) item->ItemOptions.Include(TRVItemOption::rvioUnicode);
    if (!isUnicodeText) {
        itemText = unicodeStyle ? AnsiToUnicodeText(static_cast<int>(FReader->FontTable().Count() > 0 ? CurrentFontCodePage() : 0), raw)
                                : raw;
    } else if (unicodeStyle) {
        itemText = raw;
    } else {
        // UTF-16 into an 8-bit style: in the style's own code page, which RVF reads it back with.
        itemText = UnicodeToAnsiText(FCurrentRVData->GetStyleCodePage(styleNo), raw);
    }
    // Comes after the conversion, because the tabs are replaced in the encoding of the style,
    // which the last argument tells.
    FCurrentRVData->ReplaceTabs(itemText, styleNo, unicodeStyle);
    THyperlink link;
    int finalStyle = styleNo;
    TRVTag tag;
    if (ParseHyperlinkField(link)) {
        // The document gets a copy of the style number that it may change. An answer outside the
        // style sheet is ignored: with 5 text styles, -1 or 5 leaves the item in styleNo.
        int linkStyle = styleNo;
        FCurrentRVData->ReadHyperlink(link.Target, link.Extras, TRVLoadFormat::rvlfRTF, linkStyle, tag, itemText);
        if (linkStyle >= 0 && linkStyle < Style().TextStyles().Count()) finalStyle = linkStyle;
        if (!link.ScreenTip.empty()) item->SetHint(link.ScreenTip);
    }
    item->StyleNo = finalStyle;
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    return item;
}

// Placing items -------------------------------------------------------------------------------------------------

void TRVRTFReaderProperties::InsertImportedItem(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text,
                                                TRVRTFPosition position) {
    position = AdjustPosition(position);
    // Both flags are cleared first, because an item with neither of them starts a new paragraph.
    // The branches below then set at most one.
    item->ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
    item->ItemOptions.Exclude(TRVItemOption::rvioBR);
    if (position == TRVRTFPosition::rtf_ts_ContinuePara) {
        item->SetSameAsPrev(true);
    } else if (position == TRVRTFPosition::rtf_ts_NewLine || !FAllowNewPara) {
        // While new paragraphs are not allowed, an item that asks for one gets a line break
        // instead.
        item->SetBR(true);
    } else if (item->StyleNo != rvsnListMarker && item->StyleNo != rvsnTable && !FIgnoreLists) {
        // True means the item has to continue the paragraph of its list marker and not start
        // another. Markers and tables skip the question.
        if (CheckListMarker(item->ParaNo)) item->SetSameAsPrev(true);
    }
    // Covers pictures, tabs and other non-text items, which SkipHiddenText does not filter in this
    // method. They are placed but marked as hidden.
    if (!item->IsText() && FReader && FReader->RTFState().CharProps().Hidden)
        item->SetExtraIntProperty(TRVExtraItemProperty::rvepHidden, 1);
    // Overrides the flags set above, since a page break needs the start of a paragraph. A break
    // noted in another document stays pending: one met in the main text is not used up by an item
    // in a table cell.
    if (FPageBreak && FPageBreakRVData == FCurrentRVData) {
        item->SetSameAsPrev(false);
        item->SetBR(false);
        item->SetPageBreakBefore(true);
        FPageBreak = false;
    }
    if (FCurrentRVData != FRVData) PlaceInSubDocument(std::move(item), std::move(text));
    else PlaceInTarget(std::move(item), std::move(text));
}

namespace {

// Items after a full-line item, and first items, start a paragraph.
void StartParagraphIfNeeded(TCustomRVData& rvData, int index, TCustomRVItemInfo& item) {
    // The index test guards the look at the previous item, as item 0 has none.
    const bool after = index > 0 && rvData.GetItem(index - 1)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth);
    if (index == 0 || after || item.GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
        item.SetSameAsPrev(false);
        item.SetBR(false);
    }
}

} // namespace

void TRVRTFReaderProperties::AttachPendingCheckpoint(TCustomRVData& rvData, int itemNo) {
    if (FBookmarkName.empty()) return;
    // An item that already has a checkpoint keeps it. The pending name is cleared in either case,
    // so it cannot drift to a later item.
    if (!rvData.GetItem(itemNo)->Checkpoint) rvData.InsertCheckpoint(itemNo, TRVTag(), FBookmarkName, false);
    FBookmarkName.clear();
}

// Appends to the current table cell, note, header or footer. These documents are filled from front
// to back, so there is no insertion point and no joining with existing items as in PlaceInTarget.
void TRVRTFReaderProperties::PlaceInSubDocument(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text) {
    TCustomRVData& doc = *FCurrentRVData;
    const int index = doc.ItemCount();
    StartParagraphIfNeeded(doc, index, *item);
    // Ownership moves into the item list below, so a plain pointer is kept for the calls that
    // follow.
    TCustomRVItemInfo* placed = item.get();
    // Has to run before the text and item are moved into the list, while both can still be passed
    // on.
    placed->Inserting(&doc, text, false);
    doc.Items().AddObject(std::move(text), std::move(item));
    AttachPendingCheckpoint(doc, index);
    placed->Inserted(&doc, index);
    // Items of headers and footers get this call here, while those in cells and notes of the main
    // text do not.
    if (FHFType != TRVRTFHeaderFooterType::rtf_hf_MainText) placed->AfterLoading(TRVLoadFormat::rvlfRTF);
    doc.AddSeqInList(index);
    doc.AddMarkerInList(index);
    if (placed->StyleNo == rvsnNoteReference) {
        FLastNoteRefIndex = index;
        FLastNoteRefRVData = &doc;
    }
    if (placed->StyleNo == rvsnListMarker) {
        FLastMarkerIndex = index;
        FLastMarkerRVData = &doc;
    }
    // The stack is empty when the text goes straight into a header or footer, so there may be no
    // entry to tell.
    if (!FSubDataList.empty()) FSubDataList.back()->ItemPlaced();
}

// Places an item in the main document at FInsertPoint. The first one goes through the document's
// own insertion routine, which may refuse it or join it with existing text; later ones go straight
// into the item list.
void TRVRTFReaderProperties::PlaceInTarget(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text) {
    TCustomRVData& doc = *FRVData;
    TCustomRVItemInfo* placed = item.get();
    // Only the first item of an insertion joins the paragraph at the insertion point (the host decides);
    // every later one follows the paragraph rules like an appended item.
    if (!FEditFlag || FInsertPoint == 0 || !FFirstTime) StartParagraphIfNeeded(doc, FInsertPoint, *item);
    if (FFirstTime) {
        int newListNo = -1;
        const int at = FInsertPoint;
        // A refusal ends the whole import by exception. The flag is set before the throw so that
        // CloseOpenSubDocuments does not try to place more.
        if (!doc.InsertFirstRVFItem(FInsertPoint, text, item, FEditFlag, FFullReformat, newListNo)) {
            FFailedBecauseOfProtect = true;
            throw ERVRTFAborted();
        }
        // Compares addresses without reading through the pointer, because the item may be gone
        // once the document has joined it.
        const bool exists = FInsertPoint < doc.ItemCount() && doc.GetItem(FInsertPoint) == placed;
        if (!exists) {
            (void)at;
            return; // the host joined it with what was there: the next item is first again
        }
        // Reached only when the item really stands in the list. After a join the flag stays set,
        // and the next item takes the same route.
        FFirstTime = false;
    } else {
        placed->Inserting(&doc, text, false);
        doc.Items().InsertObject(FInsertPoint, std::move(text), std::move(item));
        placed->Inserted(&doc, FInsertPoint);
        doc.AddSeqInList(FInsertPoint);
        doc.AddMarkerInList(FInsertPoint);
        ++FNonFirstItemsAdded;
    }
    placed->AfterLoading(TRVLoadFormat::rvlfRTF);
    AttachPendingCheckpoint(doc, FInsertPoint);
    // FIndex is the last item placed and FInsertPoint the place for the next. Three items placed
    // from 5 on take 5, 6 and 7, leaving FIndex at 7 and FInsertPoint at 8.
    FIndex = FInsertPoint;
    ++FInsertPoint;
    if (placed->StyleNo == rvsnListMarker) {
        FLastMarkerIndex = FIndex;
        FLastMarkerRVData = &doc;
    }
    if (placed->StyleNo == rvsnNoteReference) {
        FLastNoteRefIndex = FIndex;
        FLastNoteRefRVData = &doc;
    } else {
        // An item other than a note reference ends the link to the last reference at top level, so
        // a remembered reference is always the item placed last there.
        FLastNoteRefIndex = -1;
        FLastNoteRefRVData = nullptr;
    }
}

// The end of parsing ----------------------------------------------------------------------------------------------

void TRVRTFReaderProperties::EndParsing() {
    // An editor insertion must not change the page setup or footnote numbering of the document it
    // goes into.
    if (FEditFlag) return;
    const TRVRTFDocProperties& props = FReader->DocProps();
    if (FReadDocParameters) {
        // The parameters belong to the root document, even when the target is nested in another. A
        // null answer skips the block.
        if (TRVDocParameters* p = FRVData->GetAbsoluteRootData()->GetDocParameters(true)) {
            p->PageWidth = p->FromTwips(props.PaperWidthTw);
            p->PageHeight = p->FromTwips(props.PaperHeightTw);
            p->LeftMargin = p->FromTwips(props.LeftMarginTw);
            p->RightMargin = p->FromTwips(props.RightMarginTw);
            p->TopMargin = p->FromTwips(props.TopMarginTw);
            p->BottomMargin = p->FromTwips(props.BottomMarginTw);
            p->ZoomPercent = props.ViewScale;
            // Kinds other than full page and best fit become rvzmCustom, where the percentage
            // stored above applies.
            p->ZoomMode = props.ZoomKind == TRVRTFZoomKind::rtf_zk_FullPage ? TRVZoomMode::rvzmFullPage
                          : props.ZoomKind == TRVRTFZoomKind::rtf_zk_BestFit ? TRVZoomMode::rvzmPageWidth
                                                                              : TRVZoomMode::rvzmCustom;
            p->MirrorMargins = props.MirrorMargins;
            p->Author = props.Author;
            p->Title = props.Title;
            p->Comments = props.Comments;
            p->Orientation = props.Landscape ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait;
            const TRVRTFSectionProperties& sect = FReader->RTFState().SectProps();
            // Zero or a negative distance counts as not given and keeps the value the parameters
            // already have. The same holds for the header below.
            if (sect.FooterYTw > 0) p->FooterY = p->FromTwips(sect.FooterYTw);
            if (sect.HeaderYTw > 0) p->HeaderY = p->FromTwips(sect.HeaderYTw);
        }
    }
    // Does not depend on ReadDocParameters, because this setting lives in the style sheet and
    // matters to the imported notes.
    if (!FIgnoreNotes) Style().SetFootnotePageReset(props.FootnotePageRestart);
}

// Documents ---------------------------------------------------------------------------------------------------

TRVRTFErrorCode TCustomRVData::LoadRTF(StringView fileName) {
    TRVRTFReaderProperties* props = GetRTFReadProperties();
    // Without a properties object nothing is read, and the document stays unchanged.
    if (!props) return TRVRTFErrorCode::rtf_ec_Assertion;
    // Starts at the last old item, so that the joining pass also covers the seam between old and
    // new text. With 10 items it is 9; an empty document gives 0 and not -1.
    const int first = std::max(0, ItemCount() - 1);
    props->BasePath = ExtractFilePath(fileName);
    struct Reset {
        TRVRTFReaderProperties* P;
        // Runs on an exception too, so the folder of this file cannot serve as the base of a later
        // import from a stream.
        ~Reset() { P->BasePath.clear(); }
    } reset{props};
    const TRVRTFErrorCode result = props->ReadFromFile(fileName, *this);
    MassSimpleConcate(first, ItemCount() - 1);
    return result;
}

// A stream has no folder, so BasePath is used as the owner of the properties set it and is not
// cleared afterwards.
TRVRTFErrorCode TCustomRVData::LoadRTFFromStream(TStream& stream) {
    TRVRTFReaderProperties* props = GetRTFReadProperties();
    if (!props) return TRVRTFErrorCode::rtf_ec_Assertion;
    const int first = std::max(0, ItemCount() - 1);
    const TRVRTFErrorCode result = props->ReadFromStream(stream, *this);
    MassSimpleConcate(first, ItemCount() - 1);
    return result;
}

} // namespace brimlow
