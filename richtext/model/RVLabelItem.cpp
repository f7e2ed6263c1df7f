/*
 * Keeps a piece of text that sits in a line as one item, measures it, draws it and stores it in
 * RVF. Measurements are cached in FWidth, FHeight, FDescend and FYOffs, and FUpdated tells whether
 * they still hold; code that changes the text or a size setting has to clear it. UpdateMe measures
 * again on demand, before layout or painting. Formatting puts the box size in the line info, and
 * Paint later fits the text into that box. The style sheet is reached through the parent document,
 * so the parent pointer must follow the item when it is inserted or moves to or from an undo list.
 */
#include "richtext/model/RVLabelItem.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/graphics/RVGraphicInterface.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

namespace {

// Text, style, minimum width, alignment, protection and name: the lines each record has before its
// extra properties. SaveRVF adds this number to the line count and ReadRVFHeaderTail demands at
// least as many, so it must match what ReadRVFLine expects.
constexpr int kLabelFixedLines = 6;

// Also false without a style sheet, so a true result means that both the pointer and the index can
// be used.
bool ValidTextStyle(const TRVStyle* style, int styleNo) {
    return style && styleNo >= 0 && styleNo < style->TextStyles().Count();
}

bool JumpStyle(const TRVStyle* style, int styleNo) {
    return ValidTextStyle(style, styleNo) && const_cast<TRVStyle*>(style)->TextStyles()[styleNo].Jump();
}

} // namespace

// On failure value is left as it was and the caller gets false.
bool ReadRVFDecimalLine(std::string_view s, int32_t& value) {
    const std::optional<int32_t> v = TryStrToInt(s);
    if (!v) return false;
    value = *v;
    return true;
}

// Splits d extra units over n characters so that the changes add up to exactly d. Each gets d / n,
// and the remainder is handed out one unit at a time at spread positions. For d = 7 and n = 3 the
// base is 2 and the remainder 1 goes to the middle, giving 2, 3, 2. A negative d works the same
// way, since the remainder has its sign: d = -3 and n = 2 give -2, -1.
std::vector<int> RVLabelAdvanceChanges(int d, int n) {
    if (n <= 0) return {};
    std::vector<int> changes(static_cast<size_t>(n), d / n);
    int r = d % n;
    int i = 0, span = n;
    while (r != 0 && i < n) {
        // Divides what is left of the text into one more gap than there are units to place, which
        // keeps the units away from the ends where there is room. For n = 5 and r = 2 the first
        // step is 4 / 3 = 1 and the next 3 / 2 = 1, so indexes 1 and 2 change.
        i += (span - 1) / (std::abs(r) + 1);
        if (i >= n) break;
        changes[static_cast<size_t>(i)] += r > 0 ? 1 : -1;
        r += r > 0 ? -1 : 1;
        span = n - i;
    }
    return changes;
}

// A null document is accepted: the label then has no style sheet and no custom PPI until Inserted
// supplies a document.
TRVLabelItemInfo::TRVLabelItemInfo(TRVItemHost* rvData) : TRVRectItemInfo(rvData) {
    StyleNo = rvsnLabel;
    FParentRVData = rvData;
    FCanUseCustomPPI = rvData && rvData->GetFlags().Contains(TRVFlag::rvflCanUseCustomPPI);
}

TRVLabelItemInfo::TRVLabelItemInfo(TRVItemHost* rvData, int textStyleNo, StringView text)
    : TRVLabelItemInfo(rvData) {
    VAlign = TRVVAlign::rvvaBaseline;
    FTextStyleNo = textStyleNo;
    Text = String(text);
}

// The minimum is part of the cached width, so a different value makes the cache stale; setting the
// same value keeps it.
void TRVLabelItemInfo::SetMinWidth(int32_t value) {
    if (value != FMinWidth) FUpdated = false;
    FMinWidth = value;
}

void TRVLabelItemInfo::SetParentRVData(TRVItemHost* value) { FParentRVData = value; }

TRVStyle* TRVLabelItemInfo::RVStyle() const { return FParentRVData ? FParentRVData->GetRVStyle() : nullptr; }

