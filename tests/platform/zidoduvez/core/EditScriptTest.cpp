// Edit scripts without Qt: each step is one editing call; after it the document is the RVF written by hand
// beside it (text RVF, no styles: "-8 1 3 1" version line, then the records; Unicode text is the hex of its
// UTF-16LE units). Every script then undoes its steps one by one back to the start and redoes them, each
// time with the same bytes, and every step raises OnChange once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditorTestSupport.h"

namespace brimlow {
namespace {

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

} // namespace
} // namespace brimlow
