/*
 * Offers the system's font families in an editable combo box.
 */
#include "platform/gui/FontNameBox.h"

#include <QFontDatabase>

namespace brimlow {

TFontNameBox::TFontNameBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void TFontNameBox::Fill() {
    if (FFilled) return;
    FFilled = true;
    // Adding items to the empty list selects the first and overwrites the text, so the text is
    // restored with signals blocked.
    const QSignalBlocker block(this);
    const QString text = currentText();
    addItems(QFontDatabase::families());
    setCurrentIndex(-1);
    setEditText(text);
}

void TFontNameBox::showPopup() {
    Fill();
    QComboBox::showPopup();
}

} // namespace brimlow