// A source of another kind gives only what the base class copies. The parent document is not taken
// over here, because the copy may belong to a different one.
void TRVLabelItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVLabelItemInfo*>(&source)) {
        SetTextStyleNo(s->GetTextStyleNo());
        Text = s->Text;
        ProtectTextStyleNo = s->ProtectTextStyleNo;
        SetMinWidth(s->FMinWidth);
        FAlignment = s->FAlignment;
        Cursor = s->Cursor;
        // Text was assigned directly, which does not mark the cache stale by itself.
        FUpdated = false;
    }
    TRVRectItemInfo::Assign(source);
}

// ReadRVFLine also writes Text directly, so sizes measured before the load ended must not be
// reused.
void TRVLabelItemInfo::AfterLoading(TRVLoadFormat fileFormat) {
    TRVRectItemInfo::AfterLoading(fileFormat);
    FUpdated = false;
}

// Both the parent and the PPI flag come from the new document, as the flag affects how the font is
// applied. A null document leaves the earlier ones in place.
void TRVLabelItemInfo::Inserted(TRVItemHost* rvData, int) {
    if (!rvData) return;
    SetParentRVData(rvData);
    FCanUseCustomPPI = rvData->GetFlags().Contains(TRVFlag::rvflCanUseCustomPPI);
}

void TRVLabelItemInfo::MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) {
    TRVRectItemInfo::MovingToUndoList(itemNo, rvData, containerUndoItem);
    // While in an undo list the label looks up its style sheet through the document that owns the
    // list. Without a container the parent stays unchanged.
    if (containerUndoItem) SetParentRVData(containerUndoItem->GetUndoListOwnerRVData());
}

void TRVLabelItemInfo::MovingFromUndoList(int itemNo, TRVItemHost& rvData) {
    TRVRectItemInfo::MovingFromUndoList(itemNo, rvData);
    SetParentRVData(&rvData);
}

bool TRVLabelItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    switch (prop) {
    case TRVItemBoolProperty::rvbpDrawingChangesFont:
    case TRVItemBoolProperty::rvbpCanSaveUnicode:
    case TRVItemBoolProperty::rvbpAlwaysInText: return true;
    // A protected label keeps its text style when the associated style is switched.
    case TRVItemBoolProperty::rvbpSwitchToAssStyleNo: return !ProtectTextStyleNo;
    default: return TRVRectItemInfo::GetBoolValue(prop);
    }
}

bool TRVLabelItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    const int styleNo = GetTextStyleNo();
    const bool jump = JumpStyle(rvStyle, styleNo);
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpDisplayActiveState:
        return rvStyle && rvStyle->FieldHighlightType() == TRVFieldHighlightType::rvfhCurrent;
    case TRVItemBoolPropertyEx::rvbpPrintToBMP: return false;
    case TRVItemBoolPropertyEx::rvbpJump:
    case TRVItemBoolPropertyEx::rvbpAllowsFocus:
    case TRVItemBoolPropertyEx::rvbpXORFocus: return jump;
    // The jump test comes first because it is false for a missing style sheet, which makes the
    // dereference valid.
    case TRVItemBoolPropertyEx::rvbpHotColdJump: return jump && RVStyleHoverSensitive(*rvStyle, styleNo);
    case TRVItemBoolPropertyEx::rvbpActualPrintSize: return true;
    default: return TRVRectItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

void TRVLabelItemInfo::Execute(TRVItemHost& rvData) {
    const TRVStyle* style = rvData.GetRVStyle();
    // JumpID counts within the document, while DoJump takes a number that starts at FirstJumpNo:
    // with a first number of 10, JumpID 2 fires jump 12. A label whose style is not a jump does
    // nothing.
    if (JumpStyle(style, GetTextStyleNo()))
        rvData.DoJump(rvData.FirstJumpNo() + JumpID);
}

void TRVLabelItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TRVRectItemInfo::MarkStylesInUse(data);
    data.MarkTextStyleUsed(GetTextStyleNo());
}

