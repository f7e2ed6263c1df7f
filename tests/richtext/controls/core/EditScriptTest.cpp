// Edit scripts without Qt: each step is one editing call; after it the document is the RVF written by hand
// beside it (text RVF, no styles: "-8 1 3 1" version line, then the records; Unicode text is the hex of its
// UTF-16LE units). Every script then undoes its steps one by one back to the start and redoes them, each
// time with the same bytes, and every step raises OnChange once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/edit/RVEditOperations.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"

namespace brimlow {
namespace edit_script_test {

using testing::TEditFixture;

const std::string kVersion = "-8 1 3 1\r\n";

struct TStepCase {
    const char* What;
    std::function<void(TEditFixture&)> Do;
    std::string Expected; // without the version line; empty: an empty document
};

struct TScript {
    const char* Name;
    std::function<void(TEditFixture&)> Setup;
    std::string Start;
    std::vector<TStepCase> Steps;
};

std::string Doc(const std::string& records) { return records.empty() ? std::string() : kVersion + records; }

// "Соль": С 0421, о 043E, л 043B, ь 044C.
const std::string kSol = "0 1 0 8 3 0\r\n21043E043B044C04\r\n";

void TypeSol(TEditFixture& f) {
    f.Doc.AddNL(u"Соль", 0, 0);
    f.Loaded();
}

const std::vector<TScript>& Scripts() {
    static const std::vector<TScript> scripts = {
        {"BoldInTheMiddleOfTypedText",
         [](TEditFixture&) {},
         "",
         {
             {"type Соль", [](TEditFixture& f) { f.Ed->InsertText(u"Соль"); }, kSol},
             {"select ол, bold",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 2, 0, 4);
                  f.Bold();
              },
              // С in style 0; ол in the new bold style 1 continuing the paragraph; ь in style 0.
              "0 1 0 8 3 0\r\n2104\r\n1 1 -1 9 3 0\r\n3E043B04\r\n0 1 -1 9 3 0\r\n4C04\r\n"},
             {"select ь, bold again",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(2, 1, 2, 2);
                  f.Bold();
              },
              // The second bold reuses style 1, and the bold text joins into one item.
              "0 1 0 8 3 0\r\n2104\r\n1 1 -1 9 3 0\r\n3E043B044C04\r\n"},
         }},
        {"EnterInTheMiddleThenBackspace",
         TypeSol,
         kSol,
         {
             {"Enter after Со",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 3, 0, 3);
                  f.Ed->InsertParagraph(false);
              },
              // Two paragraphs of one style make one record of two lines.
              "0 2 0 8 3 0\r\n21043E04\r\n3B044C04\r\n"},
             {"Backspace", [](TEditFixture& f) { f.Ed->Backspace(); }, kSol},
         }},
        {"LineBreakThenDelete",
         TypeSol,
         kSol,
         {
             {"Shift+Enter after Со",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 3, 0, 3);
                  f.Ed->InsertParagraph(true);
              },
              // ль starts a line of the same paragraph: options 8 (Unicode) + 4 (line break).
              "0 1 0 8 3 0\r\n21043E04\r\n0 1 0 12 3 0\r\n3B044C04\r\n"},
             {"Delete before it",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 3, 0, 3);
                  f.Ed->DeleteForward();
              },
              kSol},
         }},
        {"DeleteAcrossParagraphs",
         [](TEditFixture& f) {
             f.Doc.AddNL(u"Соль", 0, 0);
             f.Doc.AddNL(u"перец", 0, 1); // centred
             f.Loaded();
         },
         // п 043F, е 0435, р 0440, ц 0446
         "0 1 0 8 3 0\r\n21043E043B044C04\r\n0 1 1 8 3 0\r\n3F043504400435044604\r\n",
         {
             {"select from after Со to after пе, delete",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 3, 1, 3);
                  f.Ed->DeleteSelection();
              },
              // "Со" and "рец" join into one item of the first paragraph.
              "0 1 0 8 3 0\r\n21043E04400435044604\r\n"},
             {"type х at the join",
              [](TEditFixture& f) { f.Ed->InsertText(u"х"); },
              "0 1 0 8 3 0\r\n21043E044504400435044604\r\n"},
         }},
        {"EmptyDocumentTabAndParagraphs",
         [](TEditFixture& f) { f.Style.SetSpacesInTab(0); },
         "",
         {
             {"Enter in an empty document",
              [](TEditFixture& f) { f.Ed->InsertParagraph(false); },
              // Two empty paragraphs.
              "0 2 0 8 3 0\r\n\r\n\r\n"},
             {"a tab item (SpacesInTab 0), then text",
              [](TEditFixture& f) { f.Ed->InsertText(u"\tа"); },
              // The tab takes the empty line's place; а (0430) continues after it.
              "0 1 0 8 3 0\r\n\r\n-12 0 0 0 0 0 0\r\n0 1 -1 9 3 0\r\n3004\r\n"},
         }},
        {"ReplaceAllOverThreeParagraphsIsOneStep",
         [](TEditFixture& f) {
             f.Doc.AddNL(u"соль", 0, 0);
             f.Doc.AddNL(u"и соль", 0, 0);
             f.Doc.AddNL(u"соль, соль", 0, 0);
             f.Loaded();
         },
         // с 0441 о 043E л 043B ь 044C; и 0438; "," 002C; space 0020.
         "0 3 0 8 3 0\r\n41043E043B044C04\r\n3804200041043E043B044C04\r\n"
         "41043E043B044C042C00200041043E043B044C04\r\n",
         {
             {"replace all соль with сахар",
              [](TEditFixture& f) {
                  EXPECT_EQ(RVReplaceAll(*f.Ed, TRVReplaceRequest{u"соль", u"сахар", false, false}), 4);
              },
              // с 0441 а 0430 х 0445 а 0430 р 0440.
              "0 3 0 8 3 0\r\n41043004450430044004\r\n3804200041043004450430044004\r\n"
              "410430044504300440042C00200041043004450430044004\r\n"},
         }},
        {"CharacterCaseCycles",
         [](TEditFixture& f) {
             f.Doc.AddNL(u"соль", 0, 0);
             f.Loaded();
         },
         "0 1 0 8 3 0\r\n41043E043B044C04\r\n",
         {
             {"all lower becomes upper",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 1, 0, 5);
                  EXPECT_TRUE(RVChangeCharCase(*f.Ed));
              },
              // С 0421 О 041E Л 041B Ь 042C.
              "0 1 0 8 3 0\r\n21041E041B042C04\r\n"},
             {"all upper becomes title case", [](TEditFixture& f) { EXPECT_TRUE(RVChangeCharCase(*f.Ed)); }, kSol},
             {"anything else becomes lower (the word at the caret)",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 3, 0, 3);
                  EXPECT_TRUE(RVChangeCharCase(*f.Ed));
              },
              "0 1 0 8 3 0\r\n41043E043B044C04\r\n"},
         }},
        {"PageBreakInTheMiddleThenRemoved",
         TypeSol,
         kSol,
         {
             {"Ctrl+Enter after Со",
              [](TEditFixture& f) {
                  f.Ed->SetSelectionBounds(0, 3, 0, 3);
                  EXPECT_TRUE(f.Ed->InsertPageBreak());
              },
              // ль starts a paragraph with a page break before it: options 8 (Unicode) + 2.
              "0 1 0 8 3 0\r\n21043E04\r\n0 1 0 10 3 0\r\n3B044C04\r\n"},
             {"remove it", [](TEditFixture& f) { EXPECT_TRUE(f.Ed->RemoveCurrentPageBreak()); },
              "0 2 0 8 3 0\r\n21043E04\r\n3B044C04\r\n"},
         }},
    };
    return scripts;
}

