// Document items. An item's kind is its style number: 0 and above is text in that text style (and
// rvsDefStyle text in its paragraph's default text style), negative numbers are the other kinds. Every
// kind derives from TCustomRVItemInfo and overrides the operations that differ; the base operations
// below are listed in the order the kinds rely on them (construction and kind questions, insertion, RVF
// record, assignment, output, RVF reading, undo, style usage, sub-documents, extra properties).
//
// Item objects are compact: the rarely used hint and live-spelling marks sit in one optional block.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/Input.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/model/RVCheckpoint.h"
#include "richtext/model/RVStyleDisplay.h"
#include "richtext/model/RVStyleTypes.h"
#include "richtext/model/RVTag.h"
#include "richtext/model/RVTypes.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

class TCustomRVData;
class TRVItemHost;
struct TRVFRecordState;
struct TRVRTFTables;
class TRVColorList;
class TRVIntegerList;
class TRVStyle;
class TRVDeleteUnusedStylesData;
class TRVMultiDrawItemPart;
class TRVUndoInfo;
class TRVHTMLBullets;
class TCustomRVItemInfo;
class TCanvas;
class TRVDrawLineInfo;
struct TRVJumpInfo;
struct TRectF;
class TControl;

// Style numbers of the item kinds.
inline constexpr int32_t rvsnBreak = -1;
inline constexpr int32_t rvsnPicture = -3;
inline constexpr int32_t rvsnHotspot = -4;
inline constexpr int32_t rvsnControl = -5;
inline constexpr int32_t rvsnBullet = -6;
inline constexpr int32_t rvsnHotPicture = -10;
inline constexpr int32_t rvsnListMarker = -11;
inline constexpr int32_t rvsnTab = -12;
inline constexpr int32_t rvsnTable = -60;
inline constexpr int32_t rvsnLabel = -200;
inline constexpr int32_t rvsnSequence = -202;
inline constexpr int32_t rvsnFootnote = -203;
inline constexpr int32_t rvsnEndnote = -204;
inline constexpr int32_t rvsnNoteReference = -205;

// Questions about an item's kind (GetBoolValue).
enum class TRVItemBoolProperty : uint8_t {
    rvbpIgnorePara, rvbpFullWidth, rvbpValid, rvbpRequiresRVFLines, rvbpDrawingChangesFont, rvbpCanSaveUnicode,
    rvbpAlwaysInText, rvbpImmediateControlOwner, rvbpResizable, rvbpResizeHandlesOutside, rvbpHasSubRVData,
    rvbpClickSelect, rvbpNoHTML_P, rvbpSwitchToAssStyleNo, rvbpFloating
};
// Questions that depend on the style sheet (GetBoolValueEx).
enum class TRVItemBoolPropertyEx : uint8_t {
    rvbpDisplayActiveState, rvbpPrintToBMP, rvbpJump, rvbpAllowsFocus, rvbpHotColdJump, rvbpXORFocus,
    rvbpActualPrintSize
};

// Item properties that RVF stores as "name=value" lines.
enum class TRVExtraItemProperty : uint8_t {
    rvepUnknown, rvepVShift, rvepVShiftAbs, rvepImageWidth, rvepImageHeight, rvepTransparent,
    rvepTransparentMode, rvepTransparentColor, rvepMinHeightOnPage, rvepSpacing, rvepResizable,
    rvepDeleteProtect, rvepNoHTMLImageSize, rvepAnimationInterval, rvepVisible, rvepHidden
};
enum class TRVExtraItemStrProperty : uint8_t { rvespUnknown, rvespHint, rvespAlt, rvespImageFileName };
// Their RVF names, indexed by the enumerations (entry 0 empty).
extern const std::string_view RVFExtraItemPropNames[16];
extern const std::string_view RVFExtraItemStrPropNames[4];

// An opaque position inside an item's sub-documents (which cell, which note text). Kinds with
// sub-documents derive from it.
class TRVStoreSubRVData {
public:
    virtual ~TRVStoreSubRVData() = default;
    virtual std::unique_ptr<TRVStoreSubRVData> Duplicate() const { return nullptr; }
    // Below 0, 0 or above 0 as this position lies before, at or after `other`.
    virtual int Compare(const TRVStoreSubRVData& other) const { (void)other; return 0; }
};

