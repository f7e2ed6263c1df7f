/*
 * Fills a combo box with colour entries and keeps the chosen colour in FSelected, apart from the
 * list. Entries carry a kind and, for colours, a value as item data, so lookups go by value and
 * not by caption or position. Changing the optional entries or selecting an unlisted colour
 * rebuilds the list from the fields. A user's pick goes through Activated and ChooseColor, which
 * stores the colour before calling OnChange.
 */
#include "platform/gui/ColorBox.h"

#include <QPainter>
#include <QPixmap>

#include "platform/gui/Dialogs.h"
#include "platform/gui/QtColor.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

constexpr int kColorRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
enum TEntryKind { ekColor, ekOther };

struct TNamedColor {
    TColor Color;
    const char* Name;
};
constexpr TNamedColor kStandardColors[] = {
    {clBlack, "Черный"},    {clMaroon, "Бордовый"},   {clGreen, "Зеленый"},     {clOlive, "Оливковый"},
    {clNavy, "Темно-синий"}, {clPurple, "Фиолетовый"}, {clTeal, "Сине-зеленый"}, {clGray, "Серый"},
    {clSilver, "Серебристый"}, {clRed, "Красный"},    {clLime, "Салатовый"},    {clYellow, "Желтый"},
    {clBlue, "Синий"},      {clFuchsia, "Розовый"},   {clAqua, "Голубой"},      {clWhite, "Белый"},
};

QIcon Swatch(TColor color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    const QColor c = ToQColor(color);
    if (c.isValid()) p.setBrush(c);
    // A one-pixel pen makes the outline one pixel larger each way than the size given, so 15 by 11
    // exactly covers the 16 by 12 pixmap.
    p.drawRect(0, 0, 15, 11);
    if (!c.isValid()) p.drawLine(1, 10, 14, 1); // no colour: a crossed-out box
    return QIcon(pixmap);
}

} // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
    Rebuild();
    // Qt emits activated only for user action, even when the current entry is picked again, so
    // index changes made in code never reach OnChange through here.
    connect(this, &QComboBox::activated, this, [this](int index) { Activated(index); });
}

void TColorBox::SetNoneCaption(const String& caption) {
    FNoneCaption = caption;
    Rebuild();
}

void TColorBox::SetAutoColor(TColor color, const String& caption) {
    FAutoColor = color;
    FAutoCaption = caption;
    Rebuild();
}

void TColorBox::Rebuild() {
    // Clearing and refilling move the current index; listeners must not hear of these passing
    // states.
    const QSignalBlocker block(this);
    clear();
    auto add = [this](const QString& text, TColor color) {
        addItem(Swatch(color), text);
        setItemData(count() - 1, static_cast<qlonglong>(color), kColorRole);
        setItemData(count() - 1, ekColor, kKindRole);
    };
    if (!FNoneCaption.empty()) add(ToQString(FNoneCaption), clNone);
    if (!FAutoCaption.empty()) add(ToQString(FAutoCaption), FAutoColor);
    for (const TNamedColor& c : kStandardColors) add(QString::fromUtf8(c.Name), c.Color);
    // Must follow the fixed entries, so that a listed colour gets no second one.
    if (FindColor(FSelected) < 0) {
        // A colour of its own: named so, its components in the tool tip.
        const QColor c = ToQColor(FSelected);
        add(QString::fromUtf8("Свой цвет"), FSelected);
        setItemData(count() - 1, QString::fromUtf8("Красный %1, зелёный %2, синий %3").arg(c.red()).arg(c.green()).arg(c.blue()),
                    Qt::ToolTipRole);
    }
    addItem(QString::fromUtf8("Другой..."));
    setItemData(count() - 1, ekOther, kKindRole);
    setCurrentIndex(FindColor(FSelected));
}

// The first match wins: if the automatic colour equals a standard one, the automatic entry is
// shown, whichever of the two was picked.
int TColorBox::FindColor(TColor color) const {
    for (int i = 0; i < count(); ++i)
        if (itemData(i, kKindRole).toInt() == ekColor && itemData(i, kColorRole).toLongLong() == color) return i;
    return -1;
}

TColor TColorBox::SelectedColor() const { return FSelected; }

void TColorBox::SetSelectedColor(TColor color) {
    FSelected = color;
    const int index = FindColor(color);
    if (index < 0) Rebuild();
    else {
        const QSignalBlocker block(this);
        setCurrentIndex(index);
    }
}

void TColorBox::ChooseColor(TColor color) {
    SetSelectedColor(color);
    if (OnChange) OnChange(color);
}

void TColorBox::Activated(int index) {
    if (itemData(index, kKindRole).toInt() != ekOther) {
        ChooseColor(static_cast<TColor>(itemData(index, kColorRole).toLongLong()));
        return;
    }
    TColor color = FSelected == clNone ? clBlack : FSelected;
    // A new colour, even one not listed, gets its entry through SetSelectedColor.
    if (ExecuteColorDialog(color, this)) ChooseColor(color);
    else SetSelectedColor(FSelected); // back to the colour shown before
}

} // namespace brimlow
