/*
 * Gives the database engine its windows: the password prompt, messages, questions and the wait
 * form. An object that serves the engine installs itself on construction, remembers what it
 * replaced, and puts that back on destruction if it is still the installed one, so such objects
 * should be nested. Engine texts are first looked up in a table of Russian wordings, and each
 * caller decides what to do with an unknown one. The wait window only shows state and passes
 * clicks on to the running form, which it asks its owner for each time.
 */
#include "app/EngineDialogs.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/FailureText.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// The engine speaks English; these are its texts that reach the user, in the program's words.
struct TEngineText {
    const char16_t* English;
    const char16_t* Russian;
};
// The English side must match the engine's text exactly, dots included; one differing character
// sends the text down the caller's path for unknown texts.
constexpr TEngineText kEngineTexts[] = {
    {u"Copy Table...", u"Копирование таблицы..."},
    {u"Import Table...", u"Импорт таблицы..."},
    {u"Export Table...", u"Экспорт таблицы..."},
    {u"Restructure Table...", u"Изменение структуры таблицы..."},
    {u"Batch Moving...", u"Перенос записей..."},
    {u"Repairing Database...", u"Восстановление файла книги..."},
    {u"Compacting Database...", u"Сжатие файла книги..."},
    {u"Changing Database Password...", u"Смена пароля файла книги..."},
    {u"Database file was not correctly closed last time. Do you want to repair it?",
     u"Файл книги в прошлый раз не был закрыт как следует. Восстановить его?"},
    {u"Database file you are opening is of old format. It will be converted to the current Rizizivu Database "
     u"format now. It is recommended to make a backup of the database before continuing.",
     u"Файл книги записан в старом формате и сейчас будет преобразован в нынешний. Прежде рекомендуется "
     u"сделать резервную копию файла."},
};

