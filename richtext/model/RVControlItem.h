// Control items (style number -5): an inline item that owns a control (TControl) and shows it like a
// large character. The control is a component of our own: bounds, tag, visibility, tab stop and an
// opaque handle of the window that hosts it; its published properties stream through the component
// stream. Control classes are made by name from their own registry (RegisterControlClass, empty until
// a host registers its classes), never from the registry of other components.
//
// RVF record, header "-5 <lines> <para ref> <options AND 63> <mode> <tag> <VAlign>":
//   with rvfoSaveControlsBody (mode 2 in binary RVF, else 0; lines = extra lines + 3):
//     0  the item's name   1  the control's class name   then the extra-property lines
//     last  the control as a root component: binary RVF a 32-bit count and the bytes (no line end
//           after them), text RVF hexadecimal text
//   without it (mode 1; lines = extra lines + 1): the name, then the extra-property lines; the control
//     is asked of the document's RVFControlNeeded hook.
// Extra-property lines after the rect item's: minheightonpage=<n>, resizable=1, visible=0, each when it
// differs from its default. A class name that is no registered control class and a stream whose class
// is none add rvfwUnknownCtrls and fail the read unless rvfoIgnoreUnknownCtrls (then the item has no
// control and is dropped); stream properties the control lacks fail the read unless
// rvfoIgnoreUnknownCtrlProperties (warning rvfwUnknownCtrlProperties). A body record of fewer than 3
// lines fails.
#pragma once

#include <memory>
#include <string_view>

#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

// The stored properties are Left, Top, Width, Height, Tag and TabStop (and those a class adds);
// visibility is the document's business (the item's "visible" line), not stored with the control.
class TControl : public TRVComponent {
public:
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    int32_t Tag = 0;
    bool TabStop = false;
    void* Parent = nullptr; // the hosting window (opaque; not owned)

    const char* ClassName() const override { return "TControl"; }
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    static const TRVPropertyList& ClassProperties();

    bool Visible() const { return FVisible; }
    // Widget-backed classes show or hide their widget.
    virtual void SetVisible(bool value) { FVisible = value; }
    // A control with a window of its own can take the input focus.
    virtual bool IsWindowed() const { return false; }
    virtual bool CanFocus() const { return false; }
    virtual void SetFocus() {}

    // Property accessors of the descriptor table.
    int32_t GetLeft() const { return Left; }
    void SetLeft(int32_t v) { Left = v; }
    int32_t GetTop() const { return Top; }
    void SetTop(int32_t v) { Top = v; }
    int32_t GetWidth() const { return Width; }
    void SetWidth(int32_t v) { Width = v; }
    int32_t GetHeight() const { return Height; }
    void SetHeight(int32_t v) { Height = v; }
    int32_t GetTag() const { return Tag; }
    void SetTag(int32_t v) { Tag = v; }
    bool GetTabStop() const { return TabStop; }
    void SetTabStop(bool v) { TabStop = v; }

private:
    bool FVisible = true;
};

using TControlFactory = std::unique_ptr<TControl> (*)();
// Registers (or replaces) a control class by its class name.
void RegisterControlClass(std::string_view className, TControlFactory factory);
void UnregisterControlClass(std::string_view className);
// A new control of the registered class, or none.
std::unique_ptr<TControl> CreateControlByClassName(std::string_view className);

class TRVControlItemInfo : public TRVRectItemInfo {
public:
    // Create: StyleNo -5, visible, no control.
    explicit TRVControlItemInfo(TRVItemHost* rvData);
    // CreateEx: takes ownership of the control.
    TRVControlItemInfo(TRVItemHost* rvData, std::unique_ptr<TControl> control, TRVVAlign vAlign);
    BRIMLOW_RV_ITEM_CLASS(TRVControlItemInfo)
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    bool FResizable = false;
    bool FVisible = true;
    std::unique_ptr<TControl> Control;
    int32_t PercentWidth = 0; // 1..100: the control's width follows this share of the document width

    int32_t MinHeightOnPage() const { return FMinHeightOnPage; }
    void SetMinHeightOnPage(int32_t value) { FMinHeightOnPage = value; }
    bool OwnsControl(const TControl* control) const override { return control && control == Control.get(); }

    // The control's size + 2 * Spacing.
    int Width() const override;
    int Height() const override;
    int GetImageWidth(const TRVStyle* rvStyle) const override;
    int GetImageHeight(const TRVStyle* rvStyle) const override;
    int GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData* rvData) const override;
    // From a control item: PercentWidth, resizability and visibility (never the control).
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    // Places the control at (x, y) inside its spacing; the control keeps its document y in its Tag.
    void AdjustInserted(int x, int y, bool adjustY);
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    // Hides the control before it enters a document.
    void Inserting(TRVItemHost* rvData, TRVRawByteString& text, bool safe) override;
    void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) override;
    void MovingFromUndoList(int itemNo, TRVItemHost& rvData) override;
    void Focusing();
    bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const override;
    bool SetExtraIntProperty(TRVExtraItemProperty prop, int value) override;
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    // The host's text of the control (SaveComponentToFile), as UTF-16 bytes or in DefCodePage.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;

private:
    bool ReadControlStream(std::string_view s, TRVFRecordState& state);
};

} // namespace brimlow
