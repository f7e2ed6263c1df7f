// The modeless find dialog: the text to find, whole words, match case and the direction. "Найти далее"
// raises OnFind and leaves the dialog open; the dialog holds no reference to what is searched, so its
// owner decides at each OnFind where to search.
#pragma once

#include <functional>

#include <QDialog>

#include "platform/core/String.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace brimlow {

class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* parent = nullptr);

    String FindText() const;
    void SetFindText(const String& text);
    bool MatchCase() const;
    bool WholeWord() const;
    bool Down() const; // the direction is down (else up)

    // Shows the dialog without blocking, or brings it to the front, with its text selected.
    void Execute();

    std::function<void()> OnFind;

    QLineEdit* FindEdit;
    QCheckBox* WholeWordBox;
    QCheckBox* MatchCaseBox;
    QRadioButton* UpButton;
    QRadioButton* DownButton;
    QPushButton* FindNextButton;
};

} // namespace brimlow
