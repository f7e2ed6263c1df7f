/*
 * Builds a search window that stays open beside the program and reports each request through the
 * OnFind callback. The constructor creates and wires the controls; the owner sets OnFind, calls
 * Execute and reads the text and options through the getters when the callback runs. The dialog
 * keeps its entries between uses, as closing only hides it.
 */
#include "platform/gui/FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/gui/QtString.h"

namespace brimlow {

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QString::fromUtf8("Найти"));
    setModal(false);

    auto* label = new QLabel(QString::fromUtf8("&Что:"), this);
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    // The buddy makes the label's Alt shortcut move the focus to the edit.
    label->setBuddy(FindEdit);
    WholeWordBox = new QCheckBox(QString::fromUtf8("Только слово &целиком"), this);
    WholeWordBox->setObjectName(QStringLiteral("WholeWordBox"));
    MatchCaseBox = new QCheckBox(QString::fromUtf8("С учетом &регистра"), this);
    MatchCaseBox->setObjectName(QStringLiteral("MatchCaseBox"));
    auto* direction = new QGroupBox(QString::fromUtf8("Направление"), this);
    // Both radio buttons have the group box as parent, which makes them exclude each other; Down()
    // therefore needs to look at only one of them.
    UpButton = new QRadioButton(QString::fromUtf8("&Вверх"), direction);
    UpButton->setObjectName(QStringLiteral("UpButton"));
    DownButton = new QRadioButton(QString::fromUtf8("В&низ"), direction);
    DownButton->setObjectName(QStringLiteral("DownButton"));
    DownButton->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(UpButton);
    directionLayout->addWidget(DownButton);

    FindNextButton = new QPushButton(QString::fromUtf8("&Найти далее"), this);
    FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
    // Enter in the edit presses this button. It starts disabled because the field starts empty and
    // no textChanged has been sent yet.
    FindNextButton->setDefault(true);
    FindNextButton->setEnabled(false);
    auto* cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(FindEdit, 0, 1, 1, 2);
    grid->addWidget(FindNextButton, 0, 3);
    grid->addWidget(WholeWordBox, 1, 0, 1, 2);
    grid->addWidget(direction, 1, 2, 2, 1);
    grid->addWidget(cancel, 1, 3);
    grid->addWidget(MatchCaseBox, 2, 0, 1, 2);

    // SetFindText also passes here when it changes the text, so the button follows text set by the
    // program as well as typed text.
    connect(FindEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { FindNextButton->setEnabled(!text.isEmpty()); });
    connect(FindNextButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a dialog without a callback ignores the click.
        if (OnFind) OnFind();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

String TFindDialog::FindText() const { return FromQString(FindEdit->text()); }
void TFindDialog::SetFindText(const String& text) { FindEdit->setText(ToQString(text)); }
bool TFindDialog::MatchCase() const { return MatchCaseBox->isChecked(); }
bool TFindDialog::WholeWord() const { return WholeWordBox->isChecked(); }
bool TFindDialog::Down() const { return DownButton->isChecked(); }

// Showing comes first, since raising and activating act on a visible window. Selecting the whole
// text lets the next typed character replace the old search.
void TFindDialog::Execute() {
    show();
    raise();
    activateWindow();
    FindEdit->setFocus();
    FindEdit->selectAll();
}

} // namespace brimlow
