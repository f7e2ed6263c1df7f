// HTML pages checked by outside tools: the RTF fixtures of every kind (read by the RTF import) and a
// document with an awkward title, link target, alt text and hint are written by both writers, with and
// without XHTML and UTF-8, and html/check_pages.py parses them with html5lib (no parse errors beyond the
// doctype and xml declaration notes; the same text, title, link targets and anchors), checks XHTML with
// xmllint and the application's form against HTML 4.01 Transitional with onsgmls, and has a headless
// browser load the sample recipe (its DOM gives the same title and text; its screenshot is kept in the
// build folder's artifacts). One python run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PictureBytes.h"
#include "RTFTestSupport.h"
#include "RVFTestSupport.h"
#include "platform/graphics/JPEGImage.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTable.h"
#include "testing/JsonText.h"

namespace brimlow::test {
namespace html_writer_outside_check_test {

namespace fs = std::filesystem;
using SO = TRVSaveOption;

// The characters a reader of the page must see, in document order: text items, labels (notes and
// fields included), then the footnote and endnote texts.
void AppendText(TCustomRVData& doc, String& out) {
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (item->StyleNo >= 0) out += doc.GetItemTextW(i);
        else if (const auto* label = dynamic_cast<const TRVLabelItemInfo*>(item)) out += label->Text;
        else if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item))
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->ColCount(); ++c)
                    if (TRVTableCellData* cell = table->GetCells(r, c)) AppendText(*cell, out);
    }
}

// The grids of the tables in document order (a table before the tables in its cells): per row the
// (colspan, rowspan) of each cell that starts there.
void AppendGrids(const TCustomRVData& doc, std::string& out) {
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const auto* table = dynamic_cast<const TRVTableItemInfo*>(doc.GetItem(i));
        if (!table) continue;
        std::string grid = "[";
        for (int r = 0; r < table->RowCount(); ++r) {
            grid += std::string(r ? "," : "") + "[";
            bool first = true;
            for (int c = 0; c < table->ColCount(); ++c)
                if (const TRVTableCellData* cell = table->GetCells(r, c)) {
                    grid += std::string(first ? "" : ",") + "[" + std::to_string(cell->ColSpan) + "," +
                            std::to_string(cell->RowSpan) + "]";
                    first = false;
                }
            grid += "]";
        }
        out += std::string(out.size() > 1 ? "," : "") + grid + "]";
        for (int r = 0; r < table->RowCount(); ++r)
            for (int c = 0; c < table->ColCount(); ++c)
                if (const TRVTableCellData* cell = table->GetCells(r, c)) AppendGrids(*cell, out);
    }
}

std::string Grids(const TCustomRVData& doc) {
    std::string out = "[";
    AppendGrids(doc, out);
    return out + "]";
}

String PageText(TRVRootData& doc) {
    String text;
    AppendText(doc, text);
    for (TCustomRVNoteItemInfo* n = GetNextNoteInData<TRVFootnoteItemInfo>(doc, nullptr); n;
         n = GetNextNoteInData<TRVFootnoteItemInfo>(doc, n))
        AppendText(n->Document(), text);
    for (TCustomRVNoteItemInfo* n = GetNextNoteInData<TRVEndnoteItemInfo>(doc, nullptr); n;
         n = GetNextNoteInData<TRVEndnoteItemInfo>(doc, n))
        AppendText(n->Document(), text);
    return text;
}

std::string Targets(TRVRootData& doc) {
    std::string out = "[";
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (!item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, doc.GetRVStyle()) || !item->Tag.IsString()) continue;
        if (item->Tag.AsString().empty()) continue;
        out += std::string(out.size() > 1 ? "," : "") + testing::JsonString(Utf16ToUtf8(item->Tag.AsString()));
    }
    return out + "]";
}

std::string Alts(TRVRootData& doc) {
    std::string out = "[";
    for (int i = 0; i < doc.ItemCount(); ++i)
        if (const auto* picture = dynamic_cast<const TRVGraphicItemInfo*>(doc.GetItem(i)); picture && !picture->Alt.empty())
            out += std::string(out.size() > 1 ? "," : "") + testing::JsonString(Utf16ToUtf8(picture->Alt));
    return out + "]";
}

bool ImportRTF(TRVRootData& doc, const std::string& file) {
    TRVRTFReaderProperties& props = *doc.GetRTFReadProperties();
    props.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    props.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    props.SetUnicodeMode(TRVReaderUnicode::rvruMixed);
    props.SetUseHypertextStyles(true);
    TMemoryStream rtf;
    rtf.LoadFromFile(Utf8ToUtf16(file));
    rtf.SetPosition(0);
    return doc.LoadRTFFromStream(rtf) == TRVRTFErrorCode::rtf_ec_OK;
}

