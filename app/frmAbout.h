// The about box: the program's name and version, the maker's web and mail links (underlined while the
// mouse is over them, opened through the link opener when clicked) and a panel of credits that scrolls
// one step every 200 ms while the box is shown.
#pragma once

#include <functional>

#include <QDialog>
#include <QLabel>

class QTimer;

namespace brimlow {

// A label that reports the mouse entering, leaving and clicking it.
class TLinkLabel : public QLabel {
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
    std::function<void()> OnEnter, OnLeave, OnClick;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The scrolling credits: its lines, cycled upwards one pixel per step.
class TCreditsPanel : public QWidget {
public:
    const QStringList& Lines() const { return FLines; }
    explicit TCreditsPanel(QWidget* parent = nullptr);
    void Step();
    int Offset() const { return FOffset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList FLines;
    int FOffset = 0;
};

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* LabelVersion;
    TLinkLabel* WebLabel;
    TLinkLabel* MailLabel;
    TCreditsPanel* SecretPanel;
    QTimer* CreditsTimer; // runs only while the box is shown

    // The address the mail link opens.
    QString MailLink() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace brimlow
