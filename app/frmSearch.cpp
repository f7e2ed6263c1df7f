/*
 * Builds the search form and turns its controls into the three values a search needs: text, scope
 * bits and search type. Nothing is searched or stored here; the Get methods look at the controls
 * afresh on each call, so the entries last as long as the form itself. The order of the entries in
 * the method list has to agree with the cases in GetSearchType.
 */
#include "app/frmSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

QCheckBox* Box(QWidget* parent, const char* name, const char* text) {
    auto* b = new QCheckBox(QString::fromUtf8(text), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

TSearchForm::TSearchForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SearchForm"));
    setWindowTitle(QString::fromUtf8("Поиск рецептов"));
    // The flags are listed in full, so the title bar asks for a system menu and a close button but
    // no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(331, 251);

    SearchTextEdit = new QLineEdit(this);
    SearchTextEdit->setObjectName(QStringLiteral("SearchTextEdit"));
    auto* textLabel = new QLabel(QString::fromUtf8("&Что поищем:"), this);
    textLabel->setBuddy(SearchTextEdit);
    SearchTypeCombo = new QComboBox(this);
    SearchTypeCombo->setObjectName(QStringLiteral("SearchTypeCombo"));
    SearchTypeCombo->addItems(
        {QString::fromUtf8("фраза целиком"), QString::fromUtf8("все слова"), QString::fromUtf8("любое из слов")});
    auto* typeLabel = new QLabel(QString::fromUtf8("&Метод поиска"), this);
    typeLabel->setBuddy(SearchTypeCombo);

    auto* where = new QGroupBox(QString::fromUtf8("Где искать"), this);
    cbEverywhere = Box(where, "cbEverywhere", "&Везде");
    // Checked from the start, so an untouched form already yields kScopeAll.
    cbEverywhere->setChecked(true);
    cbName = Box(where, "cbName", "&Название");
    cbDescr = Box(where, "cbDescr", "&Описание");
    cbStruct = Box(where, "cbStruct", "&Состав");
    cbCook = Box(where, "cbCook", "&Приготовление");
    cbComment = Box(where, "cbComment", "Пр&имечание");
    auto* whereLayout = new QGridLayout(where);
    whereLayout->addWidget(cbEverywhere, 0, 0);
    whereLayout->addWidget(cbName, 1, 0);
    whereLayout->addWidget(cbDescr, 2, 0);
    whereLayout->addWidget(cbStruct, 0, 1);
    whereLayout->addWidget(cbCook, 1, 1);
    whereLayout->addWidget(cbComment, 2, 1);

    auto* start = new QPushButton(QString::fromUtf8("Старт"), this);
    start->setObjectName(QStringLiteral("StartButton"));
    start->setDefault(true);
    auto* close = new QPushButton(QString::fromUtf8("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(start, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textLabel);
    layout->addWidget(SearchTextEdit);
    layout->addWidget(typeLabel);
    layout->addWidget(SearchTypeCombo);
    layout->addWidget(where);
    layout->addStretch();
    layout->addLayout(buttons);
}

void TSearchForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus would otherwise stay on the control used last, for example the start button; this lets
    // typing begin at once when the form is shown again.
    SearchTextEdit->setFocus();
}

String TSearchForm::GetSearchText() const { return FromQString(SearchTextEdit->text()); }

uint16_t TSearchForm::GetSearchScope() const {
    // The check boxes are independent: while cbEverywhere is checked the result holds at least
    // kScopeAll, and the parts narrow the search only once it is cleared. With just cbName and
    // cbCook checked it is kScopeName | kScopeCook; with none checked, 0.
    uint16_t scope = cbEverywhere->isChecked() ? kScopeAll : 0;
    const std::pair<QCheckBox*, uint16_t> parts[] = {
        {cbName, kScopeName}, {cbDescr, kScopeDescr}, {cbStruct, kScopeStruct}, {cbCook, kScopeCook}, {cbComment, kScopeComment}};
    for (const auto& [box, bit] : parts)
        if (box->isChecked()) scope |= bit;
    return scope;
}

TSearchType TSearchForm::GetSearchType() const {
    // An index of -1, no current entry, falls to default together with index 0 and means the whole
    // phrase.
    switch (SearchTypeCombo->currentIndex()) {
    case 1: return TSearchType::stAllWords;
    case 2: return TSearchType::stSomeWord;
    default: return TSearchType::stExactPhrase;
    }
}

} // namespace brimlow
