/*
 * Builds the dialog that asks which recipes picture compression should cover, and reports the
 * answer as a number. The constructor makes every widget and ties the two push buttons straight to
 * QDialog's accept and reject, so the dialog's result tells whether to go ahead. ScopeIndex reads
 * the radio buttons at the moment of the call, and no picture is touched here.
 */
#include "app/frmConvertImages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace brimlow {

TConvertImagesForm::TConvertImagesForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConvertImagesForm"));
    setWindowTitle(QStringLiteral("Сжатие картинок"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* note = new QLabel(
        QStringLiteral("Перед применением данной функции настоятельно рекомендуется сделать резервную копию Вашего файла"), this);
    note->setWordWrap(true);
    QFont bold = note->font();
    bold.setBold(true);
    note->setFont(bold);
    auto* text = new QLabel(QStringLiteral("Все несжатые картинки будут сконвертированы в формат JPEG"), this);
    text->setWordWrap(true);
    auto* rgScope = new QGroupBox(QStringLiteral("Конвертировать картинки"), this);
    rgScope->setObjectName(QStringLiteral("rgScope"));
    // Sharing rgScope as parent is what makes the two radio buttons exclude each other; under
    // different parents both could be checked.
    rgScopeCurrent = new QRadioButton(QStringLiteral("Только в текущем рецепте"), rgScope);
    rgScopeCurrent->setObjectName(QStringLiteral("rgScopeCurrent"));
    // Checked from the start, so there is never a state without a choice.
    rgScopeCurrent->setChecked(true);
    rgScopeAll = new QRadioButton(QStringLiteral("Во всех рецептах"), rgScope);
    rgScopeAll->setObjectName(QStringLiteral("rgScopeAll"));
    auto* scopeLayout = new QVBoxLayout(rgScope);
    scopeLayout->addWidget(rgScopeCurrent);
    scopeLayout->addWidget(rgScopeAll);
    auto* start = new QPushButton(QStringLiteral("Начать конвертацию"), this);
    start->setObjectName(QStringLiteral("StartButton"));
    start->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(start, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(text);
    layout->addWidget(rgScope);
    layout->addLayout(buttons);
}

// One of the two buttons is checked at all times, so testing the second alone decides.
int TConvertImagesForm::ScopeIndex() const { return rgScopeAll->isChecked() ? 1 : 0; }

} // namespace brimlow
