// RTF written by the writer, read back by LibreOffice: documents of every kind the writer handles are
// saved, converted to .fodt by one headless LibreOffice call, and rtf/office/compare_with_office.py
// compares LibreOffice's paragraphs, links and notes with outlines written here by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RTFOutline.h"
#include "RTFTestSupport.h"
#include "RVFTestSupport.h"
#include "platform/graphics/PngImage.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/RecordingPictureConverter.h"

namespace brimlow::test {
namespace rtf_writer_office_check_test {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Fixture {
    const char* Name;
    std::function<void(RVFDoc&)> Build;
    std::string Outline; // what LibreOffice must show: paragraphs, links (text, target), pictures, notes
};

void AddNote(RVFDoc& d, std::unique_ptr<TCustomRVNoteItemInfo> note, const char16_t* text) {
    note->Document().AddNL(text, 0, 0);
    note->ParaNo = -1;
    d.Doc.AddItem(u"", std::move(note));
}

// A table of rows x cols whose cells hold their names ("A" .. for the outer table, "n1" .. inside).
TRVTableItemInfo& AddTable(TCustomRVData& doc, int rows, int cols, const char* names) {
    auto owned = std::make_unique<TRVTableItemInfo>(rows, cols, &doc);
    TRVTableItemInfo& t = *owned;
    doc.AddItemR({}, std::move(owned));
    for (int i = 0; i < rows * cols; ++i) {
        TRVTableCellData* cell = t.GetCells(i / cols, i % cols);
        cell->Clear();
        cell->AddNL(Utf8ToUtf16(std::string(names).substr(static_cast<size_t>(i) * 2, 2)), 0, 0);
    }
    return t;
}

// A bitmap of six different pixels, and the one the test's converter answers for any picture it draws.
std::unique_ptr<TBitmap> SixColours() {
    return TBitmap::FromPixels(3, 2, [](int32_t x, int32_t y) { return RGBColor(uint8_t(40 * x), uint8_t(200 - 90 * y), 77); });
}
std::unique_ptr<TBitmap> Drawn() {
    return TBitmap::FromPixels(4, 2, [](int32_t x, int32_t y) { return (x + y) % 2 ? clYellow : clNavy; });
}
std::unique_ptr<TBitmap> Wide() {
    return TBitmap::FromPixels(160, 100, [](int32_t x, int32_t y) { return x < 80 && y < 50 ? clYellow : clNavy; });
}

// A PNG picture as the item holds it (signature and header; the converter draws it).
std::unique_ptr<TGraphic> SomePng() {
    const char bytes[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x04\0\0\0\x02\x08\x02\0\0\0\0\0\0\0";
    auto png = std::make_unique<TPngImage>();
    png->LoadFromBytes(std::string_view(bytes, sizeof bytes - 1));
    return png;
}

void AddPicture(RVFDoc& d, const char16_t* caption, std::unique_ptr<TGraphic> g) {
    d.Doc.AddNL(caption, 0, 0);
    d.Doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&d.Doc, std::move(g), TRVVAlign::rvvaBaseline));
    d.Doc.GetItem(d.Doc.ItemCount() - 1)->SetSameAsPrev(true);
}

std::string PictureOutline(const std::string& paragraphs, const std::vector<std::string>& pictures) {
    std::string list;
    for (const std::string& p : pictures) list += (list.empty() ? "\"" : ",\"") + Base64(p) + "\"";
    return R"({"paragraphs":[)" + paragraphs + R"(],"links":[],"pictures":[)" + list + "]}";
}

const Fixture kFixtures[] = {
    {"tables",
     [](RVFDoc& d) {
         d.Doc.AddNL(u"Before", 0, 0);
         TRVTableItemInfo& t = AddTable(d.Doc, 3, 3, "A.B.C.D.E.F.G.H.I.");
         t.MergeCells(0, 0, 2, 1, true); // A spans two columns
         t.MergeCells(1, 2, 1, 2, true); // F spans two rows
         TRVTableCellData* cell = t.GetCells(2, 0);
         cell->Clear();
         AddTable(*cell, 1, 2, "n1n2");
         d.Doc.AddNL(u"After", 0, 0);
     },
     // Merging joins the cells' texts in reading order. LibreOffice always ends a cell with a paragraph,
     // so the cell that holds only a table shows an empty one after it.
     R"({"paragraphs":["Before","After"],"links":[],"pictures":[],"tables":[
         [[{"cols":2,"rows":1,"content":["A.","B."]},null,{"cols":1,"rows":1,"content":["C."]}],
          [{"cols":1,"rows":1,"content":["D."]},{"cols":1,"rows":1,"content":["E."]},{"cols":1,"rows":2,"content":["F.","I."]}],
          [{"cols":1,"rows":1,"content":[{"table":[[{"cols":1,"rows":1,"content":["n1"]},{"cols":1,"rows":1,"content":["n2"]}]]},""]},
           {"cols":1,"rows":1,"content":["H."]},null]]]})"},
    // Cells spanning a column edge at which no row ends a cell (written in pieces, \clmgf and \clmrg), a
    // row that starts a new page, a nested table followed by an empty paragraph at its cell's end.
    // LibreOffice joins each cell's pieces into one cell, and keeps no column edge that no row ends a
    // cell at: its grid has two columns.
    {"spans_and_row_breaks",
     [](RVFDoc& d) {
         TRVTableItemInfo& t = AddTable(d.Doc, 2, 3, "A.B.C.D.E.F.");
         t.MergeCells(0, 0, 2, 1, true);
         t.MergeCells(1, 0, 2, 1, true);
         t.Rows().Items(1)->PageBreakBefore = true;
         TRVTableCellData* cell = t.GetCells(0, 2);
         AddTable(*cell, 1, 1, "n1");
         cell->AddNL(u"", 0, 0);
     },
     R"({"paragraphs":[],"links":[],"pictures":[],"tables":[
         [[{"cols":1,"rows":1,"content":["A.","B."]},
           {"cols":1,"rows":1,"content":["C.",{"table":[[{"cols":1,"rows":1,"content":["n1"]}]]},""]}],
          [{"cols":1,"rows":1,"content":["D.","E."]},{"cols":1,"rows":1,"content":["F."]}]]]})"},
    {"styles_and_breaks",
     [](RVFDoc& d) {
         d.Doc.AddNL(u"Plain ", 0, 0);
         d.Doc.AddNL(u"bold", 1, -1);
         d.Doc.AddNL(u" {braces} \\ back", 3, -1);
         d.Doc.AddNL(u"Centered", 0, 1);
         d.Doc.AddNL(u"second line", 0, -1);
         d.Doc.GetItem(d.Doc.ItemCount() - 1)->SetSameAsPrev(false);
         d.Doc.GetItem(d.Doc.ItemCount() - 1)->ItemOptions.Include(TRVItemOption::rvioBR);
         d.Doc.AddNL(u"a", 0, 0);
         auto tab = std::make_unique<TRVTabItemInfo>(&d.Doc);
         tab->StyleNo = rvsnTab;
         tab->ParaNo = -1;
         d.Doc.AddItemR({}, std::move(tab));
         d.Doc.AddNL(u"b", 0, -1);
     },
     R"({"paragraphs":["Plain bold {braces} \\ back","Centered\nsecond line","a\tb"],"links":[],"pictures":[]})"},
    {"cyrillic_8bit_and_unicode",
     [](RVFDoc& d) {
         TFontInfo& cyr = d.Style.TextStyles().Add();
         cyr.SetCharset(204);
         cyr.SetUnicode(false);
         d.Doc.AddNLATag("\xD1\xF3\xEF \xE8 \xF9\xE8", d.Style.TextStyles().Count() - 1, 0, TRVTag());
         d.Doc.AddNL(u"Щи — «суп» €5 中文", 0, 0);
     },
     R"({"paragraphs":["Суп и щи","Щи — «суп» €5 中文"],"links":[],"pictures":[]})"},
    {"links_and_bookmarks",
     [](RVFDoc& d) {
         d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoTagsArePChars);
         d.Doc.AddNamedCheckpointExTag(u"Top", false, TRVTag());
         d.Doc.AddNL(u"See ", 0, 0);
         d.Doc.AddNLTag(u"the site", 4, -1, TRVTag::FromString(u"http://example.com/a?b=1&c=2"));
         d.Doc.AddNL(u" or ", 0, -1);
         d.Doc.AddNLTag(u"the top", 4, -1, TRVTag::FromString(u"#Top"));
     },
     R"({"paragraphs":["See the site or the top"],
         "links":[["the site","http://example.com/a?b=1&c=2"],["the top","#Top"]],"pictures":[]})"},
    {"lists",
     [](RVFDoc& d) {
         TRVListInfo& list = d.Style.ListStyles().Add();
         TRVListLevel& level = list.Levels().Add();
         level.SetListType(TRVListType::rvlstDecimal);
         level.SetFormatString(u"%0:s.");
         level.SetLeftIndent(24);
         for (const char16_t* step : {u"Chop", u"Boil", u"Serve"}) {
             d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, 0, 0, 7, step == std::u16string(u"Serve")));
             d.Doc.AddMarkerInList(d.Doc.ItemCount() - 1);
             d.Doc.AddNL(step, 0, -1);
         }
         d.Doc.AddNL(u"Done", 0, 0);
     },
     R"({"paragraphs":["Chop","Boil","Serve","Done"],"links":[],"pictures":[]})"},
    {"notes",
     [](RVFDoc& d) {
         d.Doc.AddNL(u"Salt", 0, 0);
         AddNote(d, std::make_unique<TRVFootnoteItemInfo>(&d.Doc), u"to taste");
         d.Doc.AddNL(u" and pepper", 0, -1);
         AddNote(d, std::make_unique<TRVEndnoteItemInfo>(&d.Doc), u"black");
     },
     R"({"paragraphs":["Salt and pepper"],"links":[],"pictures":[],"notes":[["footnote","to taste"],["endnote","black"]]})"},
    // A bitmap as a DIB; a PNG drawn by the converter into a metafile; a bullet's image (image 2 of the
    // test list) as a metafile; a list level's picture before its paragraph's text.
    {"pictures",
     [](RVFDoc& d) {
         AddPicture(d, u"bitmap ", SixColours());
         AddPicture(d, u"drawn ", SomePng());
         d.Doc.AddNL(u"bullet ", 0, 0);
         d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 2, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
         d.Doc.GetItem(d.Doc.ItemCount() - 1)->SetSameAsPrev(true);
         TRVListLevel& level = d.Style.ListStyles().Add().Levels().Add();
         level.SetListType(TRVListType::rvlstPicture);
         TRVPicture picture;
         picture.SetGraphic(SixColours());
         level.SetPicture(&picture);
         d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, 0, 0, 1, false));
         d.Doc.AddMarkerInList(d.Doc.ItemCount() - 1);
         d.Doc.AddNL(u"marker", 0, -1);
     },
     PictureOutline(R"("bitmap ","drawn ","bullet ","marker")",
                    {std::string(SixColours()->Data()), std::string(Drawn()->Data()),
                     std::string(testing::TestImageList().GetBitmap(2)->Data()), std::string(SixColours()->Data())})},
    // Pictures drawn into enhanced metafiles.
    {"pictures_emf",
     [](RVFDoc& d) {
         d.Doc.SetRTFOptions(d.Doc.GetRTFOptions() | TRVRTFOption::rvrtfSaveEMFDefault);
         AddPicture(d, u"drawn ", SomePng());
     },
     PictureOutline(R"("drawn ")", {std::string(Drawn()->Data())})},
    // A 160 x 100 picture drawn into a Windows metafile keeps its size in LibreOffice: the metafile's
    // \picw and \pich count pixels, the goal size in twips tells readers the size to show. (Last:
    // it changes what the converter draws.)
    {"picture_size",
     [](RVFDoc& d) {
         dynamic_cast<testing::TRecordingPictureConverter&>(*PictureConverter()).NextBitmap = Wide();
         const char bytes[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\xA0\0\0\0\x64\x08\x02\0\0\0\0\0\0\0";
         auto png = std::make_unique<TPngImage>();
         png->LoadFromBytes(std::string_view(bytes, sizeof bytes - 1));
         AddPicture(d, u"wide ", std::move(png));
     },
     R"({"paragraphs":["wide "],"links":[],"pictures":[")" + Base64(std::string(Wide()->Data())) +
         R"("],"picture_sizes":[[160,100]]})"},
};

