// Plain text: a recipe text of 10,000 paragraphs (about 1.6 MB as UTF-16) is loaded into a document of
// our model and saved again, as 8-bit text in code page 1251 and as UTF-16 with CR LF line ends; as a
// peer the same text goes through QTextDocument::setPlainText, and is saved by toPlainText with its line
// ends made CR LF and the result encoded by QStringEncoder, so both sides produce the same bytes. Prints
// MB/s of the text's UTF-16 size for each, best of several interleaved runs, and the ratios.
//
// Numbered lists: binary RVF documents of 1,000 and 10,000 paragraphs with one footnote and one
// sequence field per 10 paragraphs are read; prints the best times and their ratio (ten times the
// content should take about ten times as long).
//
// Usage: plain_text [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QStringEncoder>
#include <QTextDocument>

#include "platform/core/CodePage.h"
#include "platform/core/Stream.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::u16string RecipeText(int paragraphs) {
    static const char16_t* const kWords[] = {u"Соль", u"перец", u"мука", u"масло", u"сахар", u"яйца",
                                             u"молоко", u"вода", u"лук", u"чеснок", u"tomato", u"basil"};
    std::u16string text;
    for (int i = 0; i < paragraphs; ++i) {
        text += u"Шаг " + Utf8ToUtf16(std::to_string(i + 1)) + u":\t";
        for (int w = 0; w < 12; ++w) text += std::u16string(kWords[(i * 7 + w * 5) % 12]) + u" ";
        text += u"по вкусу.\r\n";
    }
    return text;
}

struct Times {
    double Load = 1e9, Save = 1e9;
};

struct PeerTimes {
    double Load = 1e9, Save8 = 1e9, Save16 = 1e9;
};

Times Ours(const std::string& bytes, bool unicode, size_t& savedSize) {
    TRVStyle style;
    style.SetSpacesInTab(0);
    TRVRootData doc(&style);
    Times t;
    TReadOnlyMemoryStream in(bytes);
    const auto a = Clock::now();
    const bool loaded = unicode ? doc.LoadTextFromStreamW(in, 0, 0, false) : doc.LoadTextFromStream(in, 0, 0, false);
    const auto b = Clock::now();
    TMemoryStream out;
    const bool saved = doc.SaveTextToStream(u"", out, 0, false, false, unicode, false);
    const auto c = Clock::now();
    if (!loaded || !saved) {
        std::fprintf(stderr, "plain_text: our load or save failed\n");
        std::exit(1);
    }
    savedSize = static_cast<size_t>(out.Size());
    t.Load = Seconds(a, b);
    t.Save = Seconds(b, c);
    return t;
}

// Saving as the peer would write a file: the document's text with CR LF line ends, encoded.
double PeerSave(const QTextDocument& doc, QStringEncoder& encoder, size_t& size) {
    const auto a = Clock::now();
    QString text = doc.toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QByteArray bytes = encoder.encode(text);
    const auto b = Clock::now();
    size = static_cast<size_t>(bytes.size());
    return Seconds(a, b);
}

PeerTimes Peer(const QString& text, size_t& size8, size_t& size16) {
    QTextDocument doc;
    PeerTimes t;
    const auto a = Clock::now();
    doc.setPlainText(text);
    const auto b = Clock::now();
    t.Load = Seconds(a, b);
    QStringEncoder cp1251("windows-1251"), utf16(QStringConverter::Utf16LE);
    if (!cp1251.isValid()) {
        std::fprintf(stderr, "plain_text: this Qt has no windows-1251 encoder\n");
        std::exit(1);
    }
    t.Save8 = PeerSave(doc, cp1251, size8);
    t.Save16 = PeerSave(doc, utf16, size16);
    return t;
}

