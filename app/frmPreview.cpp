/*
 * Builds the preview window and keeps three things in step: the page shown, the scroll bar and the
 * status line. A move of the scroll bar goes through ScrollBarChange to the preview; a page change
 * inside the preview comes back through OnPageChange. FormActivate lays out and starts over at
 * page 1. The print object has to be attached before the window is shown, since showing it lays
 * out the pages.
 */
#include "app/frmPreview.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "richtext/controls/qt/print/RVPrintPreview.h"

namespace brimlow {

TPrintPreviewForm::TPrintPreviewForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrintPreviewForm"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    resize(704, 599);
    // resize comes first because rect() supplies the offset: 704 x 599 has its centre at (351,
    // 299), so with a free screen area centred at (959, 519) the window goes to (608, 220).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* panel = new QWidget(this);
    auto* bar = new QHBoxLayout(panel);
    btnPrint = new QPushButton(QStringLiteral("Печать"), panel);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), panel);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bar->addWidget(btnPrint);
    bar->addWidget(btnClose);
    bar->addStretch();
    layout->addWidget(panel);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    RVPrintPreview = new TRVPrintPreview(this);
    RVPrintPreview->setObjectName(QStringLiteral("RVPrintPreview"));
    RVPrintPreview->setFrameShape(QFrame::Box);
    RVPrintPreview->setLineWidth(1);
    RVPrintPreview->WheelStep = 5;
    ScrollBar = new QScrollBar(Qt::Vertical, this);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ScrollBar->setPageStep(1);
    middle->addWidget(RVPrintPreview, 1);
    middle->addWidget(ScrollBar);
    layout->addLayout(middle, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    connect(btnPrint, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ScrollBar, &QScrollBar::valueChanged, this, [this](int position) { ScrollBarChange(position); });
    // A page stepped to in the preview itself (keys) moves the scroll bar and the status line with it.
    RVPrintPreview->OnPageChange = [this](TRVPrintPreview* preview) {
        if (preview->PageNo() < 1 || preview->PageNo() == ScrollBar->value()) return;
        // With signals blocked, setValue does not come back through ScrollBarChange and set the
        // page again, so the status line is updated directly.
        const QSignalBlocker block(ScrollBar);
        ScrollBar->setValue(preview->PageNo());
        ShowPageStatus();
    };
    RVPrintPreview->setFocus();
}

void TPrintPreviewForm::ShowPageStatus() {
    StatusBar->showMessage(
        QStringLiteral("Страница %1 из %2").arg(RVPrintPreview->PageNo()).arg(RVPrintPreview->PagesCount()));
}

void TPrintPreviewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TPrintPreviewForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Relayout is tested last, so it runs only when the window gains activation; true sends the
    // view back to page 1.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && RVPrintPreview->Relayout()) FormActivate();
}

void TPrintPreviewForm::FormActivate() {
    RVPrintPreview->Relayout();
    RVPrintPreview->UpdateView();
    const int pages = RVPrintPreview->PagesCount();
    // The blocker holds back signals from the new range and value. setValue(1) would send none
    // anyway if the bar already stood at 1, hence the direct call of ScrollBarChange.
    const QSignalBlocker block(ScrollBar);
    ScrollBar->setRange(1, std::max(1, pages));
    ScrollBar->setValue(1);
    ScrollBarChange(1);
}

void TPrintPreviewForm::ScrollBarChange(int position) {
    // Without pages the scroll bar still stands at 1, as its range is at least 1..1, so the page
    // count is tested too.
    if (position <= 0 || RVPrintPreview->PagesCount() == 0) {
        StatusBar->clearMessage();
        return;
    }
    RVPrintPreview->SetPageNo(position);
    ShowPageStatus();
}

} // namespace brimlow
