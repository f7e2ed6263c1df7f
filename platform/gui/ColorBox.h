// A drop-down list of colours with a swatch beside each name: optionally "none" (clNone) and an
// automatic colour with captions of the caller's choosing, the sixteen standard colours, the colour last
// set when it is none of these, and "Другой..." which opens the colour dialog.
#pragma once

#include <functional>

#include <QComboBox>

#include "platform/core/Color.h"
#include "platform/core/String.h"

namespace brimlow {

class TColorBox : public QComboBox {
    Q_OBJECT

public:
    explicit TColorBox(QWidget* parent = nullptr);

    // An entry for clNone with this caption (none when empty).
    void SetNoneCaption(const String& caption);
    // An entry for the automatic colour with this caption (none when the caption is empty).
    void SetAutoColor(TColor color, const String& caption);
    TColor AutoColor() const { return FAutoColor; }

    TColor SelectedColor() const;
    // Shows the colour (adding an entry for it when the list has none); raises no OnChange.
    void SetSelectedColor(TColor color);
    // As when the user chooses the colour: SetSelectedColor, then OnChange.
    void ChooseColor(TColor color);

    // The user chose a colour.
    std::function<void(TColor color)> OnChange;

private:
    void Rebuild();
    void Activated(int index);
    int FindColor(TColor color) const;

    String FNoneCaption;
    String FAutoCaption;
    TColor FAutoColor = clBlack;
    TColor FSelected = clBlack;
};

} // namespace brimlow
