/*
 * Mirrors a source action into a menu entry and chooses accelerator letters for a menu's captions.
 * Any change of the source runs Sync, which copies its state over and composes the text from the
 * marked caption and the shortcut. Once the source is destroyed, the entry keeps its last state
 * and does nothing.
 */
#include "platform/gui/MenuEntries.h"

#include <vector>

#include <QSet>

namespace brimlow {

TMenuItemAction::TMenuItemAction(QAction* source, const QString& caption, QObject* parent)
    : QAction(parent), FSource(source), FCaption(caption.isEmpty() ? StripAccelerator(source->text()) : caption) {
    setObjectName(source->objectName());
    FMarked = FCaption;
    // The plain caption has no marks, so each "&" in it is literal and must be doubled until
    // SetMarkedCaption supplies a marked text.
    FMarked.replace(QLatin1Char('&'), QStringLiteral("&&"));
    connect(source, &QAction::changed, this, [this] { Sync(); });
    connect(this, &QAction::triggered, this, [this] {
        if (FSource) FSource->trigger();
        // A click toggles a checkable entry before triggered arrives. Syncing again brings it back
        // in line when the source did not change its own state.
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
    // Qt menus show the text after a tab in the shortcut column.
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
            // Skips the second "&" of a pair, so "A && &B" becomes "A & B". A lone "&" at the end
            // is dropped.
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

// For "Open", "Options" and "Print", the first pass gives O to Open and P to Print. Options then
// finds no free word start, passes over "O" and "p", and becomes "Op&tions".
QStringList AssignAccelerators(const QStringList& captions) {
    QStringList plain;
    for (const QString& marked : captions) plain << StripAccelerator(marked);
    QSet<QChar> used;
    std::vector<qsizetype> picks(static_cast<size_t>(plain.size()), -1);
    auto free = [&](const QString& caption, qsizetype i) {
        return caption[i].isLetterOrNumber() && !used.contains(caption[i].toLower());
    };
    auto take = [&](qsizetype entry, qsizetype i) {
        picks[static_cast<size_t>(entry)] = i;
        used.insert(plain[entry][i].toLower());
    };
    // First letters go first, so that a later caption keeps its own first letter rather than lose it to
    // an earlier caption's second choice.
    for (qsizetype e = 0; e < plain.size(); ++e)
        if (!plain[e].isEmpty() && free(plain[e], 0)) take(e, 0);
    for (qsizetype e = 0; e < plain.size(); ++e) {
        if (picks[static_cast<size_t>(e)] >= 0) continue;
        const QString& caption = plain[e];
        qsizetype pick = -1;
        for (qsizetype i = 1; pick < 0 && i < caption.size(); ++i)
            if (!caption[i - 1].isLetterOrNumber() && free(caption, i)) pick = i;
        for (qsizetype i = 0; pick < 0 && i < caption.size(); ++i)
            if (free(caption, i)) pick = i;
        if (pick >= 0) take(e, pick);
    }
    QStringList out;
    for (qsizetype e = 0; e < plain.size(); ++e) {
        QString escaped;
        for (qsizetype i = 0; i < plain[e].size(); ++i) {
            // A caption without a pick holds -1, which matches no position, so it gets no mark.
            if (i == picks[static_cast<size_t>(e)]) escaped += QLatin1Char('&');
            escaped += plain[e][i] == QLatin1Char('&') ? QStringLiteral("&&") : QString(plain[e][i]);
        }
        out << escaped;
    }
    return out;
}

} // namespace brimlow
