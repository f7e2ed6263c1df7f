/*
 * Implements the inline item that owns a control, from the class registry to layout, undo and RVF.
 * An RVF record with a body makes its control through the registry, while a record without one
 * asks the host for it by name. Inserting hides the control and sets its window, AdjustInserted
 * places it and then applies FVisible, and MovingToUndoList hides and detaches it again. SaveRVF
 * and ReadRVFLine mirror each other line by line, so the line counts and modes they use must
 * change together.
 */
#include "richtext/model/RVControlItem.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/core/CodePage.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleDisplay.h"

namespace brimlow {

namespace {

using C = TControl;

std::map<std::string, TControlFactory, std::less<>>& ControlClasses() {
    // Built on first use, so classes can be registered even while other files' static objects are
    // being initialized. The transparent std::less<> lets find take a string_view without making a
    // string.
    static std::map<std::string, TControlFactory, std::less<>> classes;
    return classes;
}

bool Has(const TRVItemHost& rvData, TRVFOption option) { return rvData.GetRVFOptions().Contains(option); }

} // namespace

const TRVPropertyList& TControl::ClassProperties() {
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::GetLeft, &C::SetLeft>("Left").WithDefault(0),
        RVProperty::Ordinal<C, &C::GetTop, &C::SetTop>("Top").WithDefault(0),
        RVProperty::Ordinal<C, &C::GetWidth, &C::SetWidth>("Width"),
        RVProperty::Ordinal<C, &C::GetHeight, &C::SetHeight>("Height"),
        RVProperty::Ordinal<C, &C::GetTag, &C::SetTag>("Tag").WithDefault(0),
        RVProperty::Ordinal<C, &C::GetTabStop, &C::SetTabStop>("TabStop").WithDefault(0),
    };
    return list;
}

void RegisterControlClass(std::string_view className, TControlFactory factory) {
    ControlClasses()[std::string(className)] = factory;
}

void UnregisterControlClass(std::string_view className) {
    // An unknown name is ignored.
    if (auto it = ControlClasses().find(className); it != ControlClasses().end()) ControlClasses().erase(it);
}

std::unique_ptr<TControl> CreateControlByClassName(std::string_view className) {
    const auto it = ControlClasses().find(className);
    return it == ControlClasses().end() ? nullptr : it->second();
}

TRVControlItemInfo::TRVControlItemInfo(TRVItemHost* rvData) : TRVRectItemInfo(rvData) { StyleNo = rvsnControl; }

// Delegates to the first constructor, which sets StyleNo.
TRVControlItemInfo::TRVControlItemInfo(TRVItemHost* rvData, std::unique_ptr<TControl> control, TRVVAlign vAlign)
    : TRVControlItemInfo(rvData) {
    Control = std::move(control);
    VAlign = vAlign;
}

// Without a control the item still measures its spacing: with Spacing 3 it is 6 wide.
int TRVControlItemInfo::Width() const { return GetImageWidth(nullptr) + 2 * Spacing; }
int TRVControlItemInfo::Height() const { return GetImageHeight(nullptr) + 2 * Spacing; }
int TRVControlItemInfo::GetImageWidth(const TRVStyle*) const { return Control ? Control->Width : 0; }
int TRVControlItemInfo::GetImageHeight(const TRVStyle*) const { return Control ? Control->Height : 0; }

int TRVControlItemInfo::GetMinWidth(const TRVScreenAndDevice* sad, TCanvas*, const TCustomRVData*) const {
    // A percentage item follows the document width, so its current control width must not hold the
    // document wide; a fixed 20 stands in for it, with no spacing added.
    return RV_XToDevice(PercentWidth != 0 ? 20 : GetImageWidth(nullptr) + 2 * Spacing, sad);
}

void TRVControlItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVControlItemInfo*>(&source)) {
        PercentWidth = s->PercentWidth;
        FResizable = s->FResizable;
        FVisible = s->FVisible;
    }
    TRVRectItemInfo::Assign(source);
}

