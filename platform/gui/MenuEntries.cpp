#include "platform/gui/MenuEntries.h"

#include <QSet>

namespace brimlow {

TMenuItemAction::TMenuItemAction(QAction* source, const QString& caption, QObject* parent)
    : QAction(parent), FSource(source), FCaption(caption.isEmpty() ? StripAccelerator(source->text()) : caption) {
    setObjectName(source->objectName());
    FMarked = FCaption;
    FMarked.replace(QLatin1Char('&'), QStringLiteral("&&"));
    connect(source, &QAction::changed, this, [this] { Sync(); });
    connect(this, &QAction::triggered, this, [this] {
        if (FSource) FSource->trigger();
        Sync();
    });
    Sync();
}

void TMenuItemAction::SetMarkedCaption(const QString& marked) {
    FMarked = marked;
    Sync();
}

void TMenuItemAction::Sync() {
    if (!FSource) return;
    const QString shortcut = FSource->shortcut().toString(QKeySequence::NativeText);
    setText(shortcut.isEmpty() ? FMarked : FMarked + QLatin1Char('\t') + shortcut);
    setIcon(FSource->icon());
    setStatusTip(FSource->statusTip());
    setEnabled(FSource->isEnabled());
    setVisible(FSource->isVisible());
    setCheckable(FSource->isCheckable());
    setChecked(FSource->isChecked());
}

QString StripAccelerator(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

QStringList AssignAccelerators(const QStringList& captions) {
    QSet<QChar> used;
    QStringList out;
    for (const QString& marked : captions) {
        const QString caption = StripAccelerator(marked);
        auto free = [&](qsizetype i) { return caption[i].isLetterOrNumber() && !used.contains(caption[i].toLower()); };
        qsizetype pick = -1;
        if (!caption.isEmpty() && free(0)) pick = 0;
        for (qsizetype i = 1; pick < 0 && i < caption.size(); ++i)
            if (!caption[i - 1].isLetterOrNumber() && free(i)) pick = i;
        for (qsizetype i = 0; pick < 0 && i < caption.size(); ++i)
            if (free(i)) pick = i;
        QString escaped;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (i == pick) escaped += QLatin1Char('&');
            escaped += caption[i] == QLatin1Char('&') ? QStringLiteral("&&") : QString(caption[i]);
        }
        if (pick >= 0) used.insert(caption[pick].toLower());
        out << escaped;
    }
    return out;
}

} // namespace brimlow
