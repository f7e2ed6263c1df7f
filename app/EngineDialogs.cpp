#include "app/EngineDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Database authentication"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Password:"), this));
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(PasswordEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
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
    AbortButton = new QPushButton(QStringLiteral("Abort"), this);
    BackgroundButton = new QPushButton(QStringLiteral("Background Mode"), this);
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
    if (QWidget* active = QApplication::activeWindow()) FApplication = active->window();
}

void TWaitView::SetMessage(StringView text) { Text->setText(ToQStringLines(text)); }

void TWaitView::SetProgress(int32_t percentDone) { Progress->setValue(std::clamp(percentDone, 0, 100)); }

void TWaitView::ShowForm() {
    FActiveBefore = QApplication::activeWindow();
    show();
    raise();
}

void TWaitView::HideForm() {
    hide();
    if (FActiveBefore) FActiveBefore->activateWindow();
}

void TWaitView::MinimizeApplication() {
    if (!FApplication) return;
    FApplication->installEventFilter(this);
    FApplication->showMinimized();
}

void TWaitView::RestoreApplication() {
    if (!FApplication) return;
    FApplication->removeEventFilter(this);
    if (FApplication->isMinimized()) FApplication->showNormal();
}

void TWaitView::ProcessMessages() { QCoreApplication::processEvents(); }

bool TWaitView::eventFilter(QObject* watched, QEvent* event) {
    // The user brought the minimised main window back: the form returns through its own timer.
    if (watched == FApplication && event->type() == QEvent::WindowStateChange && !FApplication->isMinimized()) {
        FApplication->removeEventFilter(this);
        if (TfrmWait* form = FOwner.WaitForm()) form->ApplicationRestored();
    }
    return QDialog::eventFilter(watched, event);
}

TEngineDialogs::TEngineDialogs() : FPrevious(SetEngineUi(this)) {}

TEngineDialogs::~TEngineDialogs() {
    CloseWait();
    if (&EngineUi() == this) SetEngineUi(FPrevious);
}

bool TEngineDialogs::PromptPassword(String& password) {
    TPasswordDialog dialog(QApplication::activeWindow());
    if (!DialogProvider().RunModal(dialog)) return false;
    password = FromQString(dialog.PasswordEdit->text());
    return true;
}

void TEngineDialogs::ShowInformation(StringView text) {
    DialogProvider().ShowMessage(TMsgDlgType::mtInformation, u"", String(text), nullptr);
}

void TEngineDialogs::ShowWarning(StringView text) {
    DialogProvider().ShowMessage(TMsgDlgType::mtWarning, u"", String(text), nullptr);
}

bool TEngineDialogs::AskYesNo(StringView text) {
    return DialogProvider().ShowMessage(TMsgDlgType::mtConfirmation, u"", String(text), nullptr);
}

std::unique_ptr<IABSWaitView> TEngineDialogs::CreateWaitView() {
    auto view = std::make_unique<TWaitView>(*this);
    FView = view.get();
    QObject::connect(view.get(), &QObject::destroyed, [this, v = view.get()] {
        if (FView == v) FView = nullptr;
    });
    return view;
}

} // namespace brimlow
