/*
 * Builds the about box and keeps its links and credits alive. Mouse events reach the overrides of
 * TLinkLabel, which call the hooks that the TAboutBox constructor fills in to underline a link or
 * open it. Showing the box starts CreditsTimer and hiding it stops the timer; each tick calls
 * Step, which moves FOffset and asks for a repaint. Step and paintEvent both derive the cycle from
 * the font's line height and the number of lines, and the two must agree or the text jumps when
 * the offset wraps.
 */
#include "app/frmAbout.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppIcons.h"
#include "app/AppVersion.h"
#include "platform/gui/LinkOpener.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// At one pixel per step the credits move five pixels a second.
constexpr int kCreditsStepMs = 200;
constexpr const char* kMailSubject = "Brimlow";

QFont VerdanaPixels(int pixels) {
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(pixels);
    return f;
}

// Without a colour group, setColor changes all groups, so the label stays blue in an inactive
// window too.
void MakeBlue(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(p);
}

} // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    // The hooks are optional: calling an empty std::function would throw std::bad_function_call.
    if (OnEnter) OnEnter();
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    if (OnLeave) OnLeave();
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release after the pointer was dragged off the label is not a click, so a press can still
    // be taken back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
    QLabel::mouseReleaseEvent(event);
}

TCreditsPanel::TCreditsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SecretPanel"));
    // The two empty lines part the end of the text from its next beginning.
    FLines = {QString::fromUtf8("Благодарности:"), QString::fromUtf8("всем, кто готовит по этим книгам и делится рецептами"),
              QString(), QString()};
    // The font is set before the measurements below, which depend on it. Two line heights leave
    // room for at least one whole line at every offset, and paintEvent draws no others.
    setFont(VerdanaPixels(11));
    setMinimumHeight(fontMetrics().height() * 2);
    // Every line whole.
    int widest = 0;
    for (const QString& line : FLines) widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    setMinimumWidth(widest + 8);
}

void TCreditsPanel::Step() {
    const int cycle = fontMetrics().height() * static_cast<int>(FLines.size());
    // With a line height of 14 the four lines make a cycle of 56: the offset runs from 0 to 55 and
    // returns to 0, where the picture equals the one at 56.
    FOffset = (FOffset + 1) % cycle;
    update();
}

void TCreditsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int line = fontMetrics().height();
    const int cycle = line * static_cast<int>(FLines.size());
    // Two copies of the lines one after the other, so the text runs on without a gap. Only lines that
    // are whole inside the panel are drawn: a line leaves as its top reaches the edge and comes in once
    // it fits, so no line is ever shown cut.
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < FLines.size(); ++i) {
            const int top = copy * cycle + i * line - FOffset;
            if (top < 0 || top + line > height()) continue;
            p.drawText(QRect(0, top, width(), line), Qt::AlignHCenter | Qt::AlignVCenter, FLines[i]);
        }
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QString::fromUtf8("О программе"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    resize(336, 233);

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    auto* name = new QLabel(QStringLiteral("Brimlow"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    name->setFont(VerdanaPixels(21));
    MakeBlue(name);

    LabelVersion = new QLabel(QLatin1String(kAppVersion), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    WebLabel = new TLinkLabel(QLatin1String(kMakerSite), this);
    WebLabel->setObjectName(QStringLiteral("WebLabel"));
    MailLabel = new TLinkLabel(QLatin1String(kMakerMail), this);
    MailLabel->setObjectName(QStringLiteral("MailLabel"));
    // The casts give both links one type, which the braced list needs to deduce its element type.
    for (QLabel* l : {static_cast<QLabel*>(WebLabel), static_cast<QLabel*>(MailLabel)}) {
        l->setFont(VerdanaPixels(11));
        MakeBlue(l);
    }
    // The hooks capture this; the labels are children of the box and do not outlive it.
    WebLabel->OnEnter = [this] {
        QFont f = WebLabel->font();
        f.setUnderline(true);
        WebLabel->setFont(f);
    };
    WebLabel->OnLeave = [this] {
        QFont f = WebLabel->font();
        f.setUnderline(false);
        WebLabel->setFont(f);
    };
    // The mail link's style is underline only while the mouse is over it, none otherwise.
    auto mailStyle = [this](bool underline) {
        QFont f = MailLabel->font();
        f.setBold(false);
        f.setItalic(false);
        f.setStrikeOut(false);
        f.setUnderline(underline);
        MailLabel->setFont(f);
    };
    // Each hook holds its own copy of mailStyle, as the local one ends with the constructor.
    MailLabel->OnEnter = [mailStyle] { mailStyle(true); };
    MailLabel->OnLeave = [mailStyle] { mailStyle(false); };
    // The text is read at the click, so the link follows whatever the label shows then.
    WebLabel->OnClick = [this] { OpenLink(FromQString(WebLabel->text())); };
    MailLabel->OnClick = [this] { OpenLink(FromQString(MailLink())); };

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Sunken);
    auto* info = new QGridLayout(bevel);
    // Adding the widgets made with the box as parent hands them over to bevel, the owner of this
    // layout.
    info->addWidget(icon, 0, 0, 2, 1);
    info->addWidget(name, 0, 1, 1, 2);
    info->addWidget(new QLabel(QString::fromUtf8("Версия"), bevel), 2, 1);
    info->addWidget(LabelVersion, 2, 2);
    info->addWidget(new QLabel(QString::fromUtf8("Сайт"), bevel), 3, 1);
    info->addWidget(WebLabel, 3, 2);
    info->addWidget(new QLabel(QString::fromUtf8("Почта"), bevel), 4, 1);
    info->addWidget(MailLabel, 4, 2);
    SecretPanel = new TCreditsPanel(bevel);
    info->addWidget(SecretPanel, 5, 0, 1, 3);
    info->setColumnStretch(2, 1);

    auto* close = new QPushButton(QString::fromUtf8("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setDefault(true);
    // Accepting hides the box, and hideEvent then stops the credits.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bevel, 1);
    layout->addLayout(buttons);

    CreditsTimer = new QTimer(this);
    CreditsTimer->setInterval(kCreditsStepMs);
    // SecretPanel is the context object, so the connection ends with the panel and no tick reaches
    // a destroyed one.
    connect(CreditsTimer, &QTimer::timeout, SecretPanel, [this] { SecretPanel->Step(); });
    // Never smaller than its contents need (fonts differ from those the size was chosen for).
    resize(size().expandedTo(sizeHint()));
}

QString TAboutBox::MailLink() const {
    // The label's text goes between the angle brackets as it is. The subject is not encoded
    // either, so one with spaces or "&" would have to be percent-encoded in kMailSubject.
    return QStringLiteral("mailto:Quarnel%20<") + MailLabel->text() + QStringLiteral(">?Subject=") +
           QLatin1String(kMailSubject);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // FOffset is not reset, so a box shown again goes on scrolling from where it was hidden.
    CreditsTimer->start();
    QDialog::showEvent(event);
}

void TAboutBox::hideEvent(QHideEvent* event) {
    CreditsTimer->stop();
    QDialog::hideEvent(event);
}

} // namespace brimlow