// Runs after the marking pass. Once an unused style below it is gone, a label in style 5 has to
// refer to 4, or it would show the wrong style.
void TRVLabelItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) {
    TRVRectItemInfo::UpdateStyles(data);
    SetTextStyleNo(data.NewTextStyleNo(GetTextStyleNo()));
}

// Measuring and drawing ------------------------------------------------------------------------------------

void TRVLabelItemInfo::Measure(TCanvas& canvas, TRVStyle& style, StringView text, bool applyMin) {
    // The font has to be on the canvas before the metrics and the text width are read.
    style.ApplyStyle(canvas, GetTextStyleNo(), TRVBiDiMode::rvbdUnspecified, FCanUseCustomPPI, nullptr, false, false);
    TTextMetric tm;
    style.GraphicInterface().GetTextMetrics(canvas, tm);
    FHeight = static_cast<int32_t>(tm.Height);
    FDescend = static_cast<int32_t>(tm.Descent);
    // Takes the internal leading off the height and moves the text up by the same amount. With a
    // height of 19 and a leading of 3, FHeight is 16 and FYOffs is -3.
    if (RemoveInternalLeading) {
        FHeight -= static_cast<int32_t>(tm.InternalLeading);
        FYOffs = -static_cast<int32_t>(tm.InternalLeading);
    } else {
        FYOffs = 0;
    }
    FWidth = static_cast<int32_t>(style.GraphicInterface().TextWidth(canvas, text));
    // Formatting for another resolution passes false for applyMin, since FMinWidth must first be
    // converted there.
    if (applyMin && FWidth < FMinWidth) FWidth = FMinWidth;
}

// Does nothing while the cache holds, so it is cheap to call before each use. Without a style
// sheet the label is an empty box of the minimum width and no height.
void TRVLabelItemInfo::UpdateMe(TCanvas& canvas) {
    if (FUpdated) return;
    TRVStyle* style = RVStyle();
    if (!style) {
        FWidth = FMinWidth;
        FHeight = FDescend = FYOffs = 0;
    } else {
        Measure(canvas, *style, Text, true);
    }
    FUpdated = true;
}

// The const_cast lets a query fill the cache. Without a canvas the answer rests on the last
// measured width.
int TRVLabelItemInfo::GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData*) const {
    if (canvas) const_cast<TRVLabelItemInfo*>(this)->UpdateMe(*canvas);
    return RV_XToDevice(std::max(FMinWidth, FWidth), sad);
}

void TRVLabelItemInfo::OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas,
                                        TCustomRVData& rvData, const TRVScreenAndDevice* sad, double& hShift,
                                        double& desc, bool noCaching, bool reformatting, bool useFormatCanvas) {
    TRVRectItemInfo::OnDocWidthChange(docWidth, dli, printing, canvas, rvData, sad, hShift, desc, noCaching,
                                      reformatting, useFormatCanvas);
    // Only when screen and device have the same resolution can the cached screen sizes go straight
    // into the line info.
    const bool sameScale = !sad || (sad->ppixScreen == sad->ppixDevice && sad->ppiyScreen == sad->ppiyDevice);
    if (!printing && sameScale) {
        UpdateMe(canvas);
        dli.Width = FWidth;
        dli.Height = FHeight;
        desc = FDescend;
        return;
    }
    TRVStyle* style = rvData.GetRVStyle();
    if (!style) return;
    // Measures GetTextForSizing rather than Text, and without the minimum width, which is applied
    // below.
    Measure(canvas, *style, GetTextForSizing(), false);
    // Makes the next UpdateMe measure again instead of taking these sizes for screen sizes.
    FUpdated = false; // the cache holds a device measurement now
    // Only the minimum is converted; FWidth was measured on this canvas already.
    dli.Width = std::max<double>(FWidth, RV_XToDevice(FMinWidth, sad));
    dli.Height = FHeight;
    desc = FDescend;
}