class EditScript : public ::testing::TestWithParam<size_t> {};

TEST_P(EditScript, StepsUndoAndRedo) {
    const TScript& script = Scripts()[GetParam()];
    for (bool laidOut : {false, true}) {
        SCOPED_TRACE(laidOut ? "laid out" : "never laid out");
        TEditFixture f;
        if (laidOut) f.Format();
        script.Setup(f);
        ASSERT_EQ(f.RVF(), Doc(script.Start));
        std::vector<std::string> states{f.RVF()};
        for (const TStepCase& step : script.Steps) {
            SCOPED_TRACE(step.What);
            const int changes = f.Changes;
            step.Do(f);
            EXPECT_EQ(f.Changes, changes + 1) << "one change per step";
            ASSERT_EQ(f.RVF(), Doc(step.Expected));
            states.push_back(f.RVF());
        }
        for (size_t k = script.Steps.size(); k-- > 0;) {
            SCOPED_TRACE(std::string("undo ") + script.Steps[k].What);
            ASSERT_TRUE(f.Ed->CanUndo());
            f.Ed->Undo();
            ASSERT_EQ(f.RVF(), states[k]);
        }
        EXPECT_FALSE(f.Ed->CanUndo());
        for (size_t k = 0; k < script.Steps.size(); ++k) {
            SCOPED_TRACE(std::string("redo ") + script.Steps[k].What);
            ASSERT_TRUE(f.Ed->CanRedo());
            f.Ed->Redo();
            ASSERT_EQ(f.RVF(), states[k + 1]);
        }
        EXPECT_FALSE(f.Ed->CanRedo());
        if (laidOut) {
            // The layout kept up with every edit: it equals a fresh one.
            const auto incremental = f.Doc.Paragraphs;
            f.Formatter.Format(400);
            ASSERT_EQ(incremental.size(), f.Doc.Paragraphs.size());
            for (size_t p = 0; p < incremental.size(); ++p) {
                EXPECT_EQ(incremental[p].FirstItemNo, f.Doc.Paragraphs[p].FirstItemNo);
                EXPECT_EQ(incremental[p].LastItemNo, f.Doc.Paragraphs[p].LastItemNo);
                EXPECT_DOUBLE_EQ(incremental[p].Top, f.Doc.Paragraphs[p].Top);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, EditScript, ::testing::Range<size_t>(0, Scripts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Scripts()[info.param].Name; });

TEST(EditScriptStyles, TheSecondBoldReusesTheStyle) {
    TEditFixture f;
    f.Ed->InsertText(u"Соль перец");
    f.Ed->SetSelectionBounds(0, 1, 0, 5);
    f.Bold();
    EXPECT_EQ(f.Style.TextStyles().Count(), 2);
    f.Ed->SetSelectionBounds(2, 2, 2, 7);
    f.Bold();
    EXPECT_EQ(f.Style.TextStyles().Count(), 2) << "an equal style is found, not added";
    EXPECT_TRUE(f.Style.TextStyles().Items(1).Style().Contains(TFontStyle::fsBold));
}

TEST(EditOperations, ReplaceAllNeverSearchesWhatItInserted) {
    TEditFixture f;
    f.Doc.AddNL(u"аа аа", 0, 0);
    f.Loaded();
    EXPECT_EQ(RVReplaceAll(*f.Ed, TRVReplaceRequest{u"аа", u"ааа", false, false}), 2);
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"ааа ааа");
    // Whole words and letter case.
    EXPECT_EQ(RVReplaceAll(*f.Ed, TRVReplaceRequest{u"АА", u"б", true, true}), 0);
    EXPECT_EQ(RVReplaceAll(*f.Ed, TRVReplaceRequest{u"аа", u"б", false, true}), 0) << "ааа is not the word аа";
    EXPECT_EQ(RVReplaceAll(*f.Ed, TRVReplaceRequest{u"", u"б", false, false}), 0);
}

TEST(EditOperations, SymbolsKeepEightBitTextWhenTheCodePageHoldsThem) {
    TEditFixture f;
    TFontInfo& cyr = f.Style.TextStyles().Add();
    cyr.SetUnicode(false);
    cyr.SetCharset(204); // Cyrillic: code page 1251
    f.Doc.AddNLATag("x", 1, 0, TRVTag());
    f.Loaded();
    f.Ed->SetSelectionBounds(0, 2, 0, 2);
    ASSERT_TRUE(RVInsertSymbol(*f.Ed, U'\u00B0'));
    // "x" then ° as the 1251 byte B0, 8-bit (options 0, plain text read mode 0): no Unicode item.
    EXPECT_EQ(f.RVF(), "-8 1 3 1\r\n1 1 0 0 0 0\r\nx\xB0\r\n");
    // ü is not in code page 1251: it goes into an item of its own in the equal Unicode style, and the
    // 8-bit text before it stays as it was.
    ASSERT_TRUE(RVInsertSymbol(*f.Ed, U'\u00FC'));
    ASSERT_EQ(f.Doc.ItemCount(), 2);
    EXPECT_EQ(f.Doc.GetItem(0)->ItemText, TRVRawByteString("x\xB0"));
    EXPECT_FALSE(f.Doc.GetItem(0)->ItemOptions.Contains(TRVItemOption::rvioUnicode));
    EXPECT_EQ(f.Doc.GetItemTextW(1), u"\u00FC");
    EXPECT_TRUE(f.Doc.GetItem(1)->ItemOptions.Contains(TRVItemOption::rvioUnicode));
    const TFontInfo& twin = f.Style.TextStyles().Items(f.Doc.GetItem(1)->StyleNo);
    EXPECT_TRUE(twin.Unicode());
    EXPECT_EQ(twin.FontName(), cyr.FontName());
    EXPECT_EQ(twin.Size(), cyr.Size());
    // A character beyond U+FFFF stays whole (a surrogate pair) and goes into a Unicode style.
    ASSERT_TRUE(RVInsertSymbol(*f.Ed, U'\U0001F372'));
    const int last = f.Doc.ItemCount() - 1;
    const String text = f.Doc.GetItemTextW(last);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), u"\U0001F372");
    EXPECT_TRUE(f.Doc.GetItem(last)->ItemOptions.Contains(TRVItemOption::rvioUnicode));
    EXPECT_FALSE(RVInsertSymbol(*f.Ed, 0xD800)) << "a lone surrogate is no character";
}

