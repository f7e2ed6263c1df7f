#include "app/frmBook.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/frmMainMDI.h"
#include "platform/core/Files.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {
const char* const kNotYetReadable =
    "Чтение книг появится в следующей версии программы: окно показывает только имя файла.";
} // namespace

TBookForm::TBookForm(TBrimlowMainForm* owner) : FOwner(owner) {
    FNameLabel = new QLabel(this);
    FNameLabel->setAlignment(Qt::AlignCenter);
    FNameLabel->setTextFormat(Qt::PlainText);
    FNameLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FNameLabel);
    SetCaption(u"Новая книга");
}

TBookForm::~TBookForm() {
    if (!FFileName.empty()) FOwner->AddRecentFile(FFileName);
}

void TBookForm::Open(const String& FileName) {
    SetFileName(FileName);
    ShowInformation(S(kNotYetReadable));
}

void TBookForm::OpenDBAndLoadData(const String& FileName) {
    SetFileName(FileName);
    ShowInformation(S(kNotYetReadable));
}

void TBookForm::SetFileName(const String& Name) {
    FFileName = Name;
    FNameLabel->setText(ToQString(Name));
    SetCaption(ExtractFileName(Name));
}

void TBookForm::SetCaption(const String& Text) {
    // "[*]" would be taken for the modified mark; doubled, it stands for itself.
    setWindowTitle(ToQString(Text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void TBookForm::OnConfigChanged() {}

void TBookForm::closeEvent(QCloseEvent* event) { event->accept(); }

} // namespace brimlow
