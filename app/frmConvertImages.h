// The picture compression dialog: a warning to keep a copy of the book, and whether the bitmaps of the
// current recipe or of every recipe are to become JPEG pictures.
#pragma once

#include <QDialog>

class QRadioButton;

namespace brimlow {

class TConvertImagesForm : public QDialog {
public:
    explicit TConvertImagesForm(QWidget* parent = nullptr);
    // 0 "Только в текущем рецепте" (preselected), 1 "Во всех рецептах".
    int ScopeIndex() const;

    QRadioButton* rgScopeCurrent;
    QRadioButton* rgScopeAll;
};

} // namespace brimlow