void TRVLabelItemInfo::DrawLabelText(TCanvas& canvas, TRVStyle& style, double left, double top, double right,
                                     double bottom, StringView text, TRVTextDrawState state) const {
    const int styleNo = GetTextStyleNo();
    style.ApplyStyle(canvas, styleNo, TRVBiDiMode::rvbdUnspecified, FCanUseCustomPPI, nullptr, false, false);
    style.ApplyStyleColor(canvas, styleNo, state, false, TRVColorMode::rvcmColor);
    const bool selected = state.Contains(TRVTextDrawStateFlag::rvtsSelected);
    // The label is the current one only when both flags are set; focus alone is not enough.
    const bool current = state.Contains(TRVTextDrawStateFlag::rvtsControlFocused) &&
                         state.Contains(TRVTextDrawStateFlag::rvtsItemStart);
    // A selected label gets no field highlight, which would otherwise cover the selection colour
    // behind it.
    if (!selected && (style.FieldHighlightType() == TRVFieldHighlightType::rvfhAlways ||
                      (style.FieldHighlightType() == TRVFieldHighlightType::rvfhCurrent && current))) {
        canvas.Brush.Style = TBrushStyle::bsSolid;
        canvas.Brush.Color = style.FieldHighlightColor();
        style.GraphicInterface().FillRect(canvas, TRectF{left, top, right, bottom});
    }
    TTextMetric tm;
    style.GraphicInterface().GetTextMetrics(canvas, tm);
    // TextOut is given the baseline, not the top. With the leading removed, an ascent of 15 and a
    // leading of 3 put it at y + 12.
    const double baseline = top + tm.Ascent;
    const double measured = style.GraphicInterface().TextWidth(canvas, text);
    const double boxWidth = right - left;
    const bool ownBiDi = ValidTextStyle(&style, styleNo) &&
                         style.TextStyles()[styleNo].BiDiMode() != TRVBiDiMode::rvbdUnspecified;
    const int d = static_cast<int>(boxWidth - measured);
    // With no minimum width the box should equal the text, so a difference means the box was
    // measured under other conditions. Characters are then placed one by one to fill it exactly. A
    // style with its own BiDi mode is left out, because placing characters from left to right
    // would undo its reordering.
    if (FMinWidth == 0 && d != 0 && !ownBiDi && !text.empty()) {
        const std::vector<int> changes = RVLabelAdvanceChanges(d, static_cast<int>(text.size()));
        double x = left;
        for (size_t i = 0; i < text.size(); ++i) {
            const StringView ch = text.substr(i, 1);
            canvas.TextOut(x, baseline, ch);
            // The changes sum to d, so after the last character x has moved by the character
            // widths plus d.
            x += style.GraphicInterface().TextWidth(canvas, ch) + changes[i];
        }
        return;
    }
    // In a box from 100 to 200 with text 60 wide, the text starts at 100 for left, 140 for right
    // and 120 for centre.
    double x = left;
    if (FAlignment == TAlignment::taRightJustify) x = right - measured;
    else if (FAlignment == TAlignment::taCenter) x = left + (boxWidth - measured) / 2;
    canvas.TextOut(x, baseline, text);
}

void TRVLabelItemInfo::Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                             const TRVDrawLineInfo& dli) const {
    // Needed for FYOffs, which may be stale after formatting for a device. The box itself keeps
    // the width and height stored by the layout.
    const_cast<TRVLabelItemInfo*>(this)->UpdateMe(canvas);
    DrawLabelText(canvas, style, x, y + FYOffs, x + dli.Width, y + FYOffs + dli.Height, Text, state);
}

// RVF and text ---------------------------------------------------------------------------------------------

bool TRVLabelItemInfo::SetExtraCustomProperty(std::string_view propName, StringView value) {
    if (propName == "removeinternalleading") {
        // Any value other than 0 turns the property on, an empty one included. It changes height
        // and offset, hence the stale cache.
        RemoveInternalLeading = value != u"0";
        FUpdated = false;
        return true;
    }
    return TRVRectItemInfo::SetExtraCustomProperty(propName, value);
}

// Must count exactly the lines SaveRVFExtraLines writes, because the total goes into the header
// before them.
int TRVLabelItemInfo::GetRVFExtraLineCount() const {
    return TRVRectItemInfo::GetRVFExtraLineCount() + (RemoveInternalLeading ? 1 : 0);
}

void TRVLabelItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVRectItemInfo::SaveRVFExtraLines(stream);
    if (RemoveInternalLeading) WriteRVFLine(stream, "removeinternalleading=1");
}

AnsiString TRVLabelItemInfo::AsText(int, TRVItemHost*, const TRVRawByteString&, StringView, bool, bool unicode) {
    return unicode ? StringToRawUnicode(Text) : StringToAnsi(Text);
}

bool TRVLabelItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // Refuses a record too short for the fixed lines before any of them is read.
    if (state.LineCount < kLabelFixedLines) return false;
    return TRVRectItemInfo::ReadRVFHeaderTail(p, state);
}

void TRVLabelItemInfo::WriteLabelFieldLines(TStream& stream, const TRVItemHost& rvData) const {
    WriteRVFLine(stream, MakeRVFTextStyleRef(rvData.GetRVStyle(),
                                             rvData.GetRVFOptions().Contains(TRVFOption::rvfoUseStyleNames),
                                             GetTextStyleNo()));
    WriteRVFLine(stream, std::to_string(FMinWidth));
    WriteRVFLine(stream, std::to_string(static_cast<int>(FAlignment)));
    WriteRVFLine(stream, ProtectTextStyleNo ? "protect" : "no-protect");
}

// The index counts from the style line, so it is the record's line number less one. The order must
// match WriteLabelFieldLines.
bool TRVLabelItemInfo::ReadLabelFieldLine(int index, std::string_view s, TRVFRecordState& state) {
    switch (index) {
    case 0: {
        int32_t styleNo = 0;
        bool nameUsed = false;
        std::string_view p = s;
        if (!ReadRVFTextStyleRef(state.RVData.GetRVStyle(), p, styleNo, nameUsed, state.UTF8Strings)) return false;
        if (nameUsed) state.AssStyleNameUsed = true;
        SetTextStyleNo(styleNo);
        return true;
    }
    case 1: {
        int32_t v = 0;
        if (!ReadRVFDecimalLine(s, v)) return false;
        SetMinWidth(v);
        return true;
    }
    case 2: {
        int32_t v = 0;
        if (!ReadRVFDecimalLine(s, v)) return false;
        // A number outside the known alignments is ignored and the current alignment kept, without
        // failing the record.
        if (v >= 0 && v <= static_cast<int>(TAlignment::taCenter)) FAlignment = static_cast<TAlignment>(v);
        return true;
    }
    // Any text other than the exact word protect switches protection off.
    default: ProtectTextStyleNo = s == "protect"; return true;
    }
}

// Besides storing the name, ties the label to the document being read, so its style sheet can be
// found from here on.
void TRVLabelItemInfo::ReadNameLine(std::string_view s, TRVFRecordState& state) {
    state.Name.assign(s);
    ItemText.assign(s);
    SetParentRVData(&state.RVData);
}

bool TRVLabelItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    const int lineNo = state.LineNo;
    if (lineNo == 0) {
        Text = DecodeRVFString(s, state.UTF8Strings);
        return true;
    }
    if (lineNo <= 4) return ReadLabelFieldLine(lineNo - 1, s, state);
    if (lineNo == 5) {
        ReadNameLine(s, state);
        return true;
    }
    // Lines from 6 on hold extra properties. Whatever they contain, the record is still accepted.
    ReadRVFExtraLine(*this, s, state.UTF8Strings);
    return true;
}

void TRVLabelItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString& name,
                               TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount() + kLabelFixedLines, paraNo,
                   GetRVFItemOptions(ItemOptions, forceSameAsPrev), 0, MakeRVFHeaderTail(rvData), forceSameAsPrev);
    WriteRVFLine(stream, EncodeRVFString(Text));
    WriteLabelFieldLines(stream, rvData);
    WriteRVFLine(stream, MakeRVFNameLine(name));
    SaveRVFExtraLines(stream);
}

} // namespace brimlow