struct Variant {
    const char* Suffix;
    bool CSS;
    TRVSaveOptions Options;
    bool Application; // the form the application exports: checked against HTML 4.01 Transitional
};

TEST(HTMLWriterOutsideCheck, PagesOfEveryKind) {
    const std::string dir = (fs::temp_directory_path() / ("brimlow-html-check-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Variant variants[] = {
        {"app", true, {SO::rvsoImageSizes}, true},
        {"css-xhtml-utf8", true, {SO::rvsoXHTML, SO::rvsoUTF8}, false},
        {"css-utf8-inline", true, {SO::rvsoUTF8, SO::rvsoInlineCSS}, false},
        {"plain", false, {}, false},
        {"plain-xhtml-utf8", false, {SO::rvsoXHTML, SO::rvsoUTF8}, false},
    };
    std::string pages = "[";
    auto writePages = [&](const std::string& name, TRVRootData& doc, StringView title) {
        for (const Variant& v : variants) {
            const std::string file = name + "-" + v.Suffix + ".html";
            const String fileName = Utf8ToUtf16(dir + "/" + file);
            int imgSaveNo = 0;
            TColor current = clNone;
            const bool ok = v.CSS ? doc.SaveHTMLEx(fileName, title, Utf8ToUtf16(name), u"", u"", u"cp", v.Options, clNone,
                                                   current, imgSaveNo, 0, 0, 0, 0, nullptr)
                                  : doc.SaveHTML(fileName, title, Utf8ToUtf16(name), v.Options, clNone, imgSaveNo, 0, 0,
                                                 0, 0, nullptr);
            ASSERT_TRUE(ok) << file;
            pages += std::string(pages.size() > 1 ? ",\n" : "") + "{\"file\":" + testing::JsonString(file) +
                     ",\"title\":" + testing::JsonString(Utf16ToUtf8(title)) +
                     ",\"text\":" + testing::JsonString(Utf16ToUtf8(PageText(doc))) + ",\"targets\":" + Targets(doc) + ",\"alts\":" + Alts(doc) + ",\"grids\":" + Grids(doc) +
                     ",\"xhtml\":" + (v.Options.Contains(SO::rvsoXHTML) ? "true" : "false") +
                     ",\"sgml\":" + (v.Application ? "true" : "false") +
                     ",\"browser\":" + (v.Application && name == "recipe" ? "true" : "false") + "}";
        }
    };
    // Every kind the RTF import builds.
    for (const char* fixture : {"cyrillic_1251", "links", "notes", "pictures", "pn_lists", "unicode_uc", "pard_plain_tab",
                                "list_table", "tables"}) {
        RVFDoc d;
        ASSERT_TRUE(ImportRTF(d.Doc, RTFFixtureDir() + "/office/" + fixture + ".rtf")) << fixture;
        writePages(fixture, d.Doc, Utf8ToUtf16(fixture));
        if (std::string(fixture) == "tables") {
            EXPECT_NE(Grids(d.Doc), "[]");
        }
    }
    {
        // A sample recipe with an awkward title, link target, alt text and hint.
        RVFDoc d;
        d.Doc.AddNL(u"Суп & <щи>  со сметаной", 1, 0);
        d.Doc.AddNL(u"Капуста — 300 г, картофель — 4 шт.", 0, 0);
        d.Doc.AddNL(u"Варить 40 минут; подавать горячим.", 0, 0);
        d.Doc.AddNLTag(u"ссылка", 4, 0, TRVTag::FromString(u"http://example.com/a?b=1&c=\"2\"#x"));
        d.Doc.SetItemExtraStrProperty(d.Doc.ItemCount() - 1, TRVExtraItemStrProperty::rvespHint, u"a <hint> & \"more\"");
        auto picture = std::make_unique<TRVGraphicItemInfo>(&d.Doc, Load<TJPEGImage>(Jpeg(4, 3)), TRVVAlign::rvvaBaseline);
        picture->Alt = u"Тарелка \"щей\" <горячих> & хлеб";
        d.Doc.AddItemR({}, std::move(picture));
        writePages("recipe", d.Doc, u"Суп & <щи>");
    }
    pages += "]";
    std::ofstream(dir + "/pages.json") << pages;
    const PythonOutput out =
        RunPython3(testing::SourceDir() + "/tests/richtext/formats/html/check_pages.py " + dir + " " +
                   testing::TestBinaryDir() + "/artifacts 2>&1");
    EXPECT_EQ(out.ExitCode, 0) << out.Text;
    EXPECT_NE(out.Text.find("checked 50 pages"), std::string::npos) << out.Text;
    if (!std::getenv("KEEP_HTML_CHECK")) fs::remove_all(dir);
}

} // namespace html_writer_outside_check_test
} // namespace brimlow::test
