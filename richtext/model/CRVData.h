// TCustomRVData: a rich-text document. An ordered list of items grouped into lines and paragraphs, a
// chain of checkpoints, and the hooks through which a document asks its host for settings, style sheet,
// numbered lists and services. Documents nest (table cells, note texts): settings are forwarded to the
// root (GetRootData) or the absolute root (GetAbsoluteRootData) of the tree; TRVRootData is the root
// that answers them itself.
//
// Paragraph rules. An item with rvioSameAsPrev continues the line (and paragraph) of the item before it;
// one with rvioBR starts a new line in that paragraph; every other item starts a paragraph. The first
// item starts a paragraph; a full-width item (break, table) never continues a line, never carries
// rvioBR, and the item after it never continues its line. A list marker is the first item of its
// paragraph and is followed by at least one item of it.
//
// Every item index a caller passes is checked: outside 0..ItemCount-1 it raises EListError (or the
// ERaveDoveError the operation names). A style index out of range reads the style sheet's invalid style.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Format.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVCheckpoint.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVItemHost.h"

#include "richtext/model/RVStyleTypes.h"
#include "richtext/model/RVTag.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

class TRVStyle;
class TCustomRVInfo;
class TRVSeqList;
class TRVMarkerList;
class TRVDocParameters;
struct TRVRTFTables;
enum class TRVRTFSaveArea : uint8_t;
class TRVRTFReaderProperties;
class TRVDeleteUnusedStylesData;
class TGraphic;
class TCustomImageList;
class TRVBackground;
class TRVLayoutInfo;
class TControl;
class TRVHTMLBullets;
class TBitmap;
enum class TRVRTFErrorCode : uint8_t;
struct TRVFReadRequest;

// The style maps of the RVF read in progress in a document tree (kept by the root): for text,
// paragraph and list styles, entry I is the style sheet index of the stream's style I. A map exists
// only after a style record of its kind was merged during the read.
struct TRVFStyleMappings {
    std::unique_ptr<TRVIntegerList> Text, Para, List;
};

// A document that RVF stores beside the main one (special record 8), named by its host.
struct TRVExtraDocument {
    String Name;
    TCustomRVData* Document; // not owned
};


class TRVMultiDrawItemPart;

// What a save writes: items StartItemNo (from offset StartOffs) to EndItemNo (to offset EndOffs), offsets
// as GetOffsBeforeItem/GetOffsAfterItem count them; or, when ChosenItem is given, that item's own
// selection (a table with selected cells). StartPart/EndPart: print parts of split first and last items.
// StartItemNo -1: nothing.
struct TRVSaveRange {
    int StartItemNo = -1, StartOffs = 0, EndItemNo = -1, EndOffs = 0;
    TCustomRVItemInfo* ChosenItem = nullptr;
    TRVMultiDrawItemPart* StartPart = nullptr;
    TRVMultiDrawItemPart* EndPart = nullptr;
};

class TCustomRVData : public TRVItemHost {
public:
    TCustomRVData();
    virtual ~TCustomRVData();
    TCustomRVData(const TCustomRVData&) = delete;
    TCustomRVData& operator=(const TCustomRVData&) = delete;

    // Properties -----------------------------------------------------------------------------------------
    TRVItemList& Items() { return *FItems; }
    const TRVItemList& Items() const { return *FItems; }
    int ItemCount() const { return FItems->Count(); }
    int FirstJumpNo() const override { return FFirstJumpNo; }
    void SetFirstJumpNo(int value) { FFirstJumpNo = value; }
    int CPCount() const { return FCPCount; }
    TRVStates State;
    int FirstParaListNo = -1; // list number and level of the first paragraph (RVF layout block)
    int FirstParaLevel = -1;

    // Host operations, forwarded to the root or absolute root unless a class answers them ---------------
    virtual bool GetWordWrap() const;
    TRVOptions GetOptions() const override;
    virtual void SetOptions(TRVOptions value);
    TRVFOptions GetRVFOptions() const override;
    virtual void SetRVFOptions(TRVFOptions value);
    TRVRTFOptions GetRTFOptions() const override;
    virtual void SetRTFOptions(TRVRTFOptions value);
    TRVFWarnings GetRVFWarnings() const override;
    void SetRVFWarnings(TRVFWarnings value) override;
    virtual TRVFReaderStyleMode GetRVFTextStylesReadMode() const;
    virtual TRVFReaderStyleMode GetRVFParaStylesReadMode() const;
    // Frees one item: it leaves the numbered lists, its checkpoint is unlinked and freed.
    virtual void DisposeItem(std::unique_ptr<TCustomRVItemInfo> item, bool clearing);
    TRVFlags GetFlags() const override = 0;
    virtual void SetFlags(TRVFlags value) = 0;
    virtual int GetMaxLength() const;
    virtual TCustomRVData* GetRVData() { return this; }
    virtual TCustomRVData* GetSourceRVData() { return this; }
    // The style sheet (none when the tree has none).
    TRVStyle* GetRVStyle() const override;
    virtual TCustomRVData* GetParentData() const { return nullptr; }
    virtual TCustomRVData* GetRootData() const { return const_cast<TCustomRVData*>(this); }
    virtual TCustomRVData* GetAbsoluteParentData() const { return nullptr; }
    virtual TCustomRVData* GetAbsoluteRootData() const { return const_cast<TCustomRVData*>(this); }
    virtual TRVBiDiMode GetBiDiMode() const;
    // Told of items entering, leaving and changing (nothing in the base).
    void ItemAction(TRVItemAction action, TCustomRVItemInfo* item, TRVRawByteString& text) override;
    virtual TColor GetColor() const { return clNone; }
    // Forwards to the root; none at a root (a control's document answers the control's window).
    void* GetParentControl() const override;
    // Forwards to the absolute root; none at a root.
    IRVAnimatorFactory* GetAnimatorFactory() const override;

