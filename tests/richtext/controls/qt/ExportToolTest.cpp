// rvf-tool export: pictures that RTF and HTML cannot take as they are (PNG) are drawn as the program draws
// them, so every picture reaches the file; one that cannot be drawn is named on standard error and the
// exit code says so (the rest is written); an animated GIF stays a GIF. rvf-tool dump shows every note's
// text.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/graphics/GIFImage.h"
#include "platform/graphics/PngImage.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/AnimatedGif.h"
#include "testing/BuildPaths.h"
#include "testing/MixedDocumentFixture.h"
#include "testing/NoteFixture.h"
#include "testing/OutsideTools.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace export_tool_test {

struct TToolRun {
    int ExitCode = -1;
    QByteArray Errors;
};

TToolRun RunTool(const QStringList& args) {
    QProcess p;
    p.start(QString::fromStdString(testing::HelperProgram("RVF_TOOL")), args);
    TToolRun run;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return run;
    run.ExitCode = p.exitCode();
    run.Errors = p.readAllStandardError();
    return run;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::unique_ptr<TGraphic> Png(const QByteArray& bytes) {
    auto png = std::make_unique<TPngImage>();
    png->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return png;
}

TEST(ExportTool, WritesEveryPictureAndNamesOneItCannot) {
    TRVStyle style;
    TRVRootData doc(&style);
    for (int k = 1; k <= 3; ++k) {
        doc.AddNL(u"Picture", 0, 0);
        doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, Png(testing::MakePng(k)), TRVVAlign::rvvaBaseline));
    }
    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/pictures.rvf";
    doc.SetRVFOptions({TRVFOption::rvfoSavePicturesBody});
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    const std::string rtf = dir.Path() + "/pictures.rtf", html = dir.Path() + "/pictures.html";
    const TToolRun toRTF = RunTool({QStringLiteral("export"), QString::fromStdString(rvf), QString::fromStdString(rtf)});
    EXPECT_EQ(toRTF.ExitCode, 0) << toRTF.Errors.toStdString();
    EXPECT_EQ(Count(ReadAll(rtf), "{\\pict"), 3);
    const TToolRun toHTML = RunTool({QStringLiteral("export"), QString::fromStdString(rvf), QString::fromStdString(html)});
    EXPECT_EQ(toHTML.ExitCode, 0) << toHTML.Errors.toStdString();
    EXPECT_EQ(Count(ReadAll(html), "<img"), 3);

    // A PNG whose header is sound but whose data is not: it cannot be drawn, so it is named.
    QByteArray damaged = testing::MakePng(4).left(40);
    damaged.append(QByteArray(60, '\x5A'));
    doc.AddNL(u"Damaged", 0, 0);
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, Png(damaged), TRVVAlign::rvvaBaseline));
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    for (const std::string& out : {rtf, html}) {
        const TToolRun run = RunTool({QStringLiteral("export"), QString::fromStdString(rvf), QString::fromStdString(out)});
        EXPECT_EQ(run.ExitCode, 1) << out;
        EXPECT_TRUE(run.Errors.contains("could not be written")) << run.Errors.toStdString();
    }
    EXPECT_EQ(Count(ReadAll(rtf), "{\\pict"), 3) << "the pictures that could be drawn are written";
    EXPECT_EQ(Count(ReadAll(html), "<img"), 3);
}

// An animated GIF reaches the HTML page's folder as the GIF it is; a still picture as a JPEG.
TEST(ExportTool, AnAnimatedGifStaysAGifBesideTheHTMLPage) {
    TRVStyle style;
    TRVRootData doc(&style);
    const std::string gif = testing::TwoFrameGif();
    auto animated = std::make_unique<TGIFImage>();
    animated->LoadFromBytes(gif);
    doc.AddNL(u"Moving", 0, 0);
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, std::move(animated), TRVVAlign::rvvaBaseline));
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, Png(testing::MakePng(1)), TRVVAlign::rvvaBaseline));
    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/gif.rvf", html = dir.Path() + "/gif.html";
    doc.SetRVFOptions({TRVFOption::rvfoSavePicturesBody});
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    const TToolRun run = RunTool({QStringLiteral("export"), QString::fromStdString(rvf), QString::fromStdString(html)});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    const std::string page = ReadAll(html);
    EXPECT_EQ(Count(page, "src=\"gif1.gif\""), 1) << page;
    EXPECT_EQ(Count(page, "src=\"gif2.jpg\""), 1) << page;
    EXPECT_EQ(ReadAll(dir.Path() + "/gif1.gif"), gif);
}

// rvf-tool dump shows what the document holds: the text of a note follows the note (depth 1) at the top
// level, in a cell and in a nested table's cell alike.
TEST(DumpTool, ShowsTheTextsOfNotesInCellsAndNestedCells) {
    RegisterRVItemTypes();
    TRVStyle style;
    TRVRootData doc(&style);
    auto addNote = [](TCustomRVData& where, const char16_t* before, const char16_t* text, bool endnote) {
        where.AddNL(before, 0, 0);
        testing::AddNote(where, text, endnote);
    };
    addNote(doc, u"Top", u"Top note", false);
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &doc);
    table->GetCells(0, 0)->Clear();
    addNote(*table->GetCells(0, 0), u"Cell", u"Cell note", false);
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, table->GetCells(0, 1));
    nested->GetCells(0, 0)->Clear();
    addNote(*nested->GetCells(0, 0), u"Deep", u"Deep note", true);
    table->GetCells(0, 1)->Clear();
    table->GetCells(0, 1)->AddItemR({}, std::move(nested));
    doc.AddItemR({}, std::move(table));
    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/notes.rvf";
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    const auto dump = testing::RunOutsideTool(QString::fromStdString(testing::HelperProgram("RVF_TOOL")),
                                              {QStringLiteral("dump"), QString::fromStdString(rvf)});
    ASSERT_TRUE(dump.has_value());
    // Texts and notes in the order shown, each with its depth; tables by their cells.
    std::vector<std::string> shown;
    std::function<void(const QJsonObject&)> add = [&](const QJsonObject& item) {
        const std::string kind = item[QStringLiteral("kind")].toString().toStdString();
        const std::string depth = std::to_string(item[QStringLiteral("depth")].toInt());
        if (kind == "text" && !item[QStringLiteral("text")].toString().isEmpty())
            shown.push_back(depth + " " + item[QStringLiteral("text")].toString().toStdString());
        if (kind == "footnote" || kind == "endnote") shown.push_back(depth + " " + kind);
        for (const QJsonValue cell : item[QStringLiteral("cells")].toArray())
            for (const QJsonValue inner : cell.toObject()[QStringLiteral("items")].toArray()) add(inner.toObject());
    };
    for (const QByteArray& line : dump->split('\n'))
        if (!line.trimmed().isEmpty()) add(QJsonDocument::fromJson(line).object());
    EXPECT_EQ(shown, (std::vector<std::string>{"0 Top", "0 footnote", "1 Top note", "0 Cell", "0 footnote", "1 Cell note",
                                               "0 Deep", "0 endnote", "1 Deep note"}));
}

} // namespace export_tool_test
} // namespace brimlow
