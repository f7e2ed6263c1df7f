// Export speed: a recipe document of 10,000 paragraphs (a bold step number, plain words, an italic
// keyword, a link in every 20th paragraph) and a table of 1,000 rows by 5 columns are written by our
// RTF writer and both HTML writers into memory; as the peer the same content built in a QTextDocument
// is written by toHtml (its default settings). Every writer writes the same document, so they are
// ranked by time, not by the bytes they write per second (a verbose output would score higher): printed
// are the output size, the best time of several runs taking turns (the order changing from run to run)
// and each writer's time / the peer's (below 1: ours is faster). The formats differ (RTF, our HTML
// with and without CSS, Qt's HTML), so the sizes stand beside the times. For scale, the time pandoc
// (when installed) takes to turn our HTML of each document, and an empty page, into RTF.
//
// Usage: export_bench [runs] [--no-pandoc] [--dump DIR] [--quick] (--quick: 2 runs, no pandoc)
// (--no-pandoc skips the pandoc timings, e.g. when the writers are profiled; --dump writes each
// writer's output of each document into DIR as recipe-N.out and table-N.out, to compare builds.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "platform/core/Stream.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;

const char16_t* const kWords[] = {u"соль", u"перец", u"мука", u"масло", u"сахар", u"яйца",
                                  u"молоко", u"вода", u"лук", u"чеснок", u"tomato", u"basil"};

String StepText(int i) { return u"Шаг " + Utf8ToUtf16(std::to_string(i + 1)) + u": "; }
String Words(int i) {
    String s;
    for (int w = 0; w < 10; ++w) s += String(kWords[(i * 7 + w * 5) % 12]) + u" ";
    return s;
}
String Keyword(int i) { return String(kWords[i % 12]) + u" по вкусу."; }
String CellText(int r, int c) { return String(kWords[(r + c) % 12]) + u" " + Utf8ToUtf16(std::to_string(r * 5 + c)); }

void BuildRecipe(TRVRootData& doc, int paragraphs) {
    for (int i = 0; i < paragraphs; ++i) {
        doc.AddNL(StepText(i), 1, 0);
        doc.AddNL(Words(i), 0, -1);
        doc.AddNL(Keyword(i), 3, -1);
        if (i % 20 == 0) doc.AddNLTag(u" ссылка", 4, -1, TRVTag::FromString(u"http://example.com/step"));
    }
}

void BuildTable(TRVRootData& doc, int rows, int cols) {
    auto table = std::make_unique<TRVTableItemInfo>(rows, cols, &doc);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            TRVTableCellData* cell = table->GetCells(r, c);
            cell->Clear();
            cell->AddNL(CellText(r, c), 0, 0);
        }
    doc.AddItemR({}, std::move(table));
}

void BuildPeerRecipe(QTextDocument& doc, int paragraphs) {
    QTextCursor cursor(&doc);
    QTextCharFormat plain, bold, italic, link;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(0, 0, 255));
    italic.setFontItalic(true);
    italic.setForeground(QColor(128, 0, 0));
    link.setAnchor(true);
    link.setAnchorHref("http://example.com/step");
    link.setForeground(QColor(0, 128, 0));
    link.setFontUnderline(true);
    auto q = [](const String& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); };
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0) cursor.insertBlock();
        cursor.insertText(q(StepText(i)), bold);
        cursor.insertText(q(Words(i)), plain);
        cursor.insertText(q(Keyword(i)), italic);
        if (i % 20 == 0) cursor.insertText(q(u" ссылка"), link);
    }
}