    virtual bool ItemsAreShared() const { return false; }
    virtual bool CanLoadLayout() const { return false; }
    virtual String GetURL(int id) = 0;
    // The characters that separate words.
    String GetDelimiters() const override;
    // The range a save covers: the base answers the whole document (0, the offset before item 0, the
    // last item and the offset after it).
    virtual void GetSaveRange(TRVFSaveScope saveScope, TRVSaveRange& range) const;
    virtual TRVRTFReaderProperties* GetRTFReadProperties() const;
    virtual bool AllowsPageBreaks() const { return true; }
    // Called when the sequence / marker list became empty.
    virtual void DestroySeqList();
    virtual void DestroyMarkers();
    virtual void AfterDeleteStyles(TRVDeleteUnusedStylesData& data) { (void)data; }
    // The index of the item that holds this document in its parent, and which of its sub-documents this
    // is (the caller owns the location); -1 and none for a document without parent.
    virtual void GetParentInfo(int& parentItemNo, std::unique_ptr<TRVStoreSubRVData>& location) const;
    virtual TCustomRVData* GetChosenRVData() const { return nullptr; }
    virtual TCustomRVItemInfo* GetChosenItem() const { return nullptr; }
    String GetNoteText() const override;
    // Frees every item and checkpoint (see the source for the steps).
    virtual void Clear();
    // Frees count items from firstItemNo (cut to the items that exist; nothing from ItemCount on).
    virtual void DeleteItems(int firstItemNo, int count);
    // Told of something that happened to a control item of this document (nothing in the base).
    void ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) override;
    virtual void DoBeforeSaving() {}
    virtual bool InsertFirstRVFItem(int& index, TRVRawByteString& text, std::unique_ptr<TCustomRVItemInfo>& item,
                                    bool editFlag, bool& fullReformat, int& newListNo);
    // Marks the styles in use (items, then references between styles).
    virtual void MarkStylesInUse(TRVDeleteUnusedStylesData& data);
    // Told of a style that a reader added to the style sheet.
    virtual void AfterAddStyle(TCustomRVInfo& styleInfo);
    // The numbered lists of the tree (owned by the document that answers), created when allowCreate.
    virtual TRVSeqList* GetSeqList(bool allowCreate);
    virtual TRVMarkerList* GetMarkers(bool allowCreate);
    virtual TRVMarkerList* GetPrevMarkers() const { return nullptr; }
    virtual TCustomRVData* Edit() { return this; }
    virtual TRVDocParameters* GetDocParameters(bool allowCreate);
    // A picture stored in RVF by name only (the caller owns it), or none; forwarded to the root.
    std::unique_ptr<TGraphic> RVFPictureNeeded(StringView itemName, const TRVTag& itemTag) override;
    // The image list that stored documents name by tag (not owned), or none; forwarded to the root.
    TCustomImageList* RVFImageListNeeded(int imageListTag) override;
    // The document property strings of the host, or none.
    virtual std::vector<String>* GetDocProperties() { return nullptr; }
    // The documents the host stores beside this one (RVF special record 8), or none.
    virtual std::vector<TRVExtraDocument>* GetExtraDocuments() { return nullptr; }
    // The style maps of the RVF read in progress in the tree (the root's), and the end of a read's use
    // of them: a read nested in another (a note, a cell) leaves them to the outer read; the maps go
    // when the outermost read is done.
    virtual TRVFStyleMappings& InitStyleMappings();
    virtual void DoneStyleMappings(bool asSubDoc);
    // The hint to show for item itemNo of rvData (hint holds the item's own on entry); forwarded to the
    // absolute parent, the root leaves it as it is.
    virtual void GetItemHint(TCustomRVData* rvData, int itemNo, String& hint) const;
    // RTF import hooks, forwarded: a hyperlink met in imported text (styleNo, itemTag and itemName may be
    // changed; styleNo is the item's kind or text style), a linked picture wanted (none, or a graphic that
    // invalid marks as a placeholder), and whether the host shows the progress of long operations.
    virtual void ReadHyperlink(StringView target, StringView extras, TRVLoadFormat docFormat, int& styleNo,
                               TRVTag& itemTag, TRVRawByteString& itemName);
    virtual std::unique_ptr<TGraphic> ImportPicture(StringView location, int width, int height, bool& invalid);
    // A note was read into the note item at itemNo of rvData (forwarded to the absolute root, which does
    // nothing).
    virtual void AfterReadNote(TCustomRVData& rvData, int itemNo);
    virtual bool IsAssignedOnProgress() const;
    virtual void DoProgress(TRVLongOperation operation, TRVProgressStage stage, int percentDone);
    // Fires the hypertext jump number jumpNo: a sub-document (a cell) passes it to the absolute root, where
    // a formatted document of a control fires it; a root of the base does nothing.
    void DoJump(int jumpNo) override {
        if (TCustomRVData* root = GetAbsoluteRootData(); root && root != this) root->DoJump(jumpNo);
    }
    // The system beep (sound is not this model's business: nothing in the base).
    virtual void DoBeep() {}

    // RVF (richtext/formats) -----------------------------------------------------------------------------
    // Writing answers false when anything failed (bytes written before stay); reading answers false when
    // the stream cannot be read (items read before the failing record stay) and collects what it had to
    // change in the root's RVFWarnings. background and layout may be none. See RVFWriter.cpp and
    // RVFReader.cpp for the record forms.
    bool SaveRVF(StringView fileName, bool selectionOnly, TColor color, TRVBackground* background,
                 TRVLayoutInfo* layout);
    bool SaveRVFToStream(TStream& stream, bool selectionOnly, TColor color, TRVBackground* background,
                         TRVLayoutInfo* layout);
    bool SaveRVFToStreamEx(TStream& stream, TRVFSaveScope saveScope, TColor color, TRVBackground* background,
                           TRVLayoutInfo* layout);
    // The document as a nested RVF block (a 32-bit count, then RVF without background). Raises when the
    // inner save failed, so that the save around it fails too; the count matches the bytes written.
    virtual void WriteNestedRVF(TStream& stream);
    // Clears the document, then reads.
    bool LoadRVF(StringView fileName, TColor& color, TRVBackground* background, TRVLayoutInfo* layout);
    bool LoadRVFFromStream(TStream& stream, TColor& color, TRVBackground* background, TRVLayoutInfo* layout);
    // Inserts before item index (cut to ItemCount). allowReplaceStyles: style records replace the style
    // sheet's collections (loading); otherwise they are merged and the items renumbered.
    bool InsertRVFFromStream(TStream& stream, int index, TColor& color, TRVBackground* background,
                             TRVLayoutInfo* layout, bool allowReplaceStyles);
    // Appends; paraNo -1 continues the last paragraph, another number starts one of that style.
    bool AppendRVFFromStream(TStream& stream, int paraNo, TColor& color, TRVBackground* background);
    // The one reader behind the entry points above (RVFReadState.h tells the request). Exceptions of
    // the system's family end the read with false (their message in request.ErrorMessage and
    // RVFReadError); others (memory exhaustion, faults of the program) pass to the caller.
    bool ReadRVFStream(TStream& stream, TRVFReadRequest& request);
    // The message of the error that ended this document's last failed read (empty when none).
    const String& RVFReadError() const { return FRVFReadError; }
    // A block of WriteNestedRVF: a 32-bit count, then that many bytes loaded as RVF; the layout block
    // it carries sets the aborted-paragraph states.
    bool ReadNestedRVF(TStream& stream);
    // The grid positions of the tables read from RVF in the tree's current read, counted at the absolute
    // root: Start begins a new count (an outermost read), Count adds to it and raises EReadError
    // "Stream read error" beyond kMaxTablePositions (RVTable.h), before anything is built.
    void StartRVFTablePositions();
    void CountRVFTablePositions(int64_t positions);

    // RTF (richtext/formats/RVRTFProps.cpp) ------------------------------------------------------------------
    // Appends RTF through the root's RTF import options (rtf_ec_Assertion when there are none); LoadRTF
    // reads linked pictures beneath the file's folder. Text items read are joined with their neighbours.
    TRVRTFErrorCode LoadRTF(StringView fileName);
    TRVRTFErrorCode LoadRTFFromStream(TStream& stream);

    // RTF writing (richtext/formats/RVRTFWriter.cpp) ----------------------------------------------------------
    // Writes the whole document (or the selection) as one RTF file into the file's folder. Raises the
    // stream's errors.
    bool SaveRTF(StringView fileName, bool selectionOnly, TColor color, TRVBackground* background);
    // level: the table nesting level (0 for a document itself). An outermost call (level 0 and
    // completeDocument) builds the tables (tables may be none) and writes the header and the closing
    // brace; a nested call writes only the paragraphs with the caller's tables. header and footer
    // (outermost calls only) may be none. Nothing for an empty document. Raises the stream's errors.
    bool SaveRTFToStream(TStream& stream, StringView path, bool selectionOnly, int level, TColor color,
                         TRVBackground* background, TRVRTFTables* tables, bool completeDocument,
                         TCustomRVData* header, TCustomRVData* footer);
    // Colours and list-override counts of the style sheet (topLevel: the lists are emptied and the
    // fixed colours entered first) and of every non-text item.
    void MakeRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, bool topLevel);
    // The list table and list-override table; turns the override counts into first override numbers.
    void SaveRTFListTable97(TStream& stream, TRVRTFTables& tables, TCustomRVData* header, TCustomRVData* footer);
    // Extra RTF code of the host at the given place; none by default.
    virtual AnsiString GetExtraRTFCode(TRVRTFSaveArea area, const void* obj, int index1, int index2,
                                       bool inStyleSheet) const;
    // The target and extra field switches of hyperlink id (item itemNo of rvData): by default the
    // item's string tag and its hint attribute; a document inside another asks its absolute root. An
    // empty target and extras write the link's text without a link.
    virtual void WriteHyperlink(int id, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, String& target,
                                String& extras);

    // HTML writing (richtext/formats/RVHTMLWriter*.cpp, RVHTMLPictures.cpp) ---------------------------------
    // The page without CSS (font tags relative to text style 0) and with CSS (classes or style
    // attributes; XHTML under rvsoXHTML). The file forms write pictures into the page's folder and
    // answer False when the file cannot be written; the stream forms answer False without a style sheet
    // or when writing fails (what was written stays). path: the folder for picture files ("" or ending
    // in "/"); imgSaveNo: the running number of picture files; bullets: pictures already written for
    // image-list images (none: the call keeps its own).
    bool SaveHTML(StringView fileName, StringView title, StringView imagesPrefix, TRVSaveOptions options, TColor color,
                  int& imgSaveNo, int leftMargin, int topMargin, int rightMargin, int bottomMargin,
                  const TRVBackground* background);
    virtual bool SaveHTMLToStream(TStream& stream, StringView path, StringView title, StringView imagesPrefix,
                                  TRVSaveOptions options, TColor color, int& imgSaveNo, int leftMargin, int topMargin,
                                  int rightMargin, int bottomMargin, const TRVBackground* background,
                                  TRVHTMLBullets* bullets);
    bool SaveHTMLEx(StringView fileName, StringView title, StringView imagesPrefix, StringView extraStyles,
                    StringView externalCSS, StringView cpPrefix, TRVSaveOptions options, TColor color,
                    TColor& currentFileColor, int& imgSaveNo, int leftMargin, int topMargin, int rightMargin,
                    int bottomMargin, const TRVBackground* background);
    virtual bool SaveHTMLToStreamEx(TStream& stream, StringView path, StringView title, StringView imagesPrefix,
                                    StringView extraStyles, StringView externalCSS, StringView cpPrefix,
                                    TRVSaveOptions options, TColor color, TColor& currentFileColor, int& imgSaveNo,
                                    int leftMargin, int topMargin, int rightMargin, int bottomMargin,
                                    const TRVBackground* background, TRVHTMLBullets* bullets);
    // Host hooks of HTML writing, forwarded to the absolute root (whose events answer them); the
    // defaults: no extra code, no paragraph code, DoDefault left True.
    virtual String GetExtraHTMLCode(TRVHTMLSaveArea area, bool cssVersion);
    virtual String GetParaHTMLCode(TCustomRVData* rvData, int itemNo, bool paraStart, bool cssVersion);
    virtual void HTMLSaveImage(TCustomRVData* rvData, int itemNo, StringView path, TColor backgroundColor,
                               String& location, bool& doDefault);
    virtual void SaveImage2(const TGraphic& graphic, TRVSaveFormat saveFormat, StringView path,
                            StringView imagePrefix, int& imgSaveNo, String& location, bool& doDefault);
    // A picture of the document could not be written in saveFormat (it cannot be drawn or converted
    // here) and was left out of the output; forwarded to the absolute root, which tells its host.
    virtual void PictureNotSaved(const TGraphic& graphic, TRVSaveFormat saveFormat);
    // Picture files beside a page. GetNextFileName advances imgSaveNo to the first name that is free
    // (or, with overrideFiles, an existing file with write permission); a prefix starting with "/" is
    // absolute, others are relative to path. Raises ERaveDoveError when the counter would overflow.
    virtual String GetNextFileName(StringView imagesPrefix, StringView path, StringView ext, int& imgSaveNo,
                                   bool overrideFiles);
    // Writes the picture as a new file (JPEG for HTML, its bytes kept for a JPEG picture; a bitmap for
    // other formats) and answers the location the markup refers to (the prefix's folder and the file
    // name); empty when the picture cannot be converted here (PictureNotSaved tells the host). Files are
    // created without following
    // links and never over a file that appeared meanwhile. Raises the file's errors.
    String SavePicture(TRVSaveFormat saveFormat, StringView imgSavePrefix, StringView path, int& imgSaveNo,
                       bool overrideFiles, TColor currentFileColor, const TGraphic& graphic);
    // SavePicture unless the host's SaveImage2 answers.
    virtual String DoSavePicture(TRVSaveFormat saveFormat, StringView imgSavePrefix, StringView path, int& imgSaveNo,
                                 bool overrideFiles, TColor currentFileColor, const TGraphic& graphic);
    String SaveBackgroundToHTML(const TBitmap& bitmap, TColor color, StringView path, StringView imagesPrefix,
                                int& imgSaveNo, TRVSaveOptions options);

    // Adding items ---------------------------------------------------------------------------------------
    // Appends item with its raw text, applying the paragraph rules.
    void AddItemR(TRVRawByteString text, std::unique_ptr<TCustomRVItemInfo> item);
    // Appends without touching the paragraph flags.
    void AddItemAsIsR(TRVRawByteString text, std::unique_ptr<TCustomRVItemInfo> item);
    // Takes UTF-16 text, converts it to the item's form, appends, and enters a sequence field into the
    // sequence list.
    void AddItem(StringView text, std::unique_ptr<TCustomRVItemInfo> item);
    // Text items. paraNo -1 continues the last paragraph; a negative styleNo (AddNLATag, AddNLWTagRaw and
    // the forms built on them) stands for the paragraph's default text style (rvsDefStyle).
    void AddNLRTag(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag);
    void AddNLR(TRVRawByteString text, int styleNo, int paraNo);
    // As AddNLRTag but tab characters stay.
    void AddNLRTagKeepTabs(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag);
    void AddNLATag(AnsiString text, int styleNo, int paraNo, TRVTag tag);
    void AddNLWTagRaw(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag);
    void AddNLWTag(StringView text, int styleNo, int paraNo, TRVTag tag);
    void AddNLTag(StringView text, int styleNo, int paraNo, TRVTag tag) { AddNLWTag(text, styleNo, paraNo, std::move(tag)); }
    void AddNL(StringView text, int styleNo, int paraNo) { AddNLWTag(text, styleNo, paraNo, TRVTag()); }
    // The text of a format string and its arguments (the system's Format), added as AddNLTag with no tag.
    // Raises Format's EConvertError for a bad specifier or argument; nothing is added then.
    void AddFmt(StringView formatStr, std::span<const FormatArg> args, int styleNo, int paraNo);
    void AddFmt(StringView formatStr, std::initializer_list<FormatArg> args, int styleNo, int paraNo) {
        AddFmt(formatStr, std::span<const FormatArg>(args.begin(), args.size()), styleNo, paraNo);
    }
    // Items that are not text; name is the item's 8-bit text. paraNo -1 continues the last paragraph.
    // A tab in text style textStyleNo (rvsDefStyle: the paragraph's default text style).
    void AddTab(int textStyleNo, int paraNo);
    // A horizontal line on a paragraph of its own (paragraph style 0); AddBreak/AddBreakTag: one pixel,
    // rvbsLine, clNone.
    void AddBreakExTag(uint8_t width, TRVBreakStyle style, TColor color, TRVTag tag);
    void AddBreakEx(uint8_t width, TRVBreakStyle style, TColor color) { AddBreakExTag(width, style, color, TRVTag()); }
    void AddBreakTag(TRVTag tag) { AddBreakExTag(1, TRVBreakStyle::rvbsLine, clNone, std::move(tag)); }
    void AddBreak() { AddBreakTag(TRVTag()); }
    // Image imageIndex of imageList (not owned); a hotspot shows hotImageIndex under the mouse.
    void AddBulletExTag(TRVRawByteString name, int imageIndex, TCustomImageList* imageList, int paraNo, TRVTag tag);
    void AddBulletEx(TRVRawByteString name, int imageIndex, TCustomImageList* imageList, int paraNo);
    void AddHotspotExTag(TRVRawByteString name, int imageIndex, int hotImageIndex, TCustomImageList* imageList,
                         int paraNo, TRVTag tag);
    void AddHotspotEx(TRVRawByteString name, int imageIndex, int hotImageIndex, TCustomImageList* imageList,
                      int paraNo);
    // A picture / hypertext picture; the item owns graphic from then on.
    void AddPictureExTag(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo, TRVVAlign vAlign,
                         TRVTag tag);
    void AddPictureEx(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo, TRVVAlign vAlign);
    void AddHotPictureTag(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo, TRVVAlign vAlign,
                          TRVTag tag);
    void AddHotPicture(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo, TRVVAlign vAlign);
    // A control; the item owns it from then on, and its parent window becomes GetParentControl.
    void AddControlExTag(TRVRawByteString name, std::unique_ptr<TControl> control, int paraNo, TRVVAlign vAlign,
                         TRVTag tag);
    void AddControlEx(TRVRawByteString name, std::unique_ptr<TControl> control, int paraNo, TRVVAlign vAlign);
    // Each tab of text in the form of styleNo's text (unicode: UTF-16LE) replaced by the style sheet's
    // SpacesInTab spaces (8 without a style sheet; removed for 0).
    void ReplaceTabs(TRVRawByteString& text, int styleNo, bool unicode) const;
    // A pending checkpoint for the next added item; answers its number. When one is pending already
    // nothing changes and its number is answered.
    int AddNamedCheckpointExTag(StringView name, bool raiseEvent, TRVTag tag);
    // False: added items that would start a paragraph start a new line of the last one instead.
    void SetAddParagraphMode(bool allowNewPara) { FAllowNewPara = allowNewPara; }

    // Plain text (CRVDataPlainText.cpp) ---------------------------------------------------------------------
    // 8-bit text: lines become paragraphs (the first in firstParaNo, -1 continuing the last paragraph;
    // the others in otherParaNo), form feeds page breaks where allowed, tabs tab items when the style
    // sheet's SpacesInTab is 0 or less. NLR takes text already in the style's form, NLA converts it for a
    // Unicode style; the block form makes one paragraph of lines. False on a failure (items added
    // before stay).
    bool AddTextNLR(std::string_view text, int styleNo, int firstParaNo, int otherParaNo, const TRVTag& tag);
    bool AddTextNLA(std::string_view text, int styleNo, int firstParaNo, int otherParaNo, const TRVTag& tag);
    bool AddTextBlockNLA(std::string_view text, int styleNo, int paraNo, const TRVTag& tag);
    // The rest of the stream as 8-bit text (bytes 0 as "?"); nothing left adds nothing.
    bool LoadTextFromStream(TStream& stream, int styleNo, int paraNo, bool asSingleParagraph);
    bool LoadText(StringView fileName, int styleNo, int paraNo, bool asSingleParagraph);
    // UTF-16LE bytes (a byte-order mark is skipped; a swapped mark reads the text big-endian); also
    // vertical tab and U+2028 start a line in the paragraph, U+2029 a paragraph. Nothing after the
    // mark adds one empty item unless firstParaNo is -1. Raises ERaveDoveError "Can't perform Unicode
    // operation" for an odd byte count. Items get no tag.
    void AddTextNLWRaw(std::string_view text, int styleNo, int firstParaNo, int otherParaNo, bool asSingleParagraph);
    void AddTextNLW(StringView text, int styleNo, int firstParaNo, int otherParaNo, bool asSingleParagraph);
    void AddTextNL(StringView text, int styleNo, int firstParaNo, int otherParaNo, const TRVTag& tag);
    // The rest of the stream as UTF-16LE; false for an odd byte count or a failure.
    bool LoadTextFromStreamW(TStream& stream, int styleNo, int paraNo, bool asSingleParagraph);
    // Raises when the file cannot be opened.
    bool LoadTextW(StringView fileName, int styleNo, int paraNo, bool asSingleParagraph);
    // The document (or its selection) as plain text: CR LF before each item that starts a line, the
    // items' texts (the host's SaveItemToFile may give them), and for a root document the endnote texts
    // after a line of lineWidth / 3 "-". UTF-16LE when unicode, with FF FE first when
    // unicodeWriteSignature. path: the folder items and the host may write files into. False on a
    // failure (bytes written before stay).
    bool SaveTextToStream(StringView path, TStream& stream, int lineWidth, bool selectionOnly, bool textOnly,
                          bool unicode, bool unicodeWriteSignature);
    // Creates or truncates the file; a byte-order mark exactly when unicode.
    bool SaveText(StringView fileName, int lineWidth, bool unicode);
    // The host's text of item itemNo of rvData in a save format (true: text holds it, in the output
    // form); forwarded to the absolute root, false there.
    virtual bool SaveItemToFile(StringView path, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat,
                                bool unicode, TRVRawByteString& text);
    // The host's text of a control in a save format; forwarded to the absolute root, empty there.
    String SaveComponentToFile(StringView path, TControl* control, TRVSaveFormat saveFormat) override;
    // A control stored in RVF by name only (the caller owns it); forwarded to the root, none there.
    std::unique_ptr<TControl> RVFControlNeeded(StringView name, const TRVTag& itemTag) override;

    // Deleting items -------------------------------------------------------------------------------------
    // Frees item itemNo (reporting it first); the slot stays empty.
    void FreeItem(int itemNo, bool clearing);
    // Deletes from the first checkpoint named cpName up to the next checkpoint with a name, or the end.
    void DeleteSection(StringView cpName);
    TRVFSaveScope GetRVFSaveScope(bool selectionOnly) const;

    // Checkpoints ----------------------------------------------------------------------------------------
    void SetCP(TCustomRVItemInfo& item, TRVCPInfo*& prevCP, std::unique_ptr<TRVCPInfo>& cp);
    void SetCheckpointInfo(int itemNo, TRVTag tag, StringView name, bool raiseEvent);
    // Raises "Checkpoint already exists" when the item has one.
    void InsertCheckpoint(int itemNo, TRVTag tag, StringView name, bool raiseEvent);
    void UpdateCPPos(TRVCPInfo* cp, int itemNo);
    // For an editor's undo: the checkpoint of item itemNo (if any) leaves the chain and the count but stays
    // with the item, or joins them again at the item's place.
    void DetachItemCheckpoint(int itemNo);
    void AttachItemCheckpoint(int itemNo);
    bool RemoveCheckpoint(int itemNo);
    void FreeCheckpoint(std::unique_ptr<TRVCPInfo>& cp, bool adjustLinks, bool decCPCount);
    void UnlinkCheckpoint(TRVCPInfo* cp, bool decCPCount);
    TRVCPInfo* GetFirstCheckpoint() const;
    TRVCPInfo* GetLastCheckpoint() const;
    TRVCPInfo* GetNextCheckpoint(const TRVCPInfo* cp) const;
    TRVCPInfo* GetPrevCheckpoint(const TRVCPInfo* cp) const;
    // Raises "Invalid checkpoint index - %d" outside 0..CPCount-1.
    TRVCPInfo* GetCheckpointByNo(int no) const;
    int GetCheckpointNo(const TRVCPInfo* cp) const;
    int GetCheckpointItemNo(const TRVCPInfo* cp) const;
    void GetCheckpointInfo(const TRVCPInfo* cp, TRVTag& tag, String& name, bool& raiseEvent) const;
    TRVCPInfo* GetItemCheckpoint(int itemNo) const;
    TRVCPInfo* FindCheckpointByName(StringView name) const;
    TRVCPInfo* FindCheckpointByTag(const TRVTag& tag) const;
    TRVCPInfo* FindCPBeforeItem(int itemNo);
    void RenumberCheckpoints();
    TRVCPInfo* FirstCP() const { return FFirstCP; }
    TRVCPInfo* LastCP() const { return FLastCP; }
    TRVCPInfo* NotAddedCP() const { return FNotAddedCP.get(); }
    // Takes the pending checkpoint out of the document (CPCount counts it no more); none when none.
    std::unique_ptr<TRVCPInfo> TakeNotAddedCP();
    // Makes cp the pending checkpoint (CPCount counts it). Requires: no checkpoint is pending.
    void SetNotAddedCP(std::unique_ptr<TRVCPInfo> cp);
    // Links cp (not counted yet) into the chain after prevCP as item's checkpoint and counts it; prevCP
    // becomes cp.
    void LinkCheckpoint(TCustomRVItemInfo& item, TRVCPInfo*& prevCP, std::unique_ptr<TRVCPInfo> cp);

    // Reading sub-documents (RVFReadState.h): the levels of sub-documents being read below this
    // document, counted at the absolute root.
    int SubDocumentReadDepth() const { return FSubDocumentReadDepth; }
    void SetSubDocumentReadDepth(int depth) { FSubDocumentReadDepth = depth; }

    // The document tree --------------------------------------------------------------------------------
    using TRVEnumItemsProc = std::function<void(TCustomRVData& rvData, int itemNo, bool& continueWalk)>;
    // Each item in order, then its sub-documents; answers whether the walk ran to the end.
    bool EnumItems(const TRVEnumItemsProc& proc);
    using TRVItemPredicate = std::function<bool(const TCustomRVItemInfo& item)>;
    // The nearest item at or before itemNo in document order (sub-documents and parents included) that
    // the predicate accepts, or none.
    TCustomRVItemInfo* FindPreviousItem(int itemNo, const TRVItemPredicate& isKind);
    TCustomRVItemInfo* FindPreviousMarker(int itemNo);
    TCustomRVItemInfo* FindPreviousSeq(int itemNo);
    int FindItemOrContainer(int startItemNo, const TCustomRVItemInfo* item);
    // Below 0, 0 or above 0 as position 1 lies before, at or after position 2. Raises "Error when
    // comparing positions in the document" when they have no common document.
    static int ComparePositions(TCustomRVData* rvData1, int itemNo1, TCustomRVData* rvData2, int itemNo2);

    // Style usage ----------------------------------------------------------------------------------------
    void DeleteMarkedStyles(TRVDeleteUnusedStylesData& data);
    void DeleteUnusedStyles(bool textStyles, bool paraStyles, bool listStyles);

    // Transfer, normalisation, numbered lists ----------------------------------------------------------
    // Moves every item of victim to the end of this document. Raises the tags mismatch error first.
    void DrainFrom(TCustomRVData* victim);
    // Whether DrainFrom(victim), with last the last item of this document by then, first adds an empty
    // text item: a list marker (last) is not left alone in its paragraph before victim's first paragraph.
    static bool DrainCompletesMarker(const TCustomRVItemInfo* last, const TCustomRVData& victim);
    void AppendFrom(TCustomRVData& source);
    void Inserting(TCustomRVData* rvData, bool safe);
    bool CanConcateItems(int itemNo, const TCustomRVItemInfo* item1, bool force, const TCustomRVItemInfo* item2) const;
    // Joins item itemNo + 1 into item itemNo.
    void ConcateItems(int itemNo);
    void MassSimpleConcate(int firstItemNo, int lastItemNo);
    void MassSimpleConcateAll() { MassSimpleConcate(0, ItemCount() - 1); }
    void NormaliseSubDocuments(int itemNo);
    void AddSeqInList(int itemNo) override;
    void DeleteSeqFromList(TCustomRVItemInfo* item, bool clearing) override;
    void AddMarkerInList(int itemNo) override;
    void DeleteMarkerFromList(TCustomRVItemInfo* item, bool clearing) override;
    // Takes item, which leaves this document for another, out of the document tree's numbered lists,
    // and with it the items of its tables' cells (LeavingDocument); clearing: no renumbering.
    void TakeOutOfLists(TCustomRVItemInfo* item, bool clearing);
    TCustomRVData& SubDocumentParent() override { return *this; }
    void RecalcMarker(int itemNo, bool allowCreateList);
    // Deletes the list marker that starts the paragraph of itemNo, if any.
    void RemoveListMarker(int itemNo);
    // Puts a list marker at the start of the paragraph of itemNo (a marker there only takes the new
    // values), or, for itemNo outside the document, appends one (paraNo, or the last item's paragraph
    // style for a negative one). Answers the marker's index; -1 for a paragraph that starts with a
    // full-width item (a table, a break).
    int SetListMarkerInfo(int itemNo, int listNo, int listLevel, int startFrom, int paraNo, bool useStartFrom);
    // The marker that starts the paragraph of itemNo: its list, level, StartFrom and Reset, and its index;
    // -1 (values unchanged) when the paragraph has none.
    int GetListMarkerInfo(int itemNo, int& listNo, int& listLevel, int& startFrom, bool& useStartFrom) const;
    // The last index from startIndex on of the tree's sequence list whose field's SeqName is one of names
    // (compared without case); -1 when none, or without a list.
    int FindLastSeqInNames(int startIndex, std::span<const String> names);
    // The last index from startIndex on of the tree's marker list whose marker's ListNo is one of listNos;
    // -1 when none, or without a list.
    int FindLastMarkerInLists(int startIndex, std::span<const int> listNos);

    // Item access ----------------------------------------------------------------------------------------
    TCustomRVItemInfo* GetItem(int itemNo) const { return FItems->Items(itemNo); }
    int GetItemNo(const TCustomRVItemInfo* item) const { return FItems->IndexOfObject(item); }
    // The first item that holds control (itself or in its sub-documents), -1 when none.
    int FindControlItemNo(const TControl* control) const {
        for (int i = 0; i < ItemCount(); ++i)
            if (GetItem(i)->OwnsControl(control)) return i;
        return -1;
    }
    int GetItemStyle(int itemNo) const { return GetActualStyle(*GetItem(itemNo)); }
    int GetActualStyle(const TCustomRVItemInfo& item) const { return GetActualStyle2(item.StyleNo, item.ParaNo); }
    int GetActualStyle2(int styleNo, int paraNo) const;
    int GetItemPara(int itemNo) const { return GetItem(itemNo)->ParaNo; }
    TRVItemOptions GetItemOptions(int itemNo) const { return GetItem(itemNo)->ItemOptions; }
    const TRVTag& GetItemTag(int itemNo) const { return GetItem(itemNo)->Tag; }
    void SetItemTag(int itemNo, TRVTag tag);
    bool IsParaStart(int itemNo) const;
    bool IsFromNewLine(int itemNo) const;
    bool GetPageBreakBefore(int itemNo) const;
    void SetPageBreakBefore(int itemNo, bool value);
    void SetGrouped(int itemNo, bool value);
    int GetOffsBeforeItem(int itemNo) const;
    int GetOffsAfterItem(int itemNo) const;
    int ItemLength(int itemNo) const;
    const TRVRawByteString& GetItemTextR(int itemNo) const { return GetItem(itemNo)->ItemText; }
    void SetItemTextR(int itemNo, TRVRawByteString text);
    AnsiString GetItemTextA(int itemNo) const;
    void SetItemTextA(int itemNo, std::string_view text);
    String GetItemTextW(int itemNo) const;
    String GetItemText(int itemNo) const { return GetItemTextW(itemNo); }
    void SetItemTextW(int itemNo, StringView text);
    void SetItemText(int itemNo, StringView text) { SetItemTextW(itemNo, text); }
    TRVRawByteString GetTextInItemFormatA(int itemNo, std::string_view text) const;
    TRVRawByteString GetTextInItemFormatW(int itemNo, StringView text) const;
    int GetItemCodePage(int itemNo) const { return GetItemCodePage2(*GetItem(itemNo)); }
    int GetItemCodePage2(const TCustomRVItemInfo& item) const { return GetStyleCodePage(GetActualStyle(item)); }
    int GetStyleCodePage(int styleNo) const override;
    uint32_t GetStyleLocale(int styleNo) const;
    int GetDefaultCodePage() const override;
    TRVBiDiMode GetItemBiDiMode(int itemNo) const;
    TRVBiDiMode GetParaBiDiMode(int paraNo) const;
    bool IsDelimiterA(char ch, int codePage) const;
    bool IsDelimiterW(char16_t ch) const;
    bool IsDelimiterAt(std::string_view text, int index, int codePage, TRVItemOptions itemOptions) const;
    int GetNextCharPos(std::string_view text, int itemNo, int offset) const;
    int GetPrevCharPos(std::string_view text, int itemNo, int offset) const;
    int FindParaStart(int itemNo) const;
    int FindLineStart(int itemNo) const;
    void ExpandToPara(int startItemNo, int endItemNo, int& paraStart, int& paraEnd) const;
    void ExpandToParaSection(int startItemNo, int endItemNo, int& paraStart, int& paraEnd) const;
    void AdjustInItemsRange(int& itemNo) const;
    void SetParagraphStyleToAll(int paraNo);
    void UnifyParaNo(int itemNo);
    void Beep();
    // Text items only: the text as a string and the tag.
    void GetTextInfo(int itemNo, String& text, TRVTag& tag) const;
    // The properties of one kind of item. Each raises ERaveDoveError "Can't get or set this kind of
    // information for this item" (the item unchanged) for an item of another kind; hotspots count as
    // bullets, hypertext pictures as pictures.
    void GetBreakInfo(int itemNo, uint8_t& width, TRVBreakStyle& style, TColor& color, TRVTag& tag) const;
    void SetBreakInfo(int itemNo, uint8_t width, TRVBreakStyle style, TColor color, TRVTag tag);
    void GetBulletInfo(int itemNo, TRVRawByteString& name, int& imageIndex, TCustomImageList*& imageList,
                       TRVTag& tag) const;
    // Changes the image index, tag and name (the image list stays).
    void SetBulletInfo(int itemNo, TRVRawByteString name, int imageIndex, TCustomImageList* imageList, TRVTag tag);
    void GetHotspotInfo(int itemNo, TRVRawByteString& name, int& imageIndex, int& hotImageIndex,
                        TCustomImageList*& imageList, TRVTag& tag) const;
    // Changes both image indexes, tag and name (the image list stays).
    void SetHotspotInfo(int itemNo, TRVRawByteString name, int imageIndex, int hotImageIndex,
                        TCustomImageList* imageList, TRVTag tag);
    // graphic: the item's picture (owned by the item).
    void GetPictureInfo(int itemNo, TRVRawByteString& name, TGraphic*& graphic, TRVVAlign& vAlign, TRVTag& tag) const;
    // graphic none or the item's own picture object keeps the item's picture (nothing is freed);
    // another replaces (and frees) it and renews the item's animation. Then alignment, tag and name are set. True when the picture's width or height differs
    // from the old one's or the alignment changed (the item must be laid out again).
    bool SetPictureInfo(int itemNo, TRVRawByteString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign,
                        TRVTag tag);
    // control: the item's control (owned by the item).
    void GetControlInfo(int itemNo, TRVRawByteString& name, TControl*& control, TRVVAlign& vAlign, TRVTag& tag) const;
    // Keeps the control; true when the alignment changed.
    bool SetControlInfo(int itemNo, TRVRawByteString name, TRVVAlign vAlign, TRVTag tag);
    // Inline items other than tabs and list markers.
    TRVVAlign GetItemVAlign(int itemNo) const;
    void SetItemVAlign(int itemNo, TRVVAlign vAlign);
    bool GetItemExtraIntProperty(int itemNo, TRVExtraItemProperty prop, int& value) const;
    bool SetItemExtraIntProperty(int itemNo, TRVExtraItemProperty prop, int value);
    bool GetItemExtraStrProperty(int itemNo, TRVExtraItemStrProperty prop, String& value) const;
    bool SetItemExtraStrProperty(int itemNo, TRVExtraItemStrProperty prop, StringView value);