// A class reference of an item kind: its name and its constructor.
struct TRVItemClass {
    const char* ClassName;
    std::unique_ptr<TCustomRVItemInfo> (*Create)(TRVItemHost* rvData);
};
template <typename T>
const TRVItemClass& RVItemClassOf(const char* name) {
    static const TRVItemClass cls{name, [](TRVItemHost* rvData) -> std::unique_ptr<TCustomRVItemInfo> {
                                      return std::make_unique<T>(rvData);
                                  }};
    return cls;
}
// Declares the class reference of an item class inside its body.
#define BRIMLOW_RV_ITEM_CLASS(T) \
    const TRVItemClass& ItemClass() const override { return RVItemClassOf<T>(#T); }

// One live-spelling mark: a misspelled word at 1-based StartOffs, Length characters long.
struct TRVWordPainter {
    int StartOffs;
    int Length;
};

class TCustomRVItemInfo {
public:
    // The virtual constructor of every kind: all fields zero or empty, DrawItemNo -1. rvData is the
    // document the item is made for, or none.
    explicit TCustomRVItemInfo(TRVItemHost* rvData);
    virtual ~TCustomRVItemInfo();
    TCustomRVItemInfo(const TCustomRVItemInfo&) = delete;
    TCustomRVItemInfo& operator=(const TCustomRVItemInfo&) = delete;

    // Fields ------------------------------------------------------------------------------------------------
    TRVRawByteString ItemText; // raw text (Unicode: UTF-16LE bytes) or a kind's name
    int32_t StyleNo = 0;
    int32_t ParaNo = 0;
    TRVItemOptions ItemOptions;
    TRVItemStates ItemState;
    int32_t JumpID = 0;
    int32_t DrawItemNo = -1;
    std::unique_ptr<TRVCPInfo> Checkpoint; // released and freed by the document
    TRVTag Tag;

    const String& Hint() const;
    void SetHint(StringView hint);

    // Class reference ------------------------------------------------------------------------------------
    virtual const TRVItemClass& ItemClass() const = 0;

    // Virtual operations -------------------------------------------------------------------------------
    virtual int GetAssociatedTextStyleNo() const { return -1; }
    virtual void SetAssociatedTextStyleNo(int value) { (void)value; }
    virtual bool GetBoolValue(TRVItemBoolProperty prop) const;
    virtual bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const;
    virtual int GetImageWidth(const TRVStyle* rvStyle) const { (void)rvStyle; return 0; }
    virtual int GetImageHeight(const TRVStyle* rvStyle) const { (void)rvStyle; return 0; }
    virtual int GetBorderWidth() const { return 0; }
    virtual int GetBorderHeight() const { return 0; }
    // Before the item enters rvData's list (may change the text) and after it has entered at itemNo.
    virtual void Inserting(TRVItemHost* rvData, TRVRawByteString& text, bool safe);
    virtual void Inserted(TRVItemHost* rvData, int itemNo);

    // The item-specific fields after the common fields of the RVF header line.
    virtual AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const;
    virtual int GetRVFExtraLineCount() const;
    virtual void SaveRVFExtraLines(TStream& stream) const;
    // Copies StyleNo (only from the very same class), ParaNo, ItemOptions and the hint.
    virtual void Assign(const TCustomRVItemInfo& source);
    virtual void TransferProperties(TCustomRVItemInfo& source, TRVItemHost* rvData);
    // Plain text of a non-text item.
    virtual AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text,
                              StringView path, bool textOnly, bool unicode);
    // Writes the plain text of the item's own partial selection (items that hold sub-documents; the base
    // writes nothing).
    virtual void SaveTextSelection(TStream& stream, TRVItemHost* rvData, int lineWidth, StringView path, bool textOnly,
                                   bool unicode) {
        (void)stream, (void)rvData, (void)lineWidth, (void)path, (void)textOnly, (void)unicode;
    }
    // Reads the rest of the header line; `p` is the unread part of the line (RVFReadState.h tells the
    // record state). False fails the read.
    virtual bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state);
    // Data line state.LineNo of the item's record (the base treats it as an extra-property line).
    // False fails the read.
    virtual bool ReadRVFLine(std::string_view s, TRVFRecordState& state);
    // Writes the item's whole RVF record (the base and text items write nothing).
    virtual void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo,
                         const TRVRawByteString& name, TRVMultiDrawItemPart* part, bool forceSameAsPrev);
    // Writes the record of the item's own partial selection (items that hold sub-documents; the base
    // writes nothing).
    virtual void SaveRVFSelection(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo) {
        (void)stream, (void)rvData, (void)itemNo, (void)paraNo;
    }
    // RTF (richtext/formats/RVRTFWriter.cpp): the colours and list overrides the item's RTF refers to,
    // and the item's RTF (level: the table nesting level). Nothing by default.
    virtual void FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, TCustomRVData& rvData) {
        (void)colorList; (void)listOverrideCountList; (void)rvData;
    }
    virtual void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                         TRVRTFTables& tables) {
        (void)stream; (void)path; (void)rvData; (void)itemNo; (void)level; (void)tables;
    }
    // HTML (richtext/formats/RVHTMLItems.cpp): the item's whole markup; text is its raw text; pictures go
    // into files beside the page (imgSavePrefix, imgSaveNo, path), drawn over currentFileColor; bullets
    // shares image-list pictures written already (may be none). Nothing by default.
    virtual void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                            StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                            TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) {
        (void)stream; (void)rvData; (void)itemNo; (void)text; (void)path; (void)imgSavePrefix; (void)imgSaveNo;
        (void)currentFileColor; (void)saveOptions; (void)useCSS; (void)bullets;
    }
    virtual void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem);
    virtual void MovingFromUndoList(int itemNo, TRVItemHost& rvData) { (void)itemNo; (void)rvData; }
    // The item leaves its document for another one: the items of its sub-documents that share the
    // document's numbered lists (a table's cells) leave those lists, to join the lists of the document
    // it is inserted into next. Nothing by default.
    virtual void LeavingDocument(bool clearing) { (void)clearing; }
    virtual void BeforeLoading(TRVLoadFormat fileFormat) { (void)fileFormat; }
    virtual void AfterLoading(TRVLoadFormat fileFormat) { (void)fileFormat; }
    // Fires the hypertext jump of hypertext kinds.
    virtual void Execute(TRVItemHost& rvData) { (void)rvData; }
    // The mouse cursor over the item as a link: the style sheet's JumpCursor (crJump without a sheet).
    virtual TCursor GetHypertextCursor(const TRVStyle* rvStyle) const;
    // Marks ParaNo used / renumbers it after unused styles were deleted.
    virtual void MarkStylesInUse(TRVDeleteUnusedStylesData& data);
    virtual void UpdateStyles(TRVDeleteUnusedStylesData& data);
    // The first, last, next or previous sub-document; storeState tells which one (the caller owns it).
    virtual TCustomRVData* GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& storeState, TRVSubRVDataPos position);
    virtual bool SetExtraIntProperty(TRVExtraItemProperty prop, int value);
    virtual bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const;
    virtual bool SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value);
    virtual bool GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const;
    virtual bool SetExtraCustomProperty(std::string_view propName, StringView value);
    virtual void UpdateAnimator(TRVItemHost* rvData) { (void)rvData; }

    // Display: what the control that formats and paints the document asks of each kind ----------------
    // The narrowest width the item can take: 20 pixels (scaled to the device with sad).
    virtual int GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData* rvData) const;
    // Told the document width while the document is formatted: a kind sets its display item's size
    // (dli.Width, dli.Height, preset to Width and Height of inline kinds) and how far it reaches below
    // the baseline (desc); hShift moves it to the right. The base: hShift 0, desc 1.
    virtual void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas,
                                  TCustomRVData& rvData, const TRVScreenAndDevice* sad, double& hShift, double& desc,
                                  bool noCaching, bool reformatting, bool useFormatCanvas);
    // Full-width kinds draw themselves between left and right, their display item's top at top.
    virtual void PaintFullWidth(double left, double right, double top, TCanvas& canvas, TRVTextDrawState state,
                                TRVStyle& style, const TRectF& clipRect, const TRVDrawLineInfo& dli, double extraX,
                                double extraY) const;
    // Inline kinds draw themselves with the top left corner of their box at (x, y).
    virtual void Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                       const TRVDrawLineInfo& dli) const;
    // Kinds with sub-documents add the hypertext targets of those (left, top: the item's position).
    virtual void BuildJumps(double left, double top, int& startJumpNo, std::vector<TRVJumpInfo>& jumps);
    // The mouse over, pressed on or released on the item (x, y relative to the item); true when the
    // kind handled it. The base shows the item's hint when the option rvoShowItemHints is set.
    virtual bool MouseMove(TShiftState shift, double x, double y, int itemNo, TCustomRVData& rvData);
    virtual bool MouseDown(TMouseButton button, TShiftState shift, double x, double y, int itemNo,
                           TCustomRVData& rvData);
    virtual bool MouseUp(TMouseButton button, TShiftState shift, double x, double y, int itemNo,
                         TCustomRVData& rvData);

    // A selection inside the item (selected cells of a table): dropped, asked for, whether it may be
    // deleted, deleted. The base has none.
    virtual void DeselectPartial() {}
    virtual bool PartiallySelected() const { return false; }
    virtual bool CanDeletePartiallySelected() { return false; }
    virtual void DeletePartiallySelected() {}
    // The sub-document chosen in the item: chosen from a stored position, given up; the coordinates of
    // the sub-documents must be computed again.
    virtual void ChooseSubRVData(const TRVStoreSubRVData& storeState) { (void)storeState; }
    virtual void CleanUpChosen() {}
    virtual void ResetSubCoords() {}
    // Soft page breaks: how far below the item's top a page break recorded with data lies (data itself
    // for a plain item; a table answers its row's top), and forgetting those kept in sub-documents.
    virtual int GetSoftPageBreakDY(int data) const { return data; }
    virtual void ClearSoftPageBreaks() {}
    // Keyboard focus among the focusable items of the item's sub-documents (a table's cells); a plain
    // item has none. MoveFocus passes the focus to the next (previous) focusable item inside the item
    // and answers the document and index of the item that got it; false when none is left. ClearFocus
    // drops that focus. AdjustFocusToControl makes the item holding control the focused one.
    virtual bool MoveFocus(bool goForward, TCustomRVData*& topLevelRVData, int& topLevelItemNo) {
        (void)goForward;
        (void)topLevelRVData;
        (void)topLevelItemNo;
        return false;
    }
    virtual void ClearFocus() {}
    virtual bool AdjustFocusToControl(const TControl* control, TCustomRVData*& topLevelRVData, int& topLevelItemNo) {
        (void)control;
        (void)topLevelRVData;
        (void)topLevelItemNo;
        return false;
    }
    // Whether the item (or an item of its sub-documents) holds control.
    virtual bool OwnsControl(const TControl* control) const { (void)control; return false; }
    // True for the numbered sequence fields (and the notes derived from them), which the document tree
    // keeps in its sequence list.
    virtual bool IsSequenceField() const { return false; }

    // Option properties ----------------------------------------------------------------------------------
    bool SameAsPrev() const { return ItemOptions.Contains(TRVItemOption::rvioSameAsPrev); }
    void SetSameAsPrev(bool value);
    bool BR() const { return ItemOptions.Contains(TRVItemOption::rvioBR); }
    void SetBR(bool value);
    bool PageBreakBefore() const { return ItemOptions.Contains(TRVItemOption::rvioPageBreakBefore); }
    void SetPageBreakBefore(bool value);
    bool ClearLeft() const { return ItemOptions.Contains(TRVItemOption::rvioClearLeft); }
    void SetClearLeft(bool value);
    bool ClearRight() const { return ItemOptions.Contains(TRVItemOption::rvioClearRight); }
    void SetClearRight(bool value);
    bool IsUnicode() const { return ItemOptions.Contains(TRVItemOption::rvioUnicode); }
    // Text items: StyleNo 0 and above.
    bool IsText() const { return StyleNo >= 0; }
    bool CanBeBorderStart() const;
    bool ParaStart(bool countBR) const;
    // StyleNo, with rvsDefStyle resolved to the DefStyleNo of paragraph style ParaNo (0 when negative).
    int GetActualStyleNo(const TRVStyle* rvStyle) const;

    // Live-spelling marks --------------------------------------------------------------------------------
    void AddMisspelling(int startOffs, int length);
    bool IsMisspelled(int index) const;
    bool GetMisspelling(int offs, int& misOffs, int& misLength) const;
    bool ValidateMisspelledWord(StringView itemText, StringView word);
    void ClearLiveSpellingResult();
    void ClearWordPainters(int index);
    bool AdjustWordPaintersOnInsert(int index, StringView text, char16_t ch, const TRVItemHost& rvData);
    bool AdjustWordPaintersOnDelete(int index, int count);
    const std::vector<TRVWordPainter>* WordPaintList() const;

