// The font name box of a format tool bar: an editable list of the system's font families, filled when
// the list first opens (reading every family costs time that start-up should not pay).
#pragma once

#include <QComboBox>

namespace brimlow {

class TFontNameBox : public QComboBox {
public:
    explicit TFontNameBox(QWidget* parent = nullptr);
    // Fills the list now, once; the text typed or shown stays.
    void Fill();
    bool Filled() const { return FFilled; }
    void showPopup() override;

private:
    bool FFilled = false;
};

} // namespace brimlow