// The program's words for an engine text it knows; the text itself when it is the program's already;
// none otherwise.
std::optional<String> ProgramWording(StringView text) {
    for (const TEngineText& t : kEngineTexts)
        if (text == t.English) return String(t.Russian);
    // Tried after the table, since the English texts there would not count as the program's own.
    if (IsProgramText(text)) return String(text);
    return std::nullopt;
}

} // namespace

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Пароль книги"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Пароль:"), this));
    // Owned by the dialog through Qt's parent link, so the pointer is good only while the dialog
    // lives.
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(PasswordEdit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TWaitView::TWaitView(IABSEngineUi& owner) : QDialog(nullptr), FOwner(owner) {
    setObjectName(QStringLiteral("WaitForm"));
    setWindowTitle(QStringLiteral("Brimlow"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    Text = new QLabel(this);
    layout->addWidget(Text);
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    layout->addWidget(Progress);
    auto* buttons = new QHBoxLayout;
    AbortButton = new QPushButton(QStringLiteral("Прервать"), this);
    BackgroundButton = new QPushButton(QStringLiteral("В фоновом режиме"), this);
    buttons->addWidget(AbortButton);
    buttons->addWidget(BackgroundButton);
    layout->addLayout(buttons);
    // The form is looked up at each click: the buttons may be pressed while it is being closed.
    connect(AbortButton, &QPushButton::clicked, this, [this] {
        if (TfrmWait* form = FOwner.WaitForm()) form->btnCancelClick();
    });
    connect(BackgroundButton, &QPushButton::clicked, this, [this] {
        if (TfrmWait* form = FOwner.WaitForm()) form->btnBgModeClick();
    });
    // Taken before this window is shown, since afterwards the active window could be this one.
    // With no active window it stays null, and minimising and restoring do nothing.
    if (QWidget* active = QApplication::activeWindow()) FApplication = active->window();
}

void TWaitView::SetMessage(StringView text) {
    // An unknown operation text is replaced by a general request to wait instead of being shown in
    // English.
    Text->setText(ToQStringLines(ProgramWording(text).value_or(u"Подождите пожалуйста...")));
}

// QProgressBar ignores a value outside its range, so 130 would leave the bar where it was;
// clamped, it shows 100.
void TWaitView::SetProgress(int32_t percentDone) { Progress->setValue(std::clamp(percentDone, 0, 100)); }

void TWaitView::ShowForm() {
    // Must be read before show(), which may make this window the active one.
    FActiveBefore = QApplication::activeWindow();
    show();
    raise();
}

void TWaitView::HideForm() {
    hide();
    // The pointer becomes null if that window was destroyed during the operation.
    if (FActiveBefore) FActiveBefore->activateWindow();
}

void TWaitView::MinimizeApplication() {
    if (!FApplication) return;
    // The state change caused by the minimising itself also reaches the filter, which ignores it
    // because the window is then minimised.
    FApplication->installEventFilter(this);
    FApplication->showMinimized();
}

void TWaitView::RestoreApplication() {
    if (!FApplication) return;
    // Removed before showNormal, so that a restore made by the program is not reported as the
    // user's.
    FApplication->removeEventFilter(this);
    if (FApplication->isMinimized()) FApplication->showNormal();
}

// Runs pending handlers before it returns, so a click on "Прервать" can reach the wait form inside
// this call.
void TWaitView::ProcessMessages() { QCoreApplication::processEvents(); }

bool TWaitView::eventFilter(QObject* watched, QEvent* event) {
    // The user brought the minimised main window back: the form returns through its own timer.
    if (watched == FApplication && event->type() == QEvent::WindowStateChange && !FApplication->isMinimized()) {
        // Removed first, so that one restore is reported once.
        FApplication->removeEventFilter(this);
        if (TfrmWait* form = FOwner.WaitForm()) form->ApplicationRestored();
    }
    return QDialog::eventFilter(watched, event);
}

TEngineDialogs::TEngineDialogs() : FPrevious(SetEngineUi(this)) {}

TEngineDialogs::~TEngineDialogs() {
    // The wait view holds a reference to this object, and its destroyed handler writes FView, so
    // the wait is closed while both still exist.
    CloseWait();
    if (&EngineUi() == this) SetEngineUi(FPrevious);
}

bool TEngineDialogs::PromptPassword(String& password) {
    TPasswordDialog dialog(QApplication::activeWindow());
    if (!RunModal(dialog)) return false;
    // Reached only on OK; after a cancel the caller's string is unchanged.
    password = FromQString(dialog.PasswordEdit->text());
    return true;
}

void TEngineDialogs::ShowInformation(StringView text) {
    // The qualified name is needed because this method hides the free function. An unknown text is
    // shown as the details under a Russian heading.
    if (const std::optional<String> own = ProgramWording(text)) brimlow::ShowInformation(*own);
    else DialogProvider().ShowDetailedMessage(TMsgDlgType::mtInformation, String(), u"Сообщение ядра базы данных.",
                                              String(text), nullptr);
}

void TEngineDialogs::ShowWarning(StringView text) {
    if (const std::optional<String> own = ProgramWording(text)) brimlow::ShowWarning(*own);
    else ShowWarningDetails(u"Ядро базы данных сообщило о неполадке в файле книги.", String(text));
}

bool TEngineDialogs::AskYesNo(StringView text) {
    // An unknown question is asked in the engine's own words, since the user has to know what is
    // being answered.
    return AskConfirmation(ProgramWording(text).value_or(String(text)));
}

// FPrevious must be initialised first: once this object is installed, EngineUi() would return it,
// and the forwarding methods would call themselves without end.
TRepairLogCatcher::TRepairLogCatcher() : FPrevious(&EngineUi()), FInstalled(SetEngineUi(this)) {}

TRepairLogCatcher::~TRepairLogCatcher() {
    // Puts back FInstalled, not FPrevious, so that "none installed" is restored as such.
    if (&EngineUi() == this) SetEngineUi(FInstalled);
}

void TRepairLogCatcher::ShowWarning(StringView text) {
    // Adds a line break only where one is lacking: "a" then "b" gives "a\r\nb", and so does
    // "a\r\n" then "b".
    if (!FLog.empty() && FLog.back() != u'\n') FLog += u"\r\n";
    FLog += text;
}

std::unique_ptr<IABSWaitView> TEngineDialogs::CreateWaitView() {
    auto view = std::make_unique<TWaitView>(*this);
    FView = view.get();
    QObject::connect(view.get(), &QObject::destroyed, [this, v = view.get()] {
        // Compared so that a view destroyed late does not clear the pointer to a newer one. The
        // old address is not dereferenced, as the TWaitView part is already gone by then.
        if (FView == v) FView = nullptr;
    });
    return view;
}

} // namespace brimlow
