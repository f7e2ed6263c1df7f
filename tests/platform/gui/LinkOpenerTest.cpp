// The link opener hands only web and mail addresses to the desktop; the desktop's handlers are
// replaced here by a recorder, so nothing is really opened.
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/gui/LinkOpener.h"

using namespace brimlow;

namespace link_opener_test {

// Stands in for the desktop's handlers. QDesktopServices calls the handler by its method name, so
// Open has to be a slot known to the meta-object system, hence Q_OBJECT and the moc file included
// at the end.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.push_back(url); }
};

struct TLinkCase {
    const char16_t* Target;
    bool Opens;
    const char* Rule;
};

TEST(LinkOpener, OnlyWebAndMailAddressesWithAHostOrAddressLeaveTheProgram) {
    TUrlRecorder recorder;
    const char* schemes[] = {"http", "https", "ftp", "mailto", "file", "javascript", "recipe"};
    // Schemes that must be refused get the recorder too: if one slipped through, it would be
    // counted here instead of starting a real program.
    for (const char* s : schemes) QDesktopServices::setUrlHandler(QString::fromLatin1(s), &recorder, "Open");

    // "http:/etc/passwd" has one slash, so it parses as a path with an empty host and is refused
    // in spite of its scheme.
    const TLinkCase cases[] = {
        {u"http://example.org/борщ", true, "web address"},
        {u"HTTPS://EXAMPLE.ORG/a?b=c", true, "secure web address, any case"},
        {u"ftp://files.example.org/x.txt", true, "ftp address"},
        {u"mailto:Quarnel%20<cook@example.org>?Subject=Brimlow", true, "mail address with a name"},
        {u"mailto:cook@example.org", true, "plain mail address"},
        {u"file:///etc/passwd", false, "local file URL"},
        {u"/etc/passwd", false, "a path"},
        {u"http:/etc/passwd", false, "web scheme without a host"},
        {u"http://", false, "web scheme, nothing after it"},
        {u"javascript:alert(1)", false, "script"},
        {u"recipe:12", false, "links between recipes are not the desktop's"},
        {u"mailto:", false, "mail without an address"},
        {u"http://example.org/\r\nx", false, "control characters"},
        {u"example.org", false, "no scheme"},
        {u"", false, "empty"},
    };
    for (const TLinkCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        // Emptied for each case, so the count below is exactly one or none for this target.
        recorder.Urls.clear();
        EXPECT_EQ(IsOpenableLink(c.Target), c.Opens);
        EXPECT_EQ(OpenLink(c.Target), c.Opens);
        EXPECT_EQ(recorder.Urls.size(), c.Opens ? 1 : 0);
    }
    // The handlers point at the local recorder, so they are removed before it is destroyed.
    for (const char* s : schemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
}

} // namespace link_opener_test

#include "LinkOpenerTest.moc"
