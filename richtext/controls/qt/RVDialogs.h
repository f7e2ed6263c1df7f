// The editing dialogs of the rich-text actions. Each collects a plain request that a Qt-free operation
// applies (richtext/controls/core/edit/RVEditOperations.h); the replace dialog works on its editor
// while it stays open. Their controls are public so that the actions and tests can fill and press them.
#pragma once

#include <QDialog>
#include <QFont>

#include "platform/core/Color.h"
#include "richtext/controls/core/edit/RVEditOperations.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace brimlow {

class ZIdodUvezEdit;

// Find and replace in one editor: "Найти далее" selects the next match, "Заменить" replaces the
// selected match and goes on to the next, "Заменить все" replaces every match in one undo step. What
// happened is shown in Status ("Искомый текст не найден", "Заменено: N").
class TRVReplaceDialog : public QDialog {
public:
    TRVReplaceDialog(ZIdodUvezEdit& editor, QWidget* parent = nullptr);
    TRVReplaceRequest Request() const;

    QLineEdit* FindEdit;
    QLineEdit* ReplaceEdit;
    QCheckBox* MatchCase;
    QCheckBox* WholeWord;
    QPushButton* FindNextButton;
    QPushButton* ReplaceButton;
    QPushButton* ReplaceAllButton;
    QLabel* Status;

private:
    bool FindNext();
    void Replace();
    void ReplaceAll();

    ZIdodUvezEdit& FEditor;
};

// The characters of a font with their codes: a grid of every character of the Basic Multilingual Plane
// the font draws (controls and surrogates left out); the chosen one's code shows below it. "Вставить"
// (or a double click) accepts.
class TRVSymbolDialog : public QDialog {
public:
    explicit TRVSymbolDialog(const QFont& font, QWidget* parent = nullptr);
    // The chosen character; 0 when none.
    char32_t Selected() const;
    // Chooses the character when the grid shows it; false otherwise.
    bool Select(char32_t codePoint);

    QTableWidget* Grid;
    QLabel* Code;
    QPushButton* InsertButton;

private:
    void ShowCode();
};

// Bullets and numbering: the list type, the level (1 the outermost), numbering from a given number, or
// removing the lists ("Удалить список" accepts with Remove set).
class TRVListDialog : public QDialog {
public:
    explicit TRVListDialog(const TRVListRequest& initial, QWidget* parent = nullptr);
    TRVListRequest Request() const;

    QComboBox* Type;
    QSpinBox* Level;
    QCheckBox* UseStartFrom;
    QSpinBox* StartFrom;
    QPushButton* RemoveButton;
    QPushButton* OkButton;

private:
    bool FRemove = false;
};

// A text colour or a text background colour: the colour picker with "ОК" and "Отмена", and "Нет" (no
// colour) where the colour may be none. It opens at the colour as the text shows it (system colours
// through the fixed table, no colour as white); confirming the colour it opened at changes nothing.
class TRVColorDialog : public QDialog {
public:
    TRVColorDialog(TColor color, bool allowNone, const QString& title, QWidget* parent = nullptr);
    // After the dialog closed: true when a colour was chosen, then in color (clNone after "Нет").
    bool Chosen(TColor& color) const;

    QColorDialog* Picker;
    QPushButton* OkButton;
    QPushButton* NoneButton; // none unless the colour may be none

private:
    QColor FInitial;
    bool FNone = false;
};

// A picture's shown width and height; with "Сохранять пропорции" a change of one keeps the ratio of the
// size the dialog opened with.
class TRVPictureSizeDialog : public QDialog {
public:
    TRVPictureSizeDialog(int width, int height, QWidget* parent = nullptr);
    int PictureWidth() const;
    int PictureHeight() const;

    QSpinBox* WidthBox;
    QSpinBox* HeightBox;
    QCheckBox* KeepProportions;
    QPushButton* OkButton;

private:
    int FWidth0, FHeight0;
    bool FSyncing = false;
};

} // namespace brimlow