TEST(EditOperations, NumberingFromFiveOverThreeParagraphsIsOneStep) {
    TEditFixture f;
    f.Format();
    f.Doc.AddNL(u"соль", 0, 0);
    f.Doc.AddNL(u"перец", 0, 0);
    f.Doc.AddNL(u"лук", 0, 0);
    f.Loaded();
    const std::string before = f.RVF();
    f.Ed->SetSelectionBounds(0, 1, 2, 3);
    TRVListRequest numbering;
    numbering.Type = TRVListType::rvlstDecimal;
    numbering.UseStartFrom = true;
    numbering.StartFrom = 5;
    ASSERT_TRUE(RVApplyList(*f.Ed, numbering));
    std::vector<String> shown;
    for (int i = 0; i < f.Doc.ItemCount(); ++i)
        if (const auto* marker = dynamic_cast<const TRVMarkerItemInfo*>(f.Doc.GetItem(i)))
            shown.push_back(marker->DisplayString);
    EXPECT_EQ(shown, (std::vector<String>{u"5.", u"6.", u"7."}));
    const std::string after = f.RVF();
    f.Ed->Undo();
    EXPECT_EQ(f.RVF(), before) << "one undo step";
    f.Ed->Redo();
    EXPECT_EQ(f.RVF(), after);

    // The same list is found again, not added; a deeper level numbers on its own; removal.
    const int lists = f.Style.ListStyles().Count();
    f.Ed->SetSelectionBounds(1, 1, 1, 1);
    TRVListRequest deeper = numbering;
    deeper.UseStartFrom = false;
    deeper.Level = 1;
    ASSERT_TRUE(RVApplyList(*f.Ed, deeper));
    EXPECT_EQ(f.Style.ListStyles().Count(), lists + 1) << "a list with two levels";
    TRVListRequest remove;
    remove.Remove = true;
    f.Ed->SetSelectionBounds(0, 1, f.Doc.ItemCount() - 1, 1);
    ASSERT_TRUE(RVApplyList(*f.Ed, remove));
    for (int i = 0; i < f.Doc.ItemCount(); ++i) EXPECT_NE(f.Doc.GetItem(i)->StyleNo, rvsnListMarker);
}

