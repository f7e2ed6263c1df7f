/*
 * Builds the dialogs behind the rich-text commands: replace, symbol, list, colour and picture
 * size. Their widgets are children of the dialog, so Qt deletes them with it. The replace dialog
 * works on the editor while it is open. The others just collect a choice: the caller runs them,
 * reads the result while the dialog object still exists, and applies it.
 */
#include "richtext/controls/qt/RVDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include "platform/gui/QtColor.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/core/RVSearch.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVGraphicItem.h"

namespace brimlow {

// --- replace ---

TRVReplaceDialog::TRVReplaceDialog(ZIdodUvezEdit& editor, QWidget* parent) : QDialog(parent), FEditor(editor) {
    setObjectName(QStringLiteral("RVReplaceDialog"));
    setWindowTitle(QStringLiteral("Замена"));
    auto* grid = new QGridLayout(this);
    FindEdit = new QLineEdit(this);
    ReplaceEdit = new QLineEdit(this);
    MatchCase = new QCheckBox(QStringLiteral("С учетом регистра"), this);
    WholeWord = new QCheckBox(QStringLiteral("Только слово целиком"), this);
    FindNextButton = new QPushButton(QStringLiteral("Найти далее"), this);
    ReplaceButton = new QPushButton(QStringLiteral("Заменить"), this);
    ReplaceAllButton = new QPushButton(QStringLiteral("Заменить все"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    Status = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("Найти:"), this), 0, 0);
    grid->addWidget(FindEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Заменить на:"), this), 1, 0);
    grid->addWidget(ReplaceEdit, 1, 1);
    grid->addWidget(MatchCase, 2, 1);
    grid->addWidget(WholeWord, 3, 1);
    grid->addWidget(Status, 4, 0, 1, 2);
    auto* buttons = new QVBoxLayout();
    for (QPushButton* b : {FindNextButton, ReplaceButton, ReplaceAllButton, close}) {
        // Qt makes push buttons in a dialog auto-default, so Enter would press whichever has the
        // focus. With that off, Enter goes to the find button, the one explicit default below.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
    FindNextButton->setDefault(true);
    // The selected text is what one usually wants to replace.
    if (editor.SelectionExists()) FindEdit->setText(ToQString(editor.GetSelText()));
    connect(FindNextButton, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(ReplaceButton, &QPushButton::clicked, this, [this] { Replace(); });
    connect(ReplaceAllButton, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Read from the widgets at each call, so a button uses the text as it stands then. The values are
// matched to the fields by position.
TRVReplaceRequest TRVReplaceDialog::Request() const {
    return TRVReplaceRequest{FromQString(FindEdit->text()), FromQString(ReplaceEdit->text()), MatchCase->isChecked(),
                             WholeWord->isChecked()};
}

bool TRVReplaceDialog::FindNext() {
    const TRVReplaceRequest r = Request();
    if (r.FindText.empty()) return false;
    TRVESearchOptions o{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoMultiItem};
    if (r.MatchCase) o.Include(TRVESearchOption::rvseoMatchCase);
    if (r.WholeWord) o.Include(TRVESearchOption::rvseoWholeWord);
    const bool found = FEditor.SearchText(r.FindText, o);
    Status->setText(found ? QString() : QStringLiteral("Искомый текст не найден"));
    return found;
}

void TRVReplaceDialog::Replace() {
    // Searching stays possible in a read-only editor; the two replacing commands do nothing there.
    if (FEditor.ReadOnly()) return;
    // The match find next selected, in the cell being edited when it lies in one.
    RVReplaceSelection(FEditor.Editor().Active(), Request());
    // Moves on at once, so repeated presses go from match to match. When none is left, FindNext
    // says so in the status line.
    FindNext();
}

void TRVReplaceDialog::ReplaceAll() {
    if (FEditor.ReadOnly()) return;
    // Starts from the main editor, not from Active as Replace does, so a cell being edited does
    // not become the starting point.
    const int count = RVReplaceAll(FEditor.Editor(), Request());
    Status->setText(count > 0 ? QStringLiteral("Заменено: %1").arg(count) : QStringLiteral("Искомый текст не найден"));
}

// --- symbol ---

namespace {
constexpr int kSymbolColumns = 16;
// The code point is kept beside the displayed text; Selected and Select read it from here.
constexpr int kCodeRole = Qt::UserRole;
} // namespace

TRVSymbolDialog::TRVSymbolDialog(const QFont& font, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RVSymbolDialog"));
    setWindowTitle(QStringLiteral("Символ"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Шрифт: %1").arg(font.family()), this));
    Grid = new QTableWidget(this);
    Grid->setColumnCount(kSymbolColumns);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont shown = font;
    // A font sized in pixels reports -1 points and also gets 12.
    shown.setPointSize(std::max(font.pointSize(), 12));
    Grid->setFont(shown);
    const QFontMetrics metrics(font);
    std::vector<char32_t> codes;
    for (char32_t c = 0x20; c <= 0xFFFD; ++c) {
        // Skips delete and the C1 controls (7F to 9F), and the surrogates (D800 to DFFF), which
        // are halves of UTF-16 pairs and not characters.
        if ((c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000)) continue;
        if (metrics.inFontUcs4(c)) codes.push_back(c);
    }
    // Rounds up so that a part-filled last row counts: 95 codes give (95 + 15) / 16 = 6 rows, with
    // 15 cells used in the last. No codes give no rows.
    Grid->setRowCount(static_cast<int>((codes.size() + kSymbolColumns - 1) / kSymbolColumns));
    for (size_t i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        auto* item = new QTableWidgetItem(QString::fromUcs4(&c, 1));
        item->setData(kCodeRole, static_cast<uint>(c));
        item->setTextAlignment(Qt::AlignCenter);
        // Fills row by row: index 35 lands in row 2, column 3. The table takes ownership of the
        // item.
        Grid->setItem(static_cast<int>(i / kSymbolColumns), static_cast<int>(i % kSymbolColumns), item);
    }
    Grid->horizontalHeader()->setDefaultSectionSize(QFontMetrics(shown).height() + 8);
    Grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(shown).height() + 8);
    layout->addWidget(Grid);
    Code = new QLabel(this);
    layout->addWidget(Code);
    auto* buttons = new QDialogButtonBox(this);
    InsertButton = buttons->addButton(QStringLiteral("Вставить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] { ShowCode(); });
    connect(Grid, &QTableWidget::itemDoubleClicked, this, [this] {
        if (Selected() != 0) accept();
    });
    // Has to come after Code and InsertButton exist. Nothing is selected yet, so the insert button
    // starts disabled.
    ShowCode();
}

char32_t TRVSymbolDialog::Selected() const {
    const QTableWidgetItem* item = Grid->currentItem();
    // A cell can be current without being selected, hence both tests. Zero can stand for no choice
    // because the grid's codes start at 20 hex.
    return item && item->isSelected() ? static_cast<char32_t>(item->data(kCodeRole).toUInt()) : 0;
}

// Gives false, with the selection unchanged, when the grid lacks the code point. Cells after the
// last code are null and are passed over.
bool TRVSymbolDialog::Select(char32_t codePoint) {
    for (int row = 0; row < Grid->rowCount(); ++row)
        for (int col = 0; col < kSymbolColumns; ++col)
            if (QTableWidgetItem* item = Grid->item(row, col);
                item && item->data(kCodeRole).toUInt() == static_cast<uint>(codePoint)) {
                Grid->setCurrentItem(item);
                Grid->scrollToItem(item);
                return true;
            }
    return false;
}

void TRVSymbolDialog::ShowCode() {
    const char32_t c = Selected();
    InsertButton->setEnabled(c != 0);
    // The hex value is padded to four digits: 171 gives ab, then AB, then 00AB, shown as U+00AB
    // (171).
    Code->setText(c == 0 ? QString()
                         : QStringLiteral("U+%1 (%2)")
                               .arg(QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                               .arg(static_cast<uint>(c)));
}

// --- lists ---

namespace {
struct TListChoice {
    const char* Caption;
    TRVListType Type;
};
// The combo box is filled in this order, and Request turns its index back into a type through the
// same rows.
const TListChoice kListChoices[] = {
    {"Маркер", TRVListType::rvlstBullet},         {"1, 2, 3", TRVListType::rvlstDecimal},
    {"a, b, c", TRVListType::rvlstLowerAlpha},    {"A, B, C", TRVListType::rvlstUpperAlpha},
    {"i, ii, iii", TRVListType::rvlstLowerRoman}, {"I, II, III", TRVListType::rvlstUpperRoman},
};
} // namespace

TRVListDialog::TRVListDialog(const TRVListRequest& initial, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RVListDialog"));
    setWindowTitle(QStringLiteral("Маркеры и нумерация"));
    auto* form = new QFormLayout(this);
    Type = new QComboBox(this);
    for (const TListChoice& c : kListChoices) {
        Type->addItem(QString::fromUtf8(c.Caption));
        // A type the table lacks, such as a picture bullet, leaves the first entry chosen, since a
        // combo box selects the first item added to it.
        if (c.Type == initial.Type) Type->setCurrentIndex(Type->count() - 1);
    }
    form->addRow(QStringLiteral("Тип:"), Type);
    Level = new QSpinBox(this);
    Level->setRange(1, kRVListLevelCount);
    // The request counts levels from 0 and the box from 1: Level 2 shows as 3, and Request takes
    // the one off again.
    Level->setValue(std::clamp(initial.Level + 1, 1, kRVListLevelCount));
    form->addRow(QStringLiteral("Уровень:"), Level);
    UseStartFrom = new QCheckBox(QStringLiteral("Начать с:"), this);
    UseStartFrom->setChecked(initial.UseStartFrom);
    StartFrom = new QSpinBox(this);
    StartFrom->setRange(0, 100000);
    StartFrom->setValue(initial.StartFrom);
    // Set by hand because the signal connected below reports later changes only.
    StartFrom->setEnabled(initial.UseStartFrom);
    form->addRow(UseStartFrom, StartFrom);
    connect(UseStartFrom, &QCheckBox::toggled, StartFrom, &QWidget::setEnabled);
    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    // An action-role button does not close the dialog by itself, so its handler marks the removal
    // and accepts.
    RemoveButton = buttons->addButton(QStringLiteral("Удалить список"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        FRemove = true;
        accept();
    });
}

TRVListRequest TRVListDialog::Request() const {
    TRVListRequest r;
    r.Remove = FRemove;
    r.Type = kListChoices[std::clamp(Type->currentIndex(), 0, static_cast<int>(std::size(kListChoices)) - 1)].Type;
    r.Level = Level->value() - 1;
    r.UseStartFrom = UseStartFrom->isChecked();
    // Filled in even when the box is unticked, so the receiver has to look at UseStartFrom first.
    r.StartFrom = StartFrom->value();
    return r;
}

// --- colour ---

TRVColorDialog::TRVColorDialog(TColor color, bool allowNone, const QString& title, QWidget* parent)
    : QDialog(parent), NoneButton(nullptr) {
    setObjectName(QStringLiteral("RVColorDialog"));
    setWindowTitle(title);
    const QColor shown = ToQColor(color);
    // A value that gives no valid Qt colour opens the picker at white.
    FInitial = shown.isValid() ? shown : QColor(Qt::white);
    auto* layout = new QVBoxLayout(this);
    // The picker is shown as a part of this dialog, with our buttons below it.
    Picker = new QColorDialog(FInitial, this);
    // QColorDialog is a window by default; as a plain widget it can sit in this layout. A native
    // dialog could not be embedded, and the picker's own buttons would close just the picker, so
    // both are turned off.
    Picker->setWindowFlags(Qt::Widget);
    Picker->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    Picker->setCurrentColor(FInitial);
    layout->addWidget(Picker);
    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    if (allowNone) NoneButton = buttons->addButton(QStringLiteral("Нет"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (NoneButton)
        connect(NoneButton, &QPushButton::clicked, this, [this] {
            FNone = true;
            accept();
        });
}

bool TRVColorDialog::Chosen(TColor& color) const {
    if (result() != QDialog::Accepted) return false;
    // The flag outranks the picker, whatever colour is shown there.
    if (FNone) {
        color = clNone;
        return true;
    }
    const QColor c = Picker->currentColor();
    // An unchanged colour counts as no choice, so the caller leaves the text alone. The comparison
    // ignores alpha, so a change of transparency alone does not count.
    if (!c.isValid() || c.rgb() == FInitial.rgb()) return false;
    color = FromQColor(c);
    return true;
}

// --- picture size ---

TRVPictureSizeDialog::TRVPictureSizeDialog(int width, int height, QWidget* parent)
    : QDialog(parent), FWidth0(std::max(width, 1)), FHeight0(std::max(height, 1)) {
    setObjectName(QStringLiteral("RVPictureSizeDialog"));
    setWindowTitle(QStringLiteral("Свойства рисунка"));
    auto* form = new QFormLayout(this);
    WidthBox = new QSpinBox(this);
    HeightBox = new QSpinBox(this);
    for (QSpinBox* box : {WidthBox, HeightBox}) {
        // Set before the values, which would otherwise be cut to the spin box's default maximum of
        // 99.
        box->setRange(1, kRVMaxDisplayedPictureSide);
        box->setSuffix(QStringLiteral(" пикс."));
    }
    WidthBox->setValue(FWidth0);
    HeightBox->setValue(FHeight0);
    form->addRow(QStringLiteral("Ширина:"), WidthBox);
    form->addRow(QStringLiteral("Высота:"), HeightBox);
    KeepProportions = new QCheckBox(QStringLiteral("Сохранять пропорции"), this);
    KeepProportions->setChecked(true);
    form->addRow(KeepProportions);
    // One side follows the other in the opening size's ratio.
    auto follow = [this](QSpinBox* changed, QSpinBox* other, int from, int to) {
        // Setting the other box raises its own valueChanged, and FSyncing stops that from coming
        // back. From 300 x 200, width 100 gives height 67; unguarded, 67 would send back 100.5,
        // rounded to 101, and overwrite the width just typed.
        if (FSyncing || !KeepProportions->isChecked()) return;
        FSyncing = true;
        // The ratio comes from the opening size each time, so rounding errors do not add up. From
        // 1000 x 2, width 100 gives 0.2, which rounds to 0 and is raised to 1. The divisor is at
        // least 1, as the constructor raises both opening sides.
        other->setValue(std::max(1, static_cast<int>(std::lround(double(changed->value()) * to / from))));
        FSyncing = false;
    };
    // Connected after the opening values are set, so opening the dialog adjusts neither side. The
    // lambda copies follow, a local that is gone when the signal fires.
    connect(WidthBox, &QSpinBox::valueChanged, this, [=, this] { follow(WidthBox, HeightBox, FWidth0, FHeight0); });
    connect(HeightBox, &QSpinBox::valueChanged, this, [=, this] { follow(HeightBox, WidthBox, FHeight0, FWidth0); });
    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int TRVPictureSizeDialog::PictureWidth() const { return WidthBox->value(); }
int TRVPictureSizeDialog::PictureHeight() const { return HeightBox->value(); }

} // namespace brimlow