private:
    struct Extras {
        String Hint;
        std::vector<TRVWordPainter> WordPaintList;
    };
    Extras& NeedExtras();
    void DropExtrasIfEmpty();
    std::unique_ptr<Extras> FExtras;
};

// The item list of a document. It owns its items; the document frees them through its own operations
// (which release checkpoints and numbered-list entries first), so an entry may be empty between freeing
// an item and removing its slot.
class TRVItemList {
public:
    TRVItemList() = default;
    TRVItemList(const TRVItemList&) = delete;
    TRVItemList& operator=(const TRVItemList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    void SetCapacity(int capacity);
    // Requires (checked, EListError): 0 <= index < Count.
    TCustomRVItemInfo* Items(int index) const;
    TCustomRVItemInfo* operator[](int index) const { return Items(index); }
    const TRVRawByteString& Strings(int index) const { return Items(index)->ItemText; }
    void SetStrings(int index, TRVRawByteString text) { Items(index)->ItemText = std::move(text); }
    // Stores itemText in the item, then appends / inserts it (Requires: 0 <= index <= Count).
    void AddObject(TRVRawByteString itemText, std::unique_ptr<TCustomRVItemInfo> item);
    void InsertObject(int index, TRVRawByteString itemText, std::unique_ptr<TCustomRVItemInfo> item);
    int IndexOfObject(const TCustomRVItemInfo* item) const;
    // Takes the item out of its slot; the slot stays (empty).
    [[nodiscard]] std::unique_ptr<TCustomRVItemInfo> Release(int index);
    // Puts item into the slot and hands the former entry back.
    [[nodiscard]] std::unique_ptr<TCustomRVItemInfo> Replace(int index, std::unique_ptr<TCustomRVItemInfo> item);
    // Removes count slots from index (their items, if any, are freed).
    void DeleteRange(int index, int count);
    void Delete(int index) { DeleteRange(index, 1); }
    // Removes every empty slot.
    void Compact();
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TCustomRVItemInfo>> FItems;
};

// Options as an RVF header writes them for kinds that continue a paragraph after a list marker.
TRVItemOptions GetRVFItemOptions(TRVItemOptions itemOptions, bool forceSameAsPrev);

// Extra-property lines: "name=value" with a decimal value, or with a string encoded for RVF.
void WriteRVFExtraIntLine(TStream& stream, TRVExtraItemProperty prop, int value);
void WriteRVFExtraStrLine(TStream& stream, TRVExtraItemStrProperty prop, StringView value);
// Hands one "name=value" line to the item: a known integer name (a value that is no number counts as
// 0), a known string name, or else a custom name. A line without "=" is ignored; answers are ignored.
void ReadRVFExtraLine(TCustomRVItemInfo& item, std::string_view s, bool utf8Strings);
TRVExtraItemProperty FindExtraIntPropByName(std::string_view name);
TRVExtraItemStrProperty FindExtraStrPropByName(std::string_view name);

// Text that an item's plain text holds in the form being written: raw UTF-16, or 8-bit in the code page
// of rvData (which may be none: the system's).
AnsiString RVPlainTextOf(StringView s, TRVItemHost* rvData, bool unicode);

} // namespace brimlow