bool TRVControlItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    switch (prop) {
    case TRVItemBoolProperty::rvbpValid: return Control != nullptr;
    case TRVItemBoolProperty::rvbpCanSaveUnicode:
    case TRVItemBoolProperty::rvbpImmediateControlOwner:
    case TRVItemBoolProperty::rvbpResizeHandlesOutside: return true;
    // A percentage width rules out resizing, because OnDocWidthChange would overwrite the new
    // width at the next layout.
    case TRVItemBoolProperty::rvbpResizable: return FResizable && PercentWidth == 0;
    default: return TRVRectItemInfo::GetBoolValue(prop);
    }
}

bool TRVControlItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpDisplayActiveState: return true;
    case TRVItemBoolPropertyEx::rvbpAllowsFocus:
        return Control && Control->IsWindowed() && Control->TabStop && Control->CanFocus();
    case TRVItemBoolPropertyEx::rvbpXORFocus: return false;
    case TRVItemBoolPropertyEx::rvbpActualPrintSize: return PercentWidth >= 1 && PercentWidth <= 100;
    default: return TRVRectItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

void TRVControlItemInfo::AdjustInserted(int x, int y, bool adjustY) {
    if (!Control) return;
    Control->Left = x + Spacing;
    // Tag holds the full document position, while Top is limited to -10000..10000. With y = 25000
    // and Spacing 1, Tag becomes 25001 and Top 10000.
    Control->Tag = y + Spacing;
    if (adjustY) Control->Top = std::clamp(Control->Tag, -10000, 10000);
    // Shown only after it has been placed, so that it does not appear at an old position.
    Control->SetVisible(FVisible);
}

void TRVControlItemInfo::OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas&,
                                          TCustomRVData&, const TRVScreenAndDevice* sad, double& hShift,
                                          double& desc, bool, bool, bool) {
    hShift = 0;
    if (PercentWidth >= 1 && PercentWidth <= 100) {
        // The document width is truncated before the percentage is taken, and the spacing comes
        // out of the share: for docWidth 500.8, PercentWidth 50 and Spacing 5, the line width is
        // 250 and the control 240 wide.
        const int width = static_cast<int>(docWidth) * PercentWidth / 100;
        // Printing changes the line's measurements only; the control on screen keeps its width.
        if (!printing && Control) Control->Width = width - 2 * Spacing;
        dli.Width = width;
        dli.Height = RV_YToDevice(GetImageHeight(nullptr) + 2 * Spacing, sad);
    }
    desc = RV_YToDevice(Spacing, sad);
}

void TRVControlItemInfo::Inserting(TRVItemHost* rvData, TRVRawByteString& text, bool safe) {
    if (Control) {
        Control->SetVisible(false);
        // The document's window hosts the control; a safe insertion (into an undo record or a document
        // being built) leaves it without one.
        Control->Parent = safe || !rvData ? nullptr : rvData->GetParentControl();
    }
    TRVRectItemInfo::Inserting(rvData, text, safe);
}

void TRVControlItemInfo::MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) {
    if (Control) {
        // Hidden and detached before the host is notified, so the host sees a control that no
        // longer belongs to a window.
        Control->SetVisible(false);
        Control->Parent = nullptr;
    }
    rvData.ControlAction(TRVControlAction::rvcaMoveToUndoList, itemNo, this);
    TRVRectItemInfo::MovingToUndoList(itemNo, rvData, containerUndoItem);
}

void TRVControlItemInfo::MovingFromUndoList(int itemNo, TRVItemHost& rvData) {
    // Only notifies. The window is set by Inserting and visibility by AdjustInserted when the item
    // is placed again.
    rvData.ControlAction(TRVControlAction::rvcaMoveFromUndoList, itemNo, this);
    TRVRectItemInfo::MovingFromUndoList(itemNo, rvData);
}

void TRVControlItemInfo::Focusing() {
    if (Control && Control->IsWindowed()) Control->SetFocus();
}

