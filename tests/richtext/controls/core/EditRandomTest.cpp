// A seeded random run of edits of every kind on a laid-out document, then undo of all of them back to the
// first bytes and redo of all of them up to the last; AddressSanitizer checks that the items the undo list
// holds are neither leaked nor used after they are freed. A longer run is a matter of the step count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "EditorTestSupport.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVParaInfo.h"

namespace brimlow {
namespace edit_random_test {

using testing::TEditFixture;

class TRandomEditor {
public:
    explicit TRandomEditor(uint32_t seed) : FRandom(seed) {}

    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(FRandom() % static_cast<uint32_t>(n)); }

    // A position anywhere in the document (the editor normalises it).
    void RandomPosition(TEditFixture& f, int& itemNo, int& offs) {
        if (f.Doc.ItemCount() == 0) {
            itemNo = 0;
            offs = 0;
            return;
        }
        itemNo = Below(f.Doc.ItemCount());
        const int before = f.Doc.GetOffsBeforeItem(itemNo), after = f.Doc.GetOffsAfterItem(itemNo);
        offs = before + Below(after - before + 1);
    }

    void PlaceCaret(TEditFixture& f) {
        if (f.Doc.ItemCount() == 0) return;
        int i = 0, o = 0;
        RandomPosition(f, i, o);
        f.Ed->SetSelectionBounds(i, o, i, o);
    }

    void Select(TEditFixture& f) {
        if (f.Doc.ItemCount() == 0) return;
        // Mostly short selections (within a few items), so that deletions leave a document worth editing.
        int a = 0, ao = 0, b = 0, bo = 0;
        RandomPosition(f, a, ao);
        if (Below(50) == 0) {
            RandomPosition(f, b, bo);
        } else {
            b = std::min(f.Doc.ItemCount() - 1, a + Below(3));
            const int before = f.Doc.GetOffsBeforeItem(b), after = f.Doc.GetOffsAfterItem(b);
            bo = before + Below(after - before + 1);
        }
        f.Ed->SetSelectionBounds(a, ao, b, bo);
    }

    void Step(TEditFixture& f, int list) {
        static const char16_t* kTyped[] = {u"а", u"б", u"с", u"x", u" ", u"ё", u"中", u",", u"\t"};
        switch (Below(16)) {
        case 0: case 1: case 2: case 3: // typing, mostly where the last character went
            if (Below(4) == 0) PlaceCaret(f);
            f.Ed->KeyPressText(kTyped[Below(9)]);
            break;
        case 4: PlaceCaret(f); f.Ed->Backspace(); break;
        case 5: PlaceCaret(f); f.Ed->DeleteForward(); break;
        case 6: Select(f); f.Ed->DeleteSelection(); break;
        case 7: PlaceCaret(f); f.Ed->InsertParagraph(Below(3) == 0); break;
        case 8: Select(f); f.Ed->InsertText(u"соль\r\nи перец"); break;
        case 9: // bold or plain through the actions' path
            Select(f);
            if (Below(2) == 0) f.Bold();
            else f.Ed->ApplyTextStyle(Below(f.Style.TextStyles().Count()));
            break;
        case 10: Select(f); f.Ed->ApplyParaStyle(Below(f.Style.ParaStyles().Count())); break;
        case 11: {
            PlaceCaret(f);
            std::unique_ptr<TGraphic> g = std::make_unique<TBitmap>();
            g->LoadFromBytes(testing::BmpBytes(1, 1));
            f.Ed->InsertPicture("", g, TRVVAlign::rvvaBaseline);
            break;
        }
        case 12: Select(f); f.Ed->ApplyListStyle(list, 0, 1, false); break;
        case 13:
            Select(f);
            if (Below(2) == 0) f.Ed->RemoveLists();
            else f.Ed->ChangeListLevels(Below(2) == 0 ? 1 : -1);
            break;
        case 14:
            PlaceCaret(f);
            if (Below(2) == 0) f.Ed->InsertPageBreak();
            else f.Ed->InsertStringTag(u"ссылка", TRVTag::FromString(u"recipe:7"));
            break;
        case 15: // an undo, or an undo and its redo, in the middle of the run
            if (f.Ed->CanUndo()) {
                f.Ed->Undo();
                if (Below(2) == 0) f.Ed->Redo();
            }
            break;
        }
    }

private:
    std::mt19937 FRandom;
};

TEST(EditRandom, UndoAllGivesTheStartAndRedoAllTheEnd) {
    TEditFixture f;
    TFontInfo& ansi = f.Style.TextStyles().Add(); // an 8-bit Cyrillic style: typing CJK into it switches
    ansi.SetUnicode(false);
    ansi.SetCharset(204);
    f.Style.SetSpacesInTab(0);
    TRVListInfo& list = f.Style.ListStyles().Add();
    for (int i = 0; i < 3; ++i) {
        TRVListLevel& level = list.Levels().Add();
        level.SetListType(i == 1 ? TRVListType::rvlstBullet : TRVListType::rvlstDecimal);
        level.SetLeftIndent(24 * (i + 1));
    }
    f.Doc.AddNL(u"Борщ", 0, 0);
    f.Doc.AddNL(u"свёкла, капуста", 1, 1);
    f.Loaded();
    f.Format();
    const std::string start = f.RVF();

    TRandomEditor random(20261213);
    for (int k = 0; k < 10000; ++k) random.Step(f, 0);
    // Every step kept the layout as a fresh one would make it.
    const auto incremental = f.Doc.Paragraphs;
    f.Formatter.Format(400);
    ASSERT_EQ(incremental.size(), f.Doc.Paragraphs.size());
    for (size_t p = 0; p < incremental.size(); ++p) {
        ASSERT_EQ(incremental[p].FirstItemNo, f.Doc.Paragraphs[p].FirstItemNo) << "paragraph " << p;
        ASSERT_EQ(incremental[p].LastItemNo, f.Doc.Paragraphs[p].LastItemNo) << "paragraph " << p;
    }
    const std::string end = f.RVF();
    ASSERT_NE(end, start);
    // The edited document keeps the paragraph rules: it reads back as it was written.
    {
        TEditFixture g;
        g.Style.TextStyles().Assign(f.Style.TextStyles());
        g.Style.ParaStyles().Assign(f.Style.ParaStyles());
        g.Style.ListStyles().Assign(f.Style.ListStyles());
        g.Style.SetSpacesInTab(0);
        TReadOnlyMemoryStream in(end);
        TColor color = clNone;
        ASSERT_TRUE(g.Doc.LoadRVFFromStream(in, color, nullptr, nullptr));
        EXPECT_EQ(g.RVF(), end);
    }

    int undone = 0;
    while (f.Ed->CanUndo()) {
        f.Ed->Undo();
        ++undone;
    }
    EXPECT_EQ(f.RVF(), start);
    for (int k = 0; k < undone; ++k) {
        ASSERT_TRUE(f.Ed->CanRedo());
        f.Ed->Redo();
    }
    EXPECT_FALSE(f.Ed->CanRedo());
    EXPECT_EQ(f.RVF(), end);
}

} // namespace edit_random_test
} // namespace brimlow
