#include "app/EngineDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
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

TWaitForm::TWaitForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WaitForm"));
    setWindowTitle(QStringLiteral("Brimlow"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    Text = new QLabel(this);
    layout->addWidget(Text);
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    layout->addWidget(Progress);
    AbortButton = new QPushButton(QStringLiteral("Abort"), this);
    layout->addWidget(AbortButton, 0, Qt::AlignHCenter);
    connect(AbortButton, &QPushButton::clicked, this, [this] { FTerminated = true; });
}

void TWaitForm::Start(const QString& text) {
    Text->setText(text);
    Progress->setValue(0);
    FTerminated = false;
    FClosed = false;
    // Shown only when the operation still runs after half a second and is not past half-way.
    QTimer::singleShot(ShowDelayMs, this, [this] {
        if (!FClosed && Progress->value() <= 50) show();
    });
}

void TWaitForm::SetProgress(int percentDone) { Progress->setValue(std::clamp(percentDone, 0, 100)); }

void TWaitForm::Finish() {
    FClosed = true;
    hide();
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

void TEngineDialogs::ShowWait(StringView text) {
    if (!FWait) FWait = new TWaitForm(QApplication::activeWindow());
    FWait->ShowDelayMs = WaitShowDelayMs;
    FWait->Start(ToQString(text));
}

bool TEngineDialogs::WaitProgress(int32_t percentDone) {
    if (!FWait) return true;
    FWait->SetProgress(percentDone);
    QCoreApplication::processEvents(); // the Abort button and repainting
    return FWait && !FWait->Terminated();
}

void TEngineDialogs::CloseWait() {
    if (!FWait) return;
    TWaitForm* form = FWait;
    FWait = nullptr;
    form->Finish();
    form->deleteLater();
}

} // namespace brimlow
