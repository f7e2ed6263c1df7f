// rvf-tool export: pictures that RTF and HTML cannot take as they are (PNG) are drawn as the program draws
// them, so every picture reaches the file; one that cannot be drawn is named on standard error and the
// exit code says so (the rest is written).
#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/graphics/PngImage.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "testing/BuildPaths.h"
#include "testing/MixedDocumentFixture.h"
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

} // namespace export_tool_test
} // namespace brimlow