TEST(RTFWriterOfficeCheck, LibreOfficeReadsWhatIsWritten) {
    const char* office = nullptr;
    for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (fs::exists(candidate)) office = candidate;
    ASSERT_NE(office, nullptr) << "LibreOffice is missing: scripts/setup --test installs libreoffice-writer-nogui";
    testing::TInstalledRecordingConverter converter;
    converter->NextBitmap = Drawn();
    char tmpl[] = "/tmp/rtf-writer-office-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::string inputs, names;
    for (const Fixture& f : kFixtures) {
        RVFDoc d;
        f.Build(d);
        const std::string path = dir + "/" + f.Name + ".rtf";
        ASSERT_TRUE(d.Doc.SaveRTF(Utf8ToUtf16(path), false, clWindow, nullptr)) << f.Name;
        std::ofstream(dir + "/" + f.Name + ".json", std::ios::binary) << f.Outline;
        inputs += " " + Quote(path);
        names += std::string(" ") + f.Name;
    }
    const std::string convert = "timeout 600 " + std::string(office) + " --headless --norestore --nolockcheck" +
                                " -env:UserInstallation=file://" + dir + "/profile --convert-to fodt --outdir " +
                                Quote(dir) + inputs + " > " + Quote(dir + "/convert.log") + " 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << ReadAll(dir + "/convert.log");
    const PythonOutput py =
        RunPython3(Quote(RTFFixtureDir() + "/office/compare_with_office.py") + " " + Quote(dir) + names + " 2>&1");
    EXPECT_EQ(py.ExitCode, 0) << py.Text;
    if (!std::getenv("KEEP_RTF_CHECK")) std::system(("rm -rf " + Quote(dir)).c_str());
}

