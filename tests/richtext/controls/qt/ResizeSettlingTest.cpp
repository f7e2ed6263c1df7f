// Resizing the editor: what shows is laid out at once and the item at the top of the view stays there;
// the rest settles from the event loop, to the layout a full Format gives; typing while it settles
// lays out only what it changes.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "testing/RecipeFixture.h"

namespace brimlow {
namespace ResizeSettlingTest {

// The paragraphs' places and line counts, the document's height.
std::string Places(const TCustomRVFormattedData& doc) {
    std::string out = std::to_string(doc.DocumentHeight) + "\n";
    for (const TRVFormattedParagraph& p : doc.Paragraphs)
        out += std::to_string(p.FirstItemNo) + " " + std::to_string(p.Top) + " " + std::to_string(p.Height) + " " +
               std::to_string(p.Lines.size()) + " " + std::to_string(p.FirstDrawItemNo) + "\n";
    return out;
}

class ResizeSettling : public ::testing::Test {
protected:
    ResizeSettling() {
        testing::SetUpRecipeStyles(style);
        ed.SetStyle(&style);
        ed.resize(500, 300);
        const String line = u"Нарежьте свёклу соломкой, добавьте морковь и лук, тушите десять минут. ";
        for (int i = 0; i < 1500; ++i) ed.AddNL(line + line + (i % 3 ? line : String()), i % 7 == 0 ? 2 : 0, 0);
        ed.show();
        ed.Format();
        ed.EnsureFormatted();
    }
    int ViewTop() { return ed.verticalScrollBar()->value(); }
    TRVPosition AtViewTop() {
        return RVHitTest(ed.Formatter(), ed.RVData().GetLeftMargin(), ViewTop()).Position;
    }
    bool SettleFromEventLoop() {
        QElapsedTimer t;
        t.start();
        while (ed.Settling() && t.elapsed() < 60000) QApplication::processEvents();
        return !ed.Settling();
    }

    TRVStyle style;
    ZIdodUvezEdit ed;
};

TEST_F(ResizeSettling, TheViewIsLaidOutAtOnceAndTheRestSettlesToAFullLayout) {
    ed.ScrollTo(ed.DocumentHeight() / 2);
    const TRVPosition top = AtViewTop();
    ed.SetSelectionBounds(top.ItemNo, top.Offs, top.ItemNo, top.Offs);
    ASSERT_GE(top.ItemNo, 0);

    ed.resize(300, 300);
    ASSERT_TRUE(ed.Settling());
    EXPECT_EQ(ed.RVData().FormattedWidth, ed.viewport()->width());
    EXPECT_EQ(AtViewTop().ItemNo, top.ItemNo);
    const TCustomRVFormattedData& doc = ed.RVData();
    for (int i = doc.FindParagraphAtY(ViewTop()); i >= 0 && static_cast<size_t>(i) < doc.Paragraphs.size() &&
                                                  doc.Paragraphs[static_cast<size_t>(i)].Top < ViewTop() + 300;
         ++i)
        EXPECT_FALSE(ed.Formatter().IsStale(static_cast<size_t>(i))) << i;

    // Typing while settling goes where the caret is and leaves the rest to settle.
    TRVPosition caret{ed.CurItemNo(), ed.OffsetInCurItem()};
    QTest::sendKeyEvent(QTest::Click, &ed, Qt::Key_unknown, QStringLiteral("Ж"), Qt::NoModifier);
    EXPECT_EQ(ed.RVData().GetItemTextW(caret.ItemNo)[static_cast<size_t>(caret.Offs) - 1], u'Ж');
    EXPECT_TRUE(ed.Settling());
    const TRectF caretRect = ed.Editor().CaretRect();
    EXPECT_GE(caretRect.Top, ViewTop());
    EXPECT_LE(caretRect.Bottom, ViewTop() + ed.viewport()->height());

    ASSERT_TRUE(SettleFromEventLoop());
    EXPECT_EQ(AtViewTop().ItemNo, top.ItemNo);
    const std::string settled = Places(doc);
    ed.Format();
    ed.EnsureFormatted();
    EXPECT_EQ(settled, Places(doc));
}

TEST_F(ResizeSettling, QueriesForPositionsSettleFirstAndTheViewStays) {
    ed.resize(450, 300);
    ASSERT_TRUE(ed.Settling());
    EXPECT_EQ(ViewTop(), 0); // the view at the start stays there, top margin and all

    ed.ScrollTo(ed.DocumentHeight() / 3);
    const TRVPosition top = AtViewTop();
    ed.resize(350, 300);
    ASSERT_TRUE(ed.Settling());
    const int height = ed.DocumentHeight();
    EXPECT_FALSE(ed.Settling());
    EXPECT_EQ(AtViewTop().ItemNo, top.ItemNo);
    const std::string settled = Places(ed.RVData());
    ed.Format();
    EXPECT_EQ(ed.DocumentHeight(), height);
    EXPECT_EQ(Places(ed.RVData()), settled);
}

} // namespace ResizeSettlingTest
} // namespace brimlow