bool TRVControlItemInfo::GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    switch (prop) {
    case TRVExtraItemProperty::rvepMinHeightOnPage: value = FMinHeightOnPage; return true;
    case TRVExtraItemProperty::rvepResizable: value = FResizable ? 1 : 0; return true;
    case TRVExtraItemProperty::rvepVisible: value = FVisible ? 1 : 0; return true;
    default: return TRVRectItemInfo::GetExtraIntProperty(prop, value);
    }
}

bool TRVControlItemInfo::SetExtraIntProperty(TRVExtraItemProperty prop, int value) {
    switch (prop) {
    case TRVExtraItemProperty::rvepMinHeightOnPage: FMinHeightOnPage = value; return true;
    case TRVExtraItemProperty::rvepResizable: FResizable = value != 0; return true;
    case TRVExtraItemProperty::rvepVisible:
        FVisible = value != 0;
        // A control without a window just has the wish stored in FVisible; AdjustInserted applies
        // it once the item is placed.
        if (Control && Control->Parent) Control->SetVisible(FVisible);
        return true;
    default: return TRVRectItemInfo::SetExtraIntProperty(prop, value);
    }
}

int TRVControlItemInfo::GetRVFExtraLineCount() const {
    // Must count exactly the lines that SaveRVFExtraLines writes, since SaveRVF puts this number
    // into the record header before writing them. A minimum height of 40 on a resizable, hidden
    // item adds 3 to the inherited count.
    return TRVRectItemInfo::GetRVFExtraLineCount() + (FMinHeightOnPage > 0 ? 1 : 0) + (FResizable ? 1 : 0) +
           (FVisible ? 0 : 1);
}

void TRVControlItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVRectItemInfo::SaveRVFExtraLines(stream);
    using P = TRVExtraItemProperty;
    if (FMinHeightOnPage > 0) WriteRVFExtraIntLine(stream, P::rvepMinHeightOnPage, FMinHeightOnPage);
    if (FResizable) WriteRVFExtraIntLine(stream, P::rvepResizable, 1);
    if (!FVisible) WriteRVFExtraIntLine(stream, P::rvepVisible, 0);
}

AnsiString TRVControlItemInfo::AsText(int, TRVItemHost* rvData, const TRVRawByteString&, StringView path, bool,
                                      bool unicode) {
    if (!rvData) return {};
    const String text = rvData->SaveComponentToFile(path, Control.get(), TRVSaveFormat::rvsfText);
    if (unicode) return StringToRawUnicode(text);
    return UnicodeToAnsiText(rvData->GetDefaultCodePage(), StringToRawUnicode(text));
}

bool TRVControlItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // Mode 1 needs the name line; the other modes need name, class and control stream. With just 2
    // lines, ReadRVFLine would take the last one as the class name and never read a stream.
    if (state.LineCount < (state.ReadType == 1 ? 1 : 3)) return false;
    return TRVRectItemInfo::ReadRVFHeaderTail(p, state);
}

