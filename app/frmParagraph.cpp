/*
 * Builds a small modal form in code and passes one paragraph style through it. EditParaFormat
 * copies the style's values into the controls, waits for the answer and writes them back only
 * after confirmation, so a cancelled run leaves the style as it was. The controls are public
 * members and carry the values between these steps; the dialog keeps no reference to the style.
 * The alignment list and TRVAlignment are tied by number, so their orders must match.
 */
#include "app/frmParagraph.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/gui/Dialogs.h"
#include "richtext/model/RVParaInfo.h"

namespace brimlow {

namespace {

// The range also clamps values set from code: setValue(12000) on an indent box shows 10000, and
// that is what value() then returns.
QSpinBox* NumberBox(QWidget* parent, const char* name, int min, int max) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    return box;
}

} // namespace

TParaFormatDlg::TParaFormatDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ParaFormatDlg"));
    setWindowTitle(QString::fromUtf8("Абзац"));
    resize(353, 264);

    Alignment = new QComboBox(this);
    Alignment->setObjectName(QStringLiteral("Alignment"));
    Alignment->addItems({QString::fromUtf8("по левому краю"), QString::fromUtf8("по правому краю"),
                         QString::fromUtf8("по центру"), QString::fromUtf8("по ширине")});
    auto* alignLabel = new QLabel(QString::fromUtf8("&Выравнивание:"), this);
    // The & letter of a label works through its buddy. In the form layouts below, addRow sets the
    // buddy itself for rows whose field is a widget.
    alignLabel->setBuddy(Alignment);

    auto* indents = new QGroupBox(QString::fromUtf8("Отступ"), this);
    LeftIndent = NumberBox(indents, "LeftIndent", -10000, 10000);
    RightIndent = NumberBox(indents, "RightIndent", -10000, 10000);
    FirstIndent = NumberBox(indents, "FirstIndent", -10000, 10000);
    auto* indentForm = new QFormLayout(indents);
    indentForm->addRow(QString::fromUtf8("&слева:"), LeftIndent);
    indentForm->addRow(QString::fromUtf8("с&права:"), RightIndent);
    indentForm->addRow(QString::fromUtf8("первая &строка:"), FirstIndent);

    auto* spacing = new QGroupBox(QString::fromUtf8("Интервал"), this);
    SpaceBefore = NumberBox(spacing, "SpaceBefore", -10000, 10000);
    SpaceAfter = NumberBox(spacing, "SpaceAfter", -10000, 10000);
    LineSpacing = NumberBox(spacing, "LineSpacing", 1, 1000);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(LineSpacing);
    lineRow->addWidget(new QLabel(QStringLiteral("%"), spacing));
    auto* spacingForm = new QFormLayout(spacing);
    spacingForm->addRow(QString::fromUtf8("п&еред:"), SpaceBefore);
    spacingForm->addRow(QString::fromUtf8("п&осле:"), SpaceAfter);
    spacingForm->addRow(QString::fromUtf8("&междустрочный:"), lineRow);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("ОК"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
    // The buttons act through their roles: AcceptRole raises accepted and RejectRole raises
    // rejected, so neither needs a connection of its own.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // top and groups start without a parent; addLayout hands them to layout, which then owns them.
    auto* top = new QHBoxLayout;
    top->addWidget(alignLabel);
    top->addWidget(Alignment, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(indents);
    groups->addWidget(spacing);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(groups);
    layout->addStretch();
    layout->addWidget(buttons);
}

bool EditParaFormat(TParaInfo& Para) {
    TParaFormatDlg dialog;
    dialog.LeftIndent->setValue(Para.LeftIndent());
    dialog.RightIndent->setValue(Para.RightIndent());
    dialog.FirstIndent->setValue(Para.FirstIndent());
    dialog.Alignment->setCurrentIndex(static_cast<int>(Para.Alignment()));
    dialog.SpaceBefore->setValue(Para.SpaceBefore());
    dialog.SpaceAfter->setValue(Para.SpaceAfter());
    dialog.LineSpacing->setValue(Para.LineSpacing());
    if (!RunModal(dialog)) return false;
    Para.SetFirstIndent(dialog.FirstIndent->value());
    Para.SetRightIndent(dialog.RightIndent->value());
    Para.SetLeftIndent(dialog.LeftIndent->value());
    // currentIndex is -1 when the style's alignment had no entry in the list and none was chosen;
    // max turns that into 0, the first entry. Choosing the third entry gives index 2 and the
    // enumerator with value 2.
    Para.SetAlignment(static_cast<TRVAlignment>(std::max(0, dialog.Alignment->currentIndex())));
    Para.SetSpaceBefore(dialog.SpaceBefore->value());
    Para.SetSpaceAfter(dialog.SpaceAfter->value());
    Para.SetLineSpacing(dialog.LineSpacing->value());
    return true;
}

} // namespace brimlow
