// Resizing the editor: what shows is laid out at once and the item at the top of the view stays there;
// the rest settles from the event loop, to the layout a full Format gives; typing while it settles
// lays out only what it changes; an edit that narrows the window (a scroll bar appears) still shows the
// caret.
#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScreen>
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

// What the window shows (the pixels kept for it) against a fresh paint of the whole control.
int PixelsOffAFreshPaint(ZIdodUvezEdit& ed) {
    QApplication::processEvents();
    const QImage shown = ed.screen()->grabWindow(ed.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = ed.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size()) return -1;
    int off = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) off += shown.pixel(x, y) != fresh.pixel(x, y);
    return off;
}

// Paragraphs above the view that take their new height move the view's top with them: what shows on
// the screen is what a fresh paint shows, never lines moved along by the paragraphs' growth (a few of
// them above the view: a move shorter than the view).
TEST_F(ResizeSettling, NoStaleLinesWhileTheParagraphsAboveTheViewSettle) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    ed.setFocus();
    for (const int width : {350, 450}) {
        SCOPED_TRACE(width);
        ed.ScrollTo(static_cast<int>(ed.RVData().Paragraphs.at(4).Top) + 7);
        ed.resize(width, 300);
        // What shows is painted; no timer has run, so the paragraphs above it are still to settle.
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ASSERT_TRUE(ed.Settling());
        ed.Settle();
        EXPECT_EQ(PixelsOffAFreshPaint(ed), 0);
    }
    // A paste that brings the scroll bar, which narrows the text: lines of every length from 30 to 99
    // characters, some of which then wrap; the view at the caret, the last line.
    ed.Clear();
    ed.resize(500, 300);
    ed.Format();
    const QString line = QStringLiteral("Нарежьте свёклу соломкой, добавьте морковь и лук, тушите десять минут. ");
    QString text;
    for (int i = 0; i < 700; ++i) text += (line + line).left(30 + i % 70) + QStringLiteral("\n");
    QMimeData mime;
    mime.setText(text);
    ASSERT_TRUE(ed.PasteMimeData(mime));
    ASSERT_TRUE(SettleFromEventLoop());
    EXPECT_EQ(PixelsOffAFreshPaint(ed), 0);
}

// A paste that makes the vertical scroll bar appear narrows the window: the paragraphs above the caret
// wrap again into more lines. The caret at the paste's end shows at once and still shows once the rest
// has settled.
TEST(EditSettling, TheCaretShowsAfterAPasteBringsTheScrollBar) {
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    ZIdodUvezEdit ed;
    ed.SetStyle(&style);
    ed.resize(500, 300);
    ed.show();
    ed.Format();
    ed.setFocus();
    ASSERT_FALSE(ed.verticalScrollBar()->isVisible());
    // Paragraphs of words of many lengths, so that many lines are nearly full and break earlier in a
    // narrower window.
    QString text;
    for (int i = 0; i < 80; ++i) {
        for (int w = 0; w < 12 + i % 7; ++w) text += QString(1 + (i * 7 + w * 3) % 9, QChar(u'ж')) + u' ';
        text += u'\n';
    }
    QMimeData mime;
    mime.setText(text);
    ASSERT_TRUE(ed.PasteMimeData(mime));
    auto caretShows = [&] {
        const TRectF caret = ed.Editor().CaretRect();
        const int top = ed.verticalScrollBar()->value();
        return caret.Bottom > caret.Top && caret.Top >= top && caret.Bottom <= top + ed.viewport()->height();
    };
    EXPECT_TRUE(caretShows()) << "after the paste";
    // The scroll bar comes with the events the paste posted; the new width is laid out where it shows
    // and the rest settles in slices.
    QApplication::processEvents();
    EXPECT_TRUE(ed.verticalScrollBar()->isVisible());
    EXPECT_TRUE(caretShows()) << "with the scroll bar";
    QElapsedTimer t;
    t.start();
    while (ed.Settling() && t.elapsed() < 60000) QApplication::processEvents();
    ASSERT_FALSE(ed.Settling());
    EXPECT_TRUE(caretShows()) << "once settled";
}

} // namespace ResizeSettlingTest
} // namespace brimlow