bool TRVControlItemInfo::ReadControlStream(std::string_view s, TRVFRecordState& state) {
    TRVItemHost& rvData = state.RVData;
    // Must live as long as the reader, because in text mode the bytes are only a view into this
    // stream.
    TRVMemoryStream hexBytes;
    std::string_view bytes = s;
    if (state.ReadType != 2) {
        if (!HexTextToStream(s, hexBytes)) return false;
        bytes = hexBytes.View();
    }
    // Tells a failure caused by an unregistered class, which the options may forgive, from a
    // damaged stream, which always fails the read.
    bool unknownClass = false;
    try {
        TRVReader reader(bytes);
        // Only control classes are made, for the stream's own class as for its children.
        reader.ClassFactory = [&unknownClass](std::string_view className) -> std::unique_ptr<TRVComponent> {
            std::unique_ptr<TControl> control = CreateControlByClassName(className);
            if (!control) unknownClass = true;
            return control;
        };
        reader.OnError = [&rvData](TRVReader&, const String&, bool& handled) {
            // Left unhandled, the error makes the read fail; with the option set, a warning is
            // recorded and reading goes on.
            if (!rvData.GetRVFOptions().Contains(TRVFOption::rvfoIgnoreUnknownCtrlProperties)) return;
            rvData.AddRVFWarning(TRVFWarning::rvfwUnknownCtrlProperties);
            handled = true;
        };
        // The control made from the class name line, if there is one, is handed to the reader. An
        // empty result leaves that control in place.
        std::unique_ptr<TRVComponent> created = reader.ReadRootComponent(Control.get());
        // The cast relies on the factory above, which makes nothing but TControl objects.
        if (created) Control.reset(static_cast<TControl*>(created.release()));
    } catch (const Exception&) {
        if (!unknownClass) return false;
        // Drops whatever control was made before, so that the code below treats the item as having
        // none.
        Control.reset();
    }
    if (Control) {
        Control->SetVisible(false);
        return true;
    }
    rvData.AddRVFWarning(TRVFWarning::rvfwUnknownCtrls);
    // True accepts the record with an empty item, whose rvbpValid is then false.
    return Has(rvData, TRVFOption::rvfoIgnoreUnknownCtrls);
}

bool TRVControlItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    TRVItemHost& rvData = state.RVData;
    const int lineNo = state.LineNo;
    if (state.ReadType == 1) {
        if (lineNo == 0) {
            state.Name.assign(s);
            ItemText.assign(s);
            // The host may answer with no control; the line is still accepted and the item stays
            // invalid.
            Control = rvData.RVFControlNeeded(AnsiToString(s), Tag);
            if (Control) Control->SetVisible(false);
        } else {
            ReadRVFExtraLine(*this, s, state.UTF8Strings);
        }
        return true;
    }
    if (lineNo == 0) {
        state.Name.assign(s);
    } else if (lineNo == 1) {
        // An unregistered name is no failure yet: the control stays null and ReadControlStream
        // decides when the last line arrives.
        Control = CreateControlByClassName(s);
        if (Control) Control->SetVisible(false);
    } else if (lineNo == state.LineCount - 1) {
        return ReadControlStream(s, state);
    } else {
        ReadRVFExtraLine(*this, s, state.UTF8Strings);
    }
    if (state.ReadType == 2 && lineNo == state.LineCount - 2) state.ReadMode = TRVFReadMode::rmBeforeBinary;
    return true;
}

void TRVControlItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo,
                                 const TRVRawByteString& name, TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    const bool body = Has(rvData, TRVFOption::rvfoSaveControlsBody);
    const bool binary = Has(rvData, TRVFOption::rvfoSaveBinary);
    // Binary output matters only when the body is saved; without a body the mode is 1 in both
    // cases.
    const int readMode = body ? (binary ? 2 : 0) : 1;
    // The 3 stands for name, class and control stream, the 1 for the name alone. A body with one
    // extra line gives 4.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount() + (body ? 3 : 1), paraNo,
                   GetRVFItemOptions(ItemOptions, forceSameAsPrev), readMode, MakeRVFHeaderTail(rvData),
                   forceSameAsPrev);
    WriteRVFLine(stream, MakeRVFNameLine(name));
    if (!body) {
        SaveRVFExtraLines(stream);
        return;
    }
    // A body needs the object for both its class name and its properties, whereas mode 1 has
    // already returned and works without a control.
    if (!Control) throw EWriteError(u"A control item has no control");
    WriteRVFLine(stream, Control->ClassName());
    SaveRVFExtraLines(stream);
    // The two notices enclose just the writing of the control's properties, giving the host a
    // moment before and after it; mode 1 sends neither.
    rvData.ControlAction(TRVControlAction::rvcaBeforeRVFSave, itemNo, this);
    if (binary) WriteSizedComponent(stream, *Control);
    else WriteRVFLine(stream, ComponentToHexText(*Control));
    rvData.ControlAction(TRVControlAction::rvcaAfterRVFSave, itemNo, this);
}

} // namespace brimlow
