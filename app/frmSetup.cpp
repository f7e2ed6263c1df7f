/*
 * Lets the user edit the options and item styles on a private copy and see the styles applied to a
 * sample recipe. When the form is shown, Config is copied into the controls and into RVS; edits
 * change the controls and RVS, and RaveDove is laid out again from it. accept copies the result
 * back to Config and saves; closing otherwise leaves Config alone, and the next showing overwrites
 * the abandoned edits. One number, 0 to 7, ties it together: list row, text style, paragraph style
 * and Config item style of an element share it.
 */
#include "app/frmSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Config.h"
#include "app/frmParagraph.h"
#include "platform/gui/ColorBox.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The row in this list is the element's number in RVS and in Config, so a reordering here has to
// be made in kSample, kItemElements and the saved styles as well.
const char* const kElements[TConfig::kItemStyleCount] = {
    "Название рецепта", "Описание", "Заголовок \"Состав\"", "Состав", "Заголовок \"Приготовление\"",
    "Приготовление", "Заголовок \"Примечание\"", "Примечание"};

// The sample recipe: each text in the text and paragraph style of its element; line breaks make
// further paragraphs in the same styles.
const struct {
    int Element;
    const char* Text;
} kSample[] = {
    {0, "Название рецепта"},
    {1, "краткое описание рецепта"},
    {2, "Состав"},
    {3, "свиное филе - 800-1000г.,\r\nяйцо - 2-3 шт.,\r\nмука для панировки,растительное масло для жарки,\r\n"
        "соль, перец"},
    {4, "Приготовление"},
    {5, "Свиное филе нарезать поперек волокон на кусочки толщиной 1-1,5 см. Каждый кусочек мяса отбить, затем "
        "посолить и поперчить.\r\nКусочки отбитого мяса обмакивать в муку, а затем в яйцо и обжаривать на "
        "сковороде с обеих сторон на растительном масле до образования золотистой корочки."},
    {6, "Примечание"},
    {7, "Рецепт из Brimlow"},
};

// The element of each item of the sample, in item order.
constexpr int kItemElements[] = {0, 1, 2, 3, 3, 3, 3, 4, 5, 5, 6, 7};

// ToChoice and FromChoice mirror each other: a font makes the trip to the font dialog and back
// through both, so a property handled in only one of them is lost on the way.
TFontChoice ToChoice(const TFontInfo& font) {
    TFontDescription d;
    font.AssignTo(d);
    TFontChoice c;
    c.Name = d.Name;
    c.Size = d.Size;
    c.Color = d.Color;
    c.Bold = d.Style.Contains(TFontStyle::fsBold);
    c.Italic = d.Style.Contains(TFontStyle::fsItalic);
    c.Underline = d.Style.Contains(TFontStyle::fsUnderline);
    c.StrikeOut = d.Style.Contains(TFontStyle::fsStrikeOut);
    c.Charset = d.Charset;
    return c;
}