std::string NumberedDocument(int paragraphs) {
    TRVStyle style;
    TRVRootData doc(&style);
    doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSaveBinary});
    for (int i = 0; i < paragraphs; ++i) {
        doc.AddNL(u"Шаг " + Utf8ToUtf16(std::to_string(i + 1)) + u": смешать муку с водой", 0, 0);
        if (i % 10 != 0) continue;
        auto note = std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false);
        note->Document().AddNL(u"Можно заменить.", 0, 0);
        note->ParaNo = -1;
        doc.AddItem(u"", std::move(note));
        auto seq = std::make_unique<TRVSeqItemInfo>(&doc, u"Рис", TRVSeqType::rvseqDecimal, 0, 0, false);
        seq->ParaNo = -1;
        doc.AddItem(u"", std::move(seq));
    }
    TMemoryStream s;
    doc.SaveRVFToStream(s, false, clNone, nullptr, nullptr);
    return std::string(s.View());
}

double ReadRVF(const std::string& rvf) {
    TRVStyle style;
    TRVRootData doc(&style);
    TReadOnlyMemoryStream s(rvf);
    TColor color = clNone;
    const auto a = Clock::now();
    const bool ok = doc.LoadRVFFromStream(s, color, nullptr, nullptr);
    const auto b = Clock::now();
    if (!ok) {
        std::fprintf(stderr, "plain_text: the RVF document does not read\n");
        std::exit(1);
    }
    return Seconds(a, b);
}

} // namespace

int main(int argc, char** argv) {
    // Without a display as the other benchmarks run: offscreen unless a platform is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::u16string text = RecipeText(10000);
    const std::string utf16 = StringToRawUnicode(text);
    const std::string ansi = UnicodeToAnsiText(1251, utf16);
    const QString qtext = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    const double mb = static_cast<double>(utf16.size()) / 1e6;

    Times ours8, ours16;
    PeerTimes peer;
    size_t saved8 = 0, saved16 = 0, peer8 = 0, peer16 = 0;
    for (int r = 0; r < runs; ++r) {
        const Times a = Ours(ansi, false, saved8), b = Ours(utf16, true, saved16);
        const PeerTimes c = Peer(qtext, peer8, peer16);
        ours8 = {std::min(ours8.Load, a.Load), std::min(ours8.Save, a.Save)};
        ours16 = {std::min(ours16.Load, b.Load), std::min(ours16.Save, b.Save)};
        peer = {std::min(peer.Load, c.Load), std::min(peer.Save8, c.Save8), std::min(peer.Save16, c.Save16)};
    }
    std::printf("plain text: %.2f MB as UTF-16, %d paragraphs, best of %d runs\n", mb, 10000, runs);
    std::printf("  ours 1251   load %8.1f MB/s  save %8.1f MB/s\n", mb / ours8.Load, mb / ours8.Save);
    std::printf("  ours UTF-16 load %8.1f MB/s  save %8.1f MB/s\n", mb / ours16.Load, mb / ours16.Save);
    std::printf("  QTextDocument setPlainText %8.1f MB/s; toPlainText, CR LF and encoding: 1251 %8.1f MB/s  "
                "UTF-16 %8.1f MB/s\n",
                mb / peer.Load, mb / peer.Save8, mb / peer.Save16);
    std::printf("  ratio ours/peer: load 1251 %.2f, UTF-16 %.2f; save 1251 %.2f, UTF-16 %.2f\n",
                peer.Load / ours8.Load, peer.Load / ours16.Load, peer.Save8 / ours8.Save, peer.Save16 / ours16.Save);
    if (saved8 != ansi.size() || saved16 != utf16.size() || peer8 != ansi.size() || peer16 != utf16.size())
        std::printf("  note: saved sizes differ from the input (ours %zu / %zu, %zu / %zu; peer %zu, %zu)\n", saved8,
                    ansi.size(), saved16, utf16.size(), peer8, peer16);

    const std::string small = NumberedDocument(1000), large = NumberedDocument(10000);
    double tSmall = 1e9, tLarge = 1e9;
    for (int r = 0; r < runs; ++r) {
        tSmall = std::min(tSmall, ReadRVF(small));
        tLarge = std::min(tLarge, ReadRVF(large));
    }
    std::printf("RVF with a footnote and a sequence field per 10 paragraphs (binary, best of %d)\n", runs);
    std::printf("  1,000 paragraphs %8.2f ms   10,000 paragraphs %8.2f ms   ratio %.2f\n", tSmall * 1e3, tLarge * 1e3,
                tLarge / tSmall);
    return 0;
}