protected:
    // Replaces the whole item list (shared lists, Part of the cell and undo machinery).
    void AssignItemsFrom(TCustomRVData& source);
    bool ShareItemsFrom(TCustomRVData& source);

private:
    // Joins item nextNo into item itemNo and frees it; its slot stays empty.
    void JoinItems(int itemNo, int nextNo);
    void AddNLRTagImpl(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag, bool replaceTabs);
    bool AddTextNLImpl(std::string_view text, int styleNo, int firstParaNo, int otherParaNo, const TRVTag& tag,
                       bool raw, bool singlePara);
    void AddPlainTabItem(int styleNo, int paraNo);
    // Appends the plain text of item itemNo between two offsets, in the output form, to out.
    struct TRVPlainTextOut;
    void AppendItemPlainText(TRVPlainTextOut& out, int itemNo, int fromOffs, int toOffs, StringView path,
                             int lineWidth, bool textOnly, bool unicode);
    void CheckItemIndex(int itemNo) const;
    // Backward search inside this document and its sub-documents.
    TCustomRVItemInfo* FindPreviousItemHere(int itemNo, const TRVItemPredicate& isKind);

    int FFirstJumpNo = 0;
    std::unique_ptr<TRVItemList> FOwnItems;
    TRVItemList* FItems;
    bool FAllowNewPara = true;
    TRVCPInfo* FFirstCP = nullptr;
    TRVCPInfo* FLastCP = nullptr;
    std::unique_ptr<TRVCPInfo> FNotAddedCP;
    int FCPCount = 0;
    TRVFStyleMappings FStyleMappings;
    int FStyleMappingUsers = 0;
    int FSubDocumentReadDepth = 0;
    String FRVFReadError;
    int64_t FRVFTablePositions = 0;
};

// Requires: the item is a text item (StyleNo 0 or above) — else ERaveDoveError.
void CheckTextItem(const TCustomRVItemInfo& item);

} // namespace brimlow