void BuildPeerTable(QTextDocument& doc, int rows, int cols) {
    QTextCursor cursor(&doc);
    QTextTable* table = cursor.insertTable(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const String s = CellText(r, c);
            table->cellAt(r, c).firstCursorPosition().insertText(
                QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
        }
}

struct Result {
    const char* Name;
    std::function<size_t(std::string*)> Run; // answers the output size, and keeps the output when asked
    double Best = 1e9;
    size_t Bytes = 0;
};

void Measure(const char* title, std::vector<Result>& results, int runs) {
    for (int run = 0; run < runs; ++run)
        for (size_t k = 0; k < results.size(); ++k) {
            Result& r = results[(k + static_cast<size_t>(run)) % results.size()];
            const auto start = Clock::now();
            r.Bytes = r.Run(nullptr);
            r.Best = std::min(r.Best, std::chrono::duration<double>(Clock::now() - start).count());
        }
    std::printf("%s\n", title);
    const Result& peer = results.back();
    bool met = true;
    for (const Result& r : results) {
        std::printf("  %-22s %9.2f MB %9.2f ms", r.Name, r.Bytes / 1e6, r.Best * 1e3);
        if (&r != &peer) {
            std::printf("   time / the peer's %.2f", r.Best / peer.Best);
            if (std::string(r.Name).find("HTML") != std::string::npos && r.Best * 3 > peer.Best) met = false;
        }
        std::printf("\n");
    }
    std::printf("  HTML writers in at most a third of the peer's time: %s\n", met ? "met" : "NOT met");
}

void Keep(std::string* keep, TMemoryStream& s) {
    if (keep) keep->assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::vector<Result> Writers(TRVRootData& doc, QTextDocument& peer) {
    return {
        {"RTF", [&doc](std::string* keep) {
             TMemoryStream s;
             doc.SaveRTFToStream(s, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr);
             Keep(keep, s);
             return static_cast<size_t>(s.Size());
         }},
        {"HTML with CSS", [&doc](std::string* keep) {
             TMemoryStream s;
             int no = 0;
             TColor current = clNone;
             doc.SaveHTMLToStreamEx(s, u"", u"Recipe", u"r", u"", u"", u"cp", {TRVSaveOption::rvsoImageSizes}, clNone,
                                    current, no, 0, 0, 0, 0, nullptr, nullptr);
             Keep(keep, s);
             return static_cast<size_t>(s.Size());
         }},
        {"HTML with CSS, UTF-8", [&doc](std::string* keep) {
             TMemoryStream s;
             int no = 0;
             TColor current = clNone;
             doc.SaveHTMLToStreamEx(s, u"", u"Recipe", u"r", u"", u"", u"cp", {TRVSaveOption::rvsoUTF8}, clNone,
                                    current, no, 0, 0, 0, 0, nullptr, nullptr);
             Keep(keep, s);
             return static_cast<size_t>(s.Size());
         }},
        {"HTML without CSS", [&doc](std::string* keep) {
             TMemoryStream s;
             int no = 0;
             doc.SaveHTMLToStream(s, u"", u"Recipe", u"r", {}, clNone, no, 0, 0, 0, 0, nullptr, nullptr);
             Keep(keep, s);
             return static_cast<size_t>(s.Size());
         }},
        {"QTextDocument::toHtml", [&peer](std::string* keep) {
             const QByteArray page = peer.toHtml().toUtf8();
             if (keep) keep->assign(page.constData(), static_cast<size_t>(page.size()));
             return static_cast<size_t>(page.size());
         }},
    };
}

// Best wall time of `pandoc -f html -t rtf` over the page, in seconds; negative when pandoc is missing
// or fails.
double PandocSeconds(const std::string& page, int runs) {
    if (std::system("command -v pandoc > /dev/null 2>&1") != 0) return -1;
    const std::string file = "/tmp/export-bench-" + std::to_string(::getpid()) + ".html";
    std::ofstream(file, std::ios::binary) << page;
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        if (std::system(("pandoc -f html -t rtf -o /dev/null " + file).c_str()) != 0) best = -1e9;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::remove(file.c_str());
    return best < 0 ? -1 : best;
}

void PrintPandoc(const char* what, const std::string& page, int runs) {
    const double t = PandocSeconds(page, runs);
    if (t < 0) std::printf("  pandoc HTML to RTF of %s: not measured (pandoc missing or failed)\n", what);
    else std::printf("  pandoc HTML to RTF of %s: %.3f s\n", what, t);
}

std::string HTMLPage(TRVRootData& doc) {
    TMemoryStream s;
    int no = 0;
    TColor current = clNone;
    doc.SaveHTMLToStreamEx(s, u"", u"Recipe", u"r", u"", u"", u"cp", {TRVSaveOption::rvsoUTF8}, clNone, current, no, 0, 0,
                           0, 0, nullptr, nullptr);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Writes each writer's output into dir as name-N.out (N from 1 in the order of Writers).
void Dump(const std::string& dir, const char* name, std::vector<Result>& results) {
    for (size_t i = 0; i < results.size(); ++i) {
        std::string page;
        results[i].Run(&page);
        std::ofstream(dir + "/" + name + "-" + std::to_string(i + 1) + ".out", std::ios::binary) << page;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Without a display as the other benchmarks run: offscreen unless a platform is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5;
    bool pandoc = true;
    std::string dumpDir;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--no-pandoc") pandoc = false;
        else if (std::string(argv[a]) == "--dump" && a + 1 < argc) dumpDir = argv[++a];
        else if (std::string(argv[a]) == "--quick") runs = 2, pandoc = false;
        else runs = std::max(1, std::atoi(argv[a]));
    }
    {
        TRVStyle style;
        TRVRootData doc(&style);
        BuildRecipe(doc, 10000);
        QTextDocument peer;
        BuildPeerRecipe(peer, 10000);
        std::vector<Result> results = Writers(doc, peer);
        if (!dumpDir.empty()) Dump(dumpDir, "recipe", results);
        Measure("Recipe document, 10,000 paragraphs:", results, runs);
        if (pandoc) PrintPandoc("this document", HTMLPage(doc), 3);
    }
    {
        TRVStyle style;
        TRVRootData doc(&style);
        BuildTable(doc, 1000, 5);
        QTextDocument peer;
        BuildPeerTable(peer, 1000, 5);
        std::vector<Result> results = Writers(doc, peer);
        if (!dumpDir.empty()) Dump(dumpDir, "table", results);
        Measure("Table of 1,000 x 5 cells:", results, runs);
        if (pandoc) PrintPandoc("this table", HTMLPage(doc), 3);
    }
    if (pandoc) {
        TRVStyle style;
        TRVRootData doc(&style);
        PrintPandoc("an empty page", HTMLPage(doc), 3);
    }
    return 0;
}
