// Pasted RTF looks as it looked where it was copied (text colours, sizes, italic and underline, bullets,
// numbering and nesting): RTF copied from an editor, pasted into an editor on the same style sheet with
// the default RTF options, into one with a style sheet of its own and into one with the book window's
// options; and RTF that LibreOffice wrote (rtf/libreoffice-paste.rtf: rtf/libreoffice-paste.html
// converted by LibreOffice 7.4 headless, --infilter="HTML (StarWriter)" --convert-to rtf).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "richtext/controls/core/edit/RVEditOperations.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVMarker.h"
#include "testing/BuildPaths.h"
#include "testing/RecipeFixture.h"

namespace brimlow {
namespace rtf_paste_test {

// A document as a reader sees it: a line per paragraph; a list paragraph's marker (its level and what
// it shows, with the marker's font and size when markerFonts); the text in runs of one look (font, size,
// colour, "auto" for the window's text colour, b, i, u).
std::string Look(ZIdodUvezEdit& ed, bool markerFonts) {
    const TCustomRVData& d = ed.RVData();
    TRVStyle& s = *ed.Style();
    std::string out, run, runLook;
    auto flush = [&] {
        if (!run.empty()) out += "[" + runLook + "]" + run;
        run.clear();
        runLook.clear();
    };
    for (int i = 0; i < d.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = d.GetItem(i);
        if (i > 0 && d.IsParaStart(i)) {
            flush();
            out += "\n";
        }
        if (const auto* m = dynamic_cast<const TRVMarkerItemInfo*>(item)) {
            const TRVListLevel* level = m->GetLevelInfo(&s);
            if (!level) {
                out += "(no level) ";
                continue;
            }
            const String shown =
                level->ListType() == TRVListType::rvlstUnicodeBullet ? level->FormatStringW() : m->DisplayString;
            out += "(" + std::to_string(m->Level) + " " + Utf16ToUtf8(shown);
            if (markerFonts)
                out += " " + Utf16ToUtf8(level->Font().Name()) + " " + std::to_string(level->Font().Size());
            out += ") ";
            continue;
        }
        if (!item->IsText()) continue;
        const TFontInfo& f = s.TextStyles().Items(d.GetActualStyle(*item));
        char colour[16];
        std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(f.Color()) & 0xFFFFFF);
        const std::string look = Utf16ToUtf8(f.FontName()) + " " + std::to_string(f.Size()) + " " +
                                 (f.Color() == clWindowText ? std::string("auto") : std::string(colour)) +
                                 (f.Style().Contains(TFontStyle::fsBold) ? " b" : "") +
                                 (f.Style().Contains(TFontStyle::fsItalic) ? " i" : "") +
                                 (f.Style().Contains(TFontStyle::fsUnderline) ? " u" : "");
        if (look != runLook) {
            flush();
            runLook = look;
        }
        run += Utf16ToUtf8(d.GetItemTextW(i));
    }
    flush();
    return out;
}

// Editors to paste into: one on the given sheet with the default RTF options, one with a style sheet of
// its own, one on the given sheet with the book window's options.
void PasteEverywhere(TRVStyle& sheet, const QMimeData& mime, bool markerFonts, const std::string& expected) {
    TRVStyle own;
    const char* const where[] = {"same sheet, default options", "a sheet of its own", "the book window's options"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(where[k]);
        ZIdodUvezEdit ed;
        ed.SetStyle(k == 1 ? &own : &sheet);
        if (k == 2) {
            TRVRTFReaderProperties& rtf = *ed.RVData().GetRTFReadProperties();
            rtf.SetUnicodeMode(TRVReaderUnicode::rvruMixed);
            rtf.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
            rtf.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
            rtf.SetUseHypertextStyles(true);
        }
        ed.resize(500, 400);
        ed.show();
        ed.Format();
        ASSERT_TRUE(ed.PasteMimeData(mime));
        EXPECT_EQ(Look(ed, markerFonts), expected);
    }
}

TEST(RTFPaste, CopiedRTFPastesWithItsLookInAnyEditor) {
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    ZIdodUvezEdit source;
    source.SetStyle(&style);
    source.resize(500, 400);
    source.show();
    source.Format();
    TRVEditor& e = source.Editor();
    e.InsertText(u"Обычный курсив синий подчёркнутый крупный\r\nпервый\r\nвложенный\r\nвторой\r\nточка\r\nещё точка");
    auto change = [&](int from, int to, const std::function<void(TFontInfo&)>& how) {
        e.SetSelectionBounds(0, from, 0, to);
        e.ApplyTextStyleChange(how);
    };
    // From the end of the first line back, so that its offsets stay.
    change(35, 42, [](TFontInfo& f) { f.SetSize(16); });
    change(22, 34, [](TFontInfo& f) { f.SetStyle(f.Style() | TFontStyle::fsUnderline); });
    change(16, 21, [](TFontInfo& f) { f.SetColor(0xC07000); }); // #0070C0
    change(9, 15, [](TFontInfo& f) { f.SetStyle(f.Style() | TFontStyle::fsItalic); });
    // Items now: the first line's six, then one text item per paragraph.
    const int firstListItem = e.Document().ItemCount() - 5;
    e.SetSelectionBounds(firstListItem, 1, firstListItem + 2, 2);
    TRVListRequest list;
    list.Type = TRVListType::rvlstDecimal;
    ASSERT_TRUE(RVApplyList(e, list));
    e.SetSelectionBounds(firstListItem + 3, 1, firstListItem + 3, 1); // "вложенный", after two markers
    list.Type = TRVListType::rvlstLowerAlpha;
    list.Level = 1;
    ASSERT_TRUE(RVApplyList(e, list));
    e.SetSelectionBounds(e.Document().ItemCount() - 2, 1, e.Document().ItemCount() - 1, 2);
    ASSERT_TRUE(RVApplyList(e, TRVListRequest{}));
    const std::string expected =
        "[DejaVu Sans 10 000000]Обычный [DejaVu Sans 10 000000 i]курсив[DejaVu Sans 10 000000] "
        "[DejaVu Sans 10 C07000]синий[DejaVu Sans 10 000000] [DejaVu Sans 10 000000 u]подчёркнутый"
        "[DejaVu Sans 10 000000] [DejaVu Sans 16 000000]крупный\n"
        "(0 1. DejaVu Sans 10) [DejaVu Sans 10 000000]первый\n"
        "(1 a. DejaVu Sans 10) [DejaVu Sans 10 000000]вложенный\n"
        "(0 2. DejaVu Sans 10) [DejaVu Sans 10 000000]второй\n"
        "(0 \u2022 DejaVu Sans 10) [DejaVu Sans 10 000000]точка\n"
        "(0 \u2022 DejaVu Sans 10) [DejaVu Sans 10 000000]ещё точка";
    ASSERT_EQ(Look(source, true), expected);
    source.SelectAll();
    source.CopyDef();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasFormat(QStringLiteral("text/rtf")));
    QMimeData rtf; // the RTF alone, as another program would take it
    rtf.setData(QStringLiteral("text/rtf"), copied->data(QStringLiteral("text/rtf")));
    PasteEverywhere(style, rtf, true, expected);
}