TFontDescription FromChoice(const TFontChoice& c) {
    TFontDescription d;
    d.Name = c.Name;
    d.Size = c.Size;
    d.Color = c.Color;
    if (c.Bold) d.Style.Include(TFontStyle::fsBold);
    if (c.Italic) d.Style.Include(TFontStyle::fsItalic);
    if (c.Underline) d.Style.Include(TFontStyle::fsUnderline);
    if (c.StrikeOut) d.Style.Include(TFontStyle::fsStrikeOut);
    d.Charset = c.Charset;
    return d;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent), RVS(std::make_unique<TRVStyle>()) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QString::fromUtf8("Настройка"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(601, 501);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));

    // The pages are made without a parent; addTab puts them into Pages, which then owns them.
    auto* pgMain = new QWidget;
    pgMain->setObjectName(QStringLiteral("pgMain"));
    cbOpenLast = new QCheckBox(QString::fromUtf8("При запуске программы &загружать последний редактируемый файл"), pgMain);
    cbOpenLast->setObjectName(QStringLiteral("cbOpenLast"));
    cbSingleInstance = new QCheckBox(QString::fromUtf8("Запускать только &одну копию программы"), pgMain);
    cbSingleInstance->setObjectName(QStringLiteral("cbSingleInstance"));
    cbAnimation = new QCheckBox(QString::fromUtf8("Показывать анимацию &картинок"), pgMain);
    cbAnimation->setObjectName(QStringLiteral("cbAnimation"));
    auto* mainLayout = new QVBoxLayout(pgMain);
    mainLayout->addWidget(cbOpenLast);
    mainLayout->addWidget(cbSingleInstance);
    mainLayout->addWidget(cbAnimation);
    mainLayout->addStretch();
    Pages->addTab(pgMain, QString::fromUtf8("&Параметры"));

    auto* pgEditor = new QWidget;
    pgEditor->setObjectName(QStringLiteral("pgEditor"));
    ElementComboBox = new QComboBox(pgEditor);
    ElementComboBox->setObjectName(QStringLiteral("ElementComboBox"));
    for (const char* e : kElements) ElementComboBox->addItem(QString::fromUtf8(e));
    btnFont = Button(pgEditor, "btnFont", "&Шрифт...");
    btnPara = Button(pgEditor, "btnPara", "&Абзац...");
    BackColorCombo = new TColorBox(pgEditor);
    BackColorCombo->setObjectName(QStringLiteral("BackColorCombo"));
    BackColorCombo->SetAutoColor(clWindow, u"Авто");
    BackColorCombo->SetNoneCaption(u"Нет");
    FontColorCombo = new TColorBox(pgEditor);
    FontColorCombo->setObjectName(QStringLiteral("FontColorCombo"));
    FontColorCombo->SetAutoColor(clBlack, u"Авто");
    RaveDove = new ZIdodUvez(pgEditor);
    RaveDove->setObjectName(QStringLiteral("RaveDove"));
    RaveDove->setFrameShape(QFrame::NoFrame);
    // The sample draws with the working copy, so a change to a style in RVS shows after the next
    // Reformat.
    RaveDove->SetStyle(RVS.get());

    auto* elementLabel = new QLabel(QString::fromUtf8("&Элемент"), pgEditor);
    elementLabel->setBuddy(ElementComboBox);
    auto* backLabel = new QLabel(QString::fromUtf8("&Фон:"), pgEditor);
    backLabel->setBuddy(BackColorCombo);
    auto* panel = new QHBoxLayout;
    panel->addWidget(elementLabel);
    panel->addWidget(ElementComboBox, 1);
    panel->addWidget(btnFont);
    panel->addWidget(FontColorCombo);
    panel->addWidget(btnPara);
    panel->addSpacing(12);
    panel->addWidget(backLabel);
    panel->addWidget(BackColorCombo);
    auto* editorLayout = new QVBoxLayout(pgEditor);
    editorLayout->addLayout(panel);
    editorLayout->addWidget(RaveDove, 1);
    Pages->addTab(pgEditor, QString::fromUtf8("&Настройка шаблона"));

    auto* buttonSave = Button(this, "ButtonSave", "Сохранить");
    buttonSave->setDefault(true);
    auto* buttonCancel = Button(this, "ButtonCancel", "Отмена");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(buttonSave);
    bottom->addWidget(buttonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addLayout(bottom);

    connect(buttonSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the list is filled: the first addItem already makes row 0 current, and
    // ShowElementColor would then look up a style before LoadStyles has run.
    connect(ElementComboBox, &QComboBox::currentIndexChanged, this, [this] { ShowElementColor(); });
    connect(btnFont, &QPushButton::clicked, this, [this] { btnFontClick(); });
    connect(btnPara, &QPushButton::clicked, this, [this] { btnParaClick(); });
    FontColorCombo->OnChange = [this](TColor color) {
        RVS->TextStyles()[ElementComboBox->currentIndex()].SetColor(color);
        RaveDove->Reformat();
    };
    BackColorCombo->OnChange = [this](TColor color) { RaveDove->SetColor(color); };
    RaveDove->OnRVMouseDown = [this](TCustomRaveDove*, TMouseButton button, TShiftState, int itemNo, int, int) {
        if (button != TMouseButton::mbLeft) return;
        // An item number outside the sample gives -1 and leaves the selection as it is.
        if (const int element = ElementOfSampleItem(itemNo); element >= 0) SelectElement(element);
    };

    Pages->setCurrentIndex(0);
    // The styles come first because the sample's items refer to them by number. The text is added
    // just this once; later showings replace the styles beneath it and lay it out again.
    LoadStyles();
    AddSample();
}

// Defined here, where TRVStyle is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
TSetupForm::~TSetupForm() = default;

// The sample's texts split at their line breaks: the ingredients (element 3) make items 3 to 6 and
// the cooking text (element 5) items 8 and 9, giving 12 items in all. Item 5 thus returns 3, and
// item 12 returns -1. A line added to or removed from kSample needs the same change in
// kItemElements, or clicks select the wrong element.
int TSetupForm::ElementOfSampleItem(int itemNo) {
    constexpr int count = static_cast<int>(std::size(kItemElements));
    return itemNo >= 0 && itemNo < count ? kItemElements[itemNo] : -1;
}

void TSetupForm::LoadStyles() {
    TFontInfos& fonts = RVS->TextStyles();
    TParaInfos& paras = RVS->ParaStyles();
    // Both lists are emptied and refilled in Config's order, so that position i is again element
    // i.
    fonts.Clear();
    paras.Clear();
    for (int i = 0; i < TConfig::kItemStyleCount; ++i) {
        fonts.Add().Assign(Config->ItemStyle(i).Font);
        paras.Add().Assign(Config->ItemStyle(i).Para);
    }
}

void TSetupForm::AddSample() {
    for (const auto& s : kSample) RaveDove->AddTextNL(Utf8ToUtf16(s.Text), s.Element, s.Element, s.Element);
}

void TSetupForm::showEvent(QShowEvent* event) {
    BackColorCombo->SetSelectedColor(Config->BackGround);
    RaveDove->SetColor(Config->BackGround);
    cbOpenLast->setChecked(Config->isLoadLast);
    cbSingleInstance->setChecked(Config->isSingleInstance);
    cbAnimation->setChecked(Config->isAnimation);
    LoadStyles();
    // The list keeps its row between showings, but the style behind it has just been replaced, so
    // the colour box is set again.
    ShowElementColor();
    RaveDove->Reformat();
    QDialog::showEvent(event);
}

void TSetupForm::SelectElement(int index) {
    ElementComboBox->setCurrentIndex(index); // the colour box follows
    // setCurrentIndex signals only on a change; this call refreshes the colour box also when the
    // element was current already.
    ShowElementColor();
}

void TSetupForm::ShowElementColor() {
    FontColorCombo->SetSelectedColor(RVS->TextStyles()[ElementComboBox->currentIndex()].Color());
}

void TSetupForm::btnFontClick() {
    TFontInfo& font = RVS->TextStyles()[ElementComboBox->currentIndex()];
    TFontChoice choice = ToChoice(font);
    if (ExecuteFontDialog(choice, this)) font.Assign(FromChoice(choice));
    // The font dialog's choice includes a colour, so the colour box may have to follow.
    ShowElementColor();
    RaveDove->Reformat();
}

void TSetupForm::btnParaClick() {
    TParaInfo& para = RVS->ParaStyles()[ElementComboBox->currentIndex()];
    // The dialog works on a copy, and para takes it over only after confirmation.
    TParaInfo copy;
    copy.Assign(para);
    if (EditParaFormat(copy)) para.Assign(copy);
    RaveDove->Reformat();
}

void TSetupForm::accept() {
    Config->BackGround = BackColorCombo->SelectedColor();
    Config->isLoadLast = cbOpenLast->isChecked();
    Config->isSingleInstance = cbSingleInstance->isChecked();
    Config->isAnimation = cbAnimation->isChecked();
    for (int i = 0; i < TConfig::kItemStyleCount; ++i) {
        Config->ItemStyle(i).Font.Assign(RVS->TextStyles()[i]);
        Config->ItemStyle(i).Para.Assign(RVS->ParaStyles()[i]);
    }
    // A failed save does not keep the form open: the values are in Config already and hold for
    // this run, and the dialog still closes with OK.
    if (!Config->Save())
        ShowError(u"Не удалось записать настройки в файл " + Config->IniFile().FileName() +
                  u". Они действуют до выхода из программы.");
    QDialog::accept();
}

} // namespace brimlow
