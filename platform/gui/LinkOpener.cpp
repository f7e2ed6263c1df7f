#include "platform/gui/LinkOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// The parsed URL when the target may leave the program; an invalid URL otherwise.
QUrl OpenableUrl(StringView target) {
    for (char16_t c : target)
        if (c < 0x20 || c == 0x7F) return {};
    const QUrl url(ToQString(target).trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative()) return {};
    const QString scheme = url.scheme(); // QUrl gives it in lower case
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return url.host().isEmpty() ? QUrl() : url;
    if (scheme == QLatin1String("mailto"))
        return url.path().contains(QLatin1Char('@')) && url.host().isEmpty() ? url : QUrl();
    return {};
}

} // namespace

bool IsOpenableLink(StringView target) { return OpenableUrl(target).isValid(); }

bool OpenLink(StringView target) {
    const QUrl url = OpenableUrl(target);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace brimlow