TEST(RTFPaste, LibreOfficeRTFPastesWithItsColoursSizesAndLists) {
    QFile file(QString::fromStdString(testing::SourceDir() + "/tests/richtext/controls/qt/rtf/libreoffice-paste.rtf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMimeData rtf;
    rtf.setData(QStringLiteral("text/rtf"), file.readAll());
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    // What the HTML that LibreOffice converted says: text in DejaVu Sans 10 of the automatic colour,
    // italic, #0070C0, underlined and 16-point words; a numbered list with a lettered item nested in its
    // first item; two bullets. (Markers are compared by what they show: their font is the RTF's.)
    PasteEverywhere(style, rtf, false,
                    "[DejaVu Sans 10 auto]Обычный [DejaVu Sans 10 auto i]курсив[DejaVu Sans 10 auto] "
                    "[DejaVu Sans 10 C07000]синий[DejaVu Sans 10 auto] [DejaVu Sans 10 auto u]подчёркнутый"
                    "[DejaVu Sans 10 auto] [DejaVu Sans 16 auto]крупный\n"
                    "(0 1.) [DejaVu Sans 10 auto]первый\n"
                    "(1 a.) [DejaVu Sans 10 auto]вложенный\n"
                    "(0 2.) [DejaVu Sans 10 auto]второй\n"
                    "(0 \u2022) [DejaVu Sans 10 auto]точка\n"
                    "(0 \u2022) [DejaVu Sans 10 auto]ещё точка");
}

} // namespace rtf_paste_test
} // namespace brimlow