// A later change of a list paragraph's text size takes its marker along, in the same undo step. A
// numbered list counts the markers of one list style, so it follows only as a whole (its numbers
// kept); a bullet follows on its own.
TEST(EditOperations, ListMarkersFollowALaterChangeOfTheTextSize) {
    struct Case {
        const char* rule;
        TRVListType type;
        int from, to;                  // the paragraphs whose text is made 16 points
        std::vector<int> markerSizes;  // afterwards, paragraph by paragraph
        std::vector<String> shown;
    };
    const Case cases[] = {
        {"a numbered list made larger as a whole", TRVListType::rvlstDecimal, 0, 2, {16, 16, 16}, {u"1.", u"2.", u"3."}},
        {"one bullet made larger", TRVListType::rvlstBullet, 1, 1, {10, 16, 10}, {u"\u2022", u"\u2022", u"\u2022"}},
        {"one numbered item made larger: the numbers stay one run", TRVListType::rvlstDecimal, 1, 1, {10, 10, 10},
         {u"1.", u"2.", u"3."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TEditFixture f;
        f.Format();
        f.Doc.AddNL(u"соль", 0, 0);
        f.Doc.AddNL(u"перец", 0, 0);
        f.Doc.AddNL(u"лук", 0, 0);
        f.Loaded();
        f.Ed->SelectAll();
        TRVListRequest request;
        request.Type = c.type;
        ASSERT_TRUE(RVApplyList(*f.Ed, request));
        ASSERT_EQ(f.Doc.ItemCount(), 6); // marker, text, three times
        const std::string listed = f.RVF();
        f.Ed->SetSelectionBounds(2 * c.from + 1, 1, 2 * c.to + 1, f.Doc.GetOffsAfterItem(2 * c.to + 1));
        f.Ed->ApplyTextStyleChange([](TFontInfo& font) { font.SetSize(16); });
        std::vector<int> sizes;
        std::vector<String> shown;
        for (int p = 0; p < 3; ++p) {
            const auto* marker = dynamic_cast<const TRVMarkerItemInfo*>(f.Doc.GetItem(2 * p));
            ASSERT_NE(marker, nullptr);
            sizes.push_back(marker->GetLevelInfo(&f.Style)->Font().Size());
            shown.push_back(marker->DisplayString);
        }
        EXPECT_EQ(sizes, c.markerSizes);
        EXPECT_EQ(shown, c.shown);
        const std::string resized = f.RVF();
        f.Ed->Undo();
        EXPECT_EQ(f.RVF(), listed) << "one undo step with the size change";
        f.Ed->Redo();
        EXPECT_EQ(f.RVF(), resized);
    }
}

TEST(EditOperations, NewListMarkersReadAsTheTextBesideThem) {
    // A 16-point Verdana paragraph and one in the Symbol font, 12 points.
    TEditFixture f;
    TFontInfo& big = f.Style.TextStyles().Add();
    big.SetFontName(u"Verdana");
    big.SetSize(16);
    TFontInfo& symbol = f.Style.TextStyles().Add();
    symbol.SetFontName(u"Symbol");
    symbol.SetSize(12);
    f.Doc.AddNL(u"соль", 1, 0);
    f.Doc.AddNL(u"abc", 2, 0);
    f.Format();
    f.Loaded();
    struct Case {
        int Para;
        TRVListType Type;
        const char16_t* Format;
        const char16_t* Font;
        int Size;
    } cases[] = {
        {0, TRVListType::rvlstBullet, u"\u2022", u"Verdana", 16},
        {0, TRVListType::rvlstDecimal, u"%0:s.", u"Verdana", 16},
        // The marker does not take a symbol font: "•" in it would be another picture.
        {1, TRVListType::rvlstBullet, u"\u2022", u"Arial", 12},
    };
    for (const Case& c : cases) {
        const int item = c.Para == 0 ? 0 : f.Doc.ItemCount() - 1;
        f.Ed->SetSelectionBounds(item, 1, item, 1);
        TRVListRequest request;
        request.Type = c.Type;
        ASSERT_TRUE(RVApplyList(*f.Ed, request));
        const auto* marker = dynamic_cast<const TRVMarkerItemInfo*>(f.Doc.GetItem(c.Para == 0 ? 0 : f.Doc.ItemCount() - 2));
        ASSERT_NE(marker, nullptr);
        const TRVListLevel& level = f.Style.ListStyles().Items(marker->ListNo).Levels().Items(0);
        EXPECT_EQ(level.FormatString(), String(c.Format));
        EXPECT_EQ(level.Font().Name(), String(c.Font));
        EXPECT_EQ(level.Font().Size(), c.Size);
        f.Ed->Undo();
    }
}

TEST(EditOperations, CopiedSymbolFontTextIsItsUnicodeCharacters) {
    TEditFixture f;
    TFontInfo& symbol = f.Style.TextStyles().Add();
    symbol.SetFontName(u"Symbol");
    f.Doc.AddNL(u"x", 0, 0);
    f.Doc.AddNL(u"\u00B7a", 1, -1);
    f.Doc.AddNL(u"\u00B7", 0, -1);
    f.Format();
    f.Loaded();
    f.Ed->SetSelectionBounds(0, 1, 2, 2);
    EXPECT_EQ(RVSelectionText(f.Doc, f.Selection), u"x\u2022\u03B1\u00B7");
}

TEST(EditOperations, PictureSizeIsOneStepAndOnlyForPictures) {
    TEditFixture f;
    f.Format();
    f.Ed->InsertText(u"ab");
    f.Ed->SetSelectionBounds(0, 2, 0, 2);
    int width = 0, height = 0;
    EXPECT_FALSE(RVGetPictureSize(*f.Ed, width, height)) << "text at the caret";
    EXPECT_FALSE(RVSetPictureSize(*f.Ed, 10, 10));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(testing::BmpBytes(200, 100));
    std::unique_ptr<TGraphic> graphic = std::move(bitmap);
    ASSERT_TRUE(f.Ed->InsertPicture("", graphic, TRVVAlign::rvvaBaseline));
    ASSERT_TRUE(RVGetPictureSize(*f.Ed, width, height));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    const std::string before = f.RVF();
    ASSERT_TRUE(RVSetPictureSize(*f.Ed, 100, 50));
    const std::string after = f.RVF();
    EXPECT_NE(after.find("\r\nwidth=100\r\nheight=50\r\n"), std::string::npos) << after.substr(0, 200);
    ASSERT_TRUE(RVGetPictureSize(*f.Ed, width, height));
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);
    f.Ed->Undo();
    EXPECT_EQ(f.RVF(), before) << "width and height in one undo step";
    f.Ed->Redo();
    EXPECT_EQ(f.RVF(), after);
    EXPECT_FALSE(RVSetPictureSize(*f.Ed, 0, 50)) << "no empty picture";
}

} // namespace edit_script_test
} // namespace brimlow