// Every RTF fixture of the project, imported as the program's editors import it and written again: the
// text LibreOffice reads from what the writer wrote agrees with its text of the original file, word
// for word, at 0.97 or better; the fixtures of kWholeText (tables nested three levels deep, text in code
// page 866, tables with thin borders, an empty paragraph after a nested table at a cell's end) word for
// word whole. One LibreOffice start converts all the files.
const char* const kWholeText[] = {"office_nested_three_levels", "office_cp866_text", "office_thin_borders",
                                  "office_nested_table_empty_paragraph"};

TEST(RTFWriterOfficeCheck, WrittenFixturesKeepTheirTextInLibreOffice) {
    const char* office = nullptr;
    for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (fs::exists(candidate)) office = candidate;
    ASSERT_NE(office, nullptr) << "LibreOffice is missing: scripts/setup --test installs libreoffice-writer-nogui";
    char tmpl[] = "/tmp/rtf-writer-text-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::vector<fs::path> fixtures;
    for (const auto& entry : fs::recursive_directory_iterator(RTFFixtureDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".rtf") fixtures.push_back(entry.path());
    std::sort(fixtures.begin(), fixtures.end());
    ASSERT_FALSE(fixtures.empty());
    std::string inputs, names;
    size_t wholeFound = 0;
    for (const fs::path& path : fixtures) {
        std::string name = fs::relative(path, RTFFixtureDir()).replace_extension().string();
        std::replace(name.begin(), name.end(), '/', '_');
        ImportDoc d;
        EXPECT_EQ(d.Import(ReadAll(path)), TRVRTFErrorCode::rtf_ec_OK) << name;
        TMemoryStream written;
        ASSERT_TRUE(d.Doc.SaveRTFToStream(written, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
        std::ofstream(dir + "/ours_" + name + ".rtf", std::ios::binary) << written.View();
        fs::copy_file(path, dir + "/orig_" + name + ".rtf");
        inputs += " " + Quote(dir + "/orig_" + name + ".rtf") + " " + Quote(dir + "/ours_" + name + ".rtf");
        const bool whole = std::find(std::begin(kWholeText), std::end(kWholeText), name) != std::end(kWholeText);
        names += " " + name + (whole ? ":1.0" : "");
        wholeFound += whole;
    }
    EXPECT_EQ(wholeFound, std::size(kWholeText));
    const std::string convert = "timeout 600 " + std::string(office) + " --headless --norestore --nolockcheck" +
                                " -env:UserInstallation=file://" + dir + "/profile --convert-to fodt --outdir " +
                                Quote(dir) + inputs + " > " + Quote(dir + "/convert.log") + " 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << ReadAll(dir + "/convert.log");
    const PythonOutput py =
        RunPython3(Quote(RTFFixtureDir() + "/office/compare_office_text.py") + " " + Quote(dir) + " 0.97" + names + " 2>&1");
    EXPECT_EQ(py.ExitCode, 0) << py.Text;
    if (!std::getenv("KEEP_RTF_CHECK")) std::system(("rm -rf " + Quote(dir)).c_str());
}

} // namespace rtf_writer_office_check_test
} // namespace brimlow::test
