// The view widget offscreen: links under the mouse, clicks, the item under a mouse press, selection and
// copying (in table cells too), find through cells, lazy layout.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/core/Endian.h"
#include "platform/core/Stream.h"
#include "platform/core/FileStream.h"
#include "platform/core/String.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"
#include "testing/CellDocuments.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/NestedTableSearch.h"
#include "testing/NoteFixture.h"
#include "testing/RecipeFixture.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace view_test {

// Gives each test a new style sheet and a new view bound to it. The view starts hidden at 400 by
// 300, so a test that needs a layout or mouse events calls Show() after adding its items.
class View : public ::testing::Test {
protected:
    View() {
        testing::SetUpRecipeStyles(style);
        view.SetStyle(&style);
        // The option is added to the view's own defaults, which stay in force.
        view.SetOptions(view.Options() | TRVOption::rvoTagsArePChars);
        view.resize(400, 300);
    }
    // Showing comes before formatting because Format() lays nothing out while the control is
    // hidden.
    void Show() {
        view.show();
        view.Format();
    }
    // The centre of item itemNo's first display item, in the viewport's coordinates.
    QPoint CentreOf(int itemNo) {
        // DrawItemNo and the rectangles below come from the layout, so it has to be up to date
        // before either is read.
        view.EnsureFormatted();
        const TRVControlData& doc = view.RVData();
        int para = 0, local = 0;
        // DrawItemNo counts through the whole document; LocateDrawItem splits it into a paragraph
        // and an index within that paragraph. An item wrapped over several lines is represented by
        // its first piece only. Scroll offsets are not subtracted, so the point fits a view
        // scrolled to its start.
        EXPECT_TRUE(doc.LocateDrawItem(doc.GetItem(itemNo)->DrawItemNo, para, local));
        const TRectF r = doc.DrawItemRect(para, local);
        return QPoint(static_cast<int>((r.Left + r.Right) / 2), static_cast<int>((r.Top + r.Bottom) / 2));
    }

    // The point in the viewport where position pos of the document path leads to shows (the middle of
    // its line, one pixel right of the caret there).
    QPoint PointAt(const TRVCellPath& path, TRVPosition pos) {
        view.EnsureFormatted();
        TRVFormatter* f = nullptr;
        double x = 0, y = 0;
        // The path leads to the formatter of the innermost cell and to that cell's origin in the
        // document. An empty path stands for the document itself. The caret rectangle is relative
        // to that formatter, hence the origin added below.
        EXPECT_TRUE(RVCellPathOrigin(view.Formatter(), path, f, x, y));
        const TRectF r = RVCaretRect(*f, pos);
        EXPECT_LT(r.Top, r.Bottom);
        // The extra pixel puts the point inside the character after pos, so a click there falls on
        // that character and not on the border between two. Scroll offsets are subtracted to get
        // from document to viewport coordinates.
        return QPoint(static_cast<int>(x + r.Left) + 1 - view.horizontalScrollBar()->value(),
                      static_cast<int>(y + (r.Top + r.Bottom) / 2) - view.verticalScrollBar()->value());
    }
    // The texts of the RVF and the RTF on the clipboard, each read back into a document of its own (its
    // items' texts, tables as their cells' texts).
    std::pair<std::string, std::string> CopiedDocuments() {
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        if (!mime) return {};
        const QByteArray rvf = mime->data(QString::fromLatin1(kRVFMimeType));
        const QByteArray rtf = mime->data(QStringLiteral("text/rtf"));
        // These markers tell a format that is absent or fails to load from one that loads as an
        // empty document. With no clipboard data at all the result is two empty strings.
        std::pair<std::string, std::string> out{"(no rvf)", "(no rtf)"};
        // The RVF bytes follow a four-byte little-endian count, which must equal the number of
        // bytes after it: 104 bytes on the clipboard carry a count of 100. Data of four bytes or
        // fewer has no content to load.
        if (rvf.size() > 4) {
            const uint32_t count = LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(rvf.constData()));
            EXPECT_EQ(count, static_cast<uint32_t>(rvf.size() - 4));
            TMemoryStream in;
            in.WriteBuffer(rvf.constData() + 4, rvf.size() - 4);
            // Writing leaves the position at the end of the stream, so it is rewound for the
            // loader to find anything.
            in.SetPosition(0);
            TRVRootData back(&style);
            TColor color = clNone;
            if (back.LoadRVFFromStream(in, color, nullptr, nullptr)) out.first = testing::DocumentOutline(back);
        }
        // RTF is put on the clipboard without a count, so the data is loaded from its first byte.
        if (!rtf.isEmpty()) {
            TMemoryStream in;
            in.WriteBuffer(rtf.constData(), rtf.size());
            in.SetPosition(0);
            TRVRootData back(&style);
            if (back.LoadRTFFromStream(in) == TRVRTFErrorCode::rtf_ec_OK) out.second = testing::DocumentOutline(back);
        }
        return out;
    }

    // Declared before the view, so it is destroyed after it: the view is given a pointer to this
    // object.
    TRVStyle style;
    ZIdodUvez view;
};

// Follows one link through entering, leaving and clicking. The vectors record every event, so
// their sizes show unwanted repeats as well as missing events.
TEST_F(View, HoverAndClickOnALink) {
    view.AddNL(u"Смотрите ", 0, 0);
    // Paragraph number -1 continues the paragraph begun by the item before, so the three items
    // stand in one line and the link is item 1.
    view.RVData().AddNLTag(u"борщ", 3, -1, TRVTag::FromString(u"recipe:12"));
    view.AddNL(u" и другое", 0, -1);
    std::vector<int> moves, jumps;
    view.OnRVMouseMove = [&](TCustomRaveDove*, int id) { moves.push_back(id); };
    view.OnJump = [&](TCustomRaveDove*, int id) { jumps.push_back(id); };
    Show();
    const QPoint link = CentreOf(1);
    QTest::mouseMove(view.viewport(), link);
    // An assertion that stops the test, because moves[0] is read next and must exist.
    ASSERT_EQ(moves.size(), 1u);
    const int id = moves[0];
    EXPECT_GE(id, 0);
    TCustomRVData* rvData = nullptr;
    int itemNo = -1;
    // The id given to the handlers is not an item number. GetJumpPointLocation turns it into the
    // document and the item in it, through which the tag is reached.
    ASSERT_TRUE(view.GetJumpPointLocation(id, rvData, itemNo));
    EXPECT_EQ(rvData, &view.RVData());
    EXPECT_EQ(rvData->GetItemTag(itemNo).AsString(), u"recipe:12");
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(view.viewport(), CentreOf(0));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1], -1) << "off the link";

    // The pointer leaves the text (for a scroll bar, which is still the control, or beyond): off the link.
    QTest::mouseMove(view.viewport(), link);
    ASSERT_EQ(moves.size(), 3u);
    // The Leave event is sent by hand, as no mouse position inside the viewport can stand for
    // having left it. The view must answer as if the pointer had moved off the link: id -1 and
    // another cursor.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.viewport(), &leave);
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[3], -1) << "the pointer left the text";
    EXPECT_NE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(view.viewport(), link);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, link);
    // A click is a press and a release, and the two together may raise only one jump.
    ASSERT_EQ(jumps.size(), 1u) << "one click, one jump";
    EXPECT_EQ(jumps[0], id);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(0));
    EXPECT_EQ(jumps.size(), 1u) << "plain text raises no jump";
}

// Pairs the cursor number set in the link's text style with the Qt shape the viewport must show
// over the link, and checks that plain text beside it keeps the I-beam.
TEST_F(View, TheCursorOverALinkIsTheOneItsStyleNames) {
    view.AddNL(u"Смотрите ", 0, 0);
    view.RVData().AddNLTag(u"борщ", 3, -1, TRVTag::FromString(u"recipe:12"));
    view.AddNL(u" и ", 0, -1);
    Show();
    struct Case {
        TCursor Cursor;
        Qt::CursorShape Shape;
    };
    for (const Case c : {Case{crJump, Qt::PointingHandCursor}, Case{-3, Qt::CrossCursor}, Case{-21, Qt::PointingHandCursor},
                         Case{-4, Qt::IBeamCursor}, Case{-22, Qt::SizeAllCursor}}) {
        // The style changes after layout and nothing is formatted again, so the new cursor has to
        // take effect at the next move onto the link.
        style.TextStyles()[3].SetJumpCursor(c.Cursor);
        // Going back to plain text first makes the next move enter the link anew in each round;
        // otherwise the pointer would already be resting on it.
        QTest::mouseMove(view.viewport(), CentreOf(0));
        EXPECT_EQ(view.viewport()->cursor().shape(), Qt::IBeamCursor);
        QTest::mouseMove(view.viewport(), CentreOf(1));
        EXPECT_EQ(view.viewport()->cursor().shape(), c.Shape) << c.Cursor;
    }
    // The mirrored arrow of line selection is a picture of its own.
    style.TextStyles()[3].SetJumpCursor(crRVFlipArrow);
    QTest::mouseMove(view.viewport(), CentreOf(0));
    QTest::mouseMove(view.viewport(), CentreOf(1));
    // Qt reports BitmapCursor for a cursor made from an image, which tells it from the standard
    // shapes above.
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(View, WrappedTextShowsNoHorizontalScrollBar) {
    // Enough lines to need the vertical bar at every width tried; the words wrap at the window's edge,
    // the spaces after them hanging past it.
    for (int i = 0; i < 40; ++i) view.AddNL(u"Свекла морковь лук картофель капуста томатная паста укроп чеснок", 0, 0);
    // A last line with a link in it, below the forty wrapped ones; the check of the vertical
    // maximum is about reaching this line.
    view.RVData().AddNLTag(u"последняя строка", 3, 0, TRVTag::FromString(u"recipe:1"));
    Show();
    // Small steps move the wrap point through many places in the words, including widths where a
    // trailing space just crosses the edge and could be counted as overflow.
    for (int width = 200; width <= 420; width += 3) {
        view.resize(width, 300);
        // Events are processed before and after the repaint so that the resize, the new layout and
        // the changes to the bars are all finished when the bars are read.
        QApplication::processEvents();
        view.viewport()->repaint();
        QApplication::processEvents();
        ASSERT_TRUE(view.verticalScrollBar()->isVisible()) << width;
        EXPECT_FALSE(view.horizontalScrollBar()->isVisible()) << width;
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << width;
        // The vertical range is the part of the document that does not fit: a document 1000 pixels
        // high in a viewport of 300 needs a maximum of 700. A smaller value would leave the last
        // line out of reach.
        EXPECT_EQ(view.verticalScrollBar()->maximum(), view.DocumentHeight() - view.viewport()->height())
            << "the last line can be scrolled into view at " << width;
    }
}

// The item is found by line, not by the exact text rectangle. A click on the third line gives item
// 2, one at x 390 to the right of its text still gives 2, and one near the bottom, below all text,
// gives -1. The release reports the same as the press.
TEST_F(View, MouseDownReportsTheItemOfTheLine) {
    view.AddNL(u"первая строка", 0, 0);
    view.AddNL(u"вторая строка", 0, 0);
    view.AddNL(u"третья строка", 0, 0);
    std::vector<int> downs, ups;
    view.OnRVMouseDown = [&](TCustomRaveDove*, TMouseButton b, TShiftState, int itemNo, int, int) {
        EXPECT_EQ(b, TMouseButton::mbLeft);
        downs.push_back(itemNo);
    };
    view.OnRVMouseUp = [&](TCustomRaveDove*, TMouseButton, TShiftState, int itemNo, int, int) { ups.push_back(itemNo); };
    Show();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(390, CentreOf(2).y()));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 290));
    EXPECT_EQ(downs, (std::vector<int>{2, 2, -1}));
    EXPECT_EQ(ups, (std::vector<int>{2, 2, -1}));
}

TEST_F(View, DoubleClickSelectsAWordAndCopyGivesTextAndRVF) {
    view.AddNL(u"соль, перец", 0, 0);
    Show();
    int para = 0, local = 0;
    view.EnsureFormatted();
    ASSERT_TRUE(view.RVData().LocateDrawItem(0, para, local));
    const TRectF r = view.RVData().DrawItemRect(para, local);
    // Five pixels left of the item's right edge lies in its last word. The word found there must
    // stop at the space and leave out the comma.
    const QPoint inPerets(static_cast<int>(r.Right - 5), static_cast<int>((r.Top + r.Bottom) / 2));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, inPerets);
    EXPECT_EQ(view.GetSelText(), u"перец");
    // Puts several formats on the clipboard at once; the plain text is checked directly and the
    // RVF by loading it again.
    view.CopyDef();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QString::fromUtf8("перец"));
    // The RVF part reads back as the selected word.
    EXPECT_EQ(CopiedDocuments().first, "перец");
}

// Items 0 and 1 form one paragraph and item 2 another, so the test shows a selection crossing an
// item border and a paragraph selection stopping at the paragraph's end.
TEST_F(View, DragSelectsAndATripleClickSelectsTheParagraph) {
    view.AddNL(u"первое слово", 0, 0);
    view.AddNL(u" и второе", 0, -1);
    view.AddNL(u"другой абзац", 0, 0);
    Show();
    const QPoint start = CentreOf(0) - QPoint(30, 0), end = CentreOf(1);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // A move presses no button itself, hence NoButton, while the next argument lists the buttons
    // held down. The left button there is what makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(end), view.viewport()->mapToGlobal(QPointF(end)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, end);
    const String dragged = view.GetSelText();
    EXPECT_FALSE(dragged.empty());
    EXPECT_NE(dragged.find(u"слово"), String::npos) << "the drag reaches into the second item";
    // Qt has no triple-click event: it arrives as a double click followed by one more press at the
    // same place. The third press must therefore come right after and at the same point.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(1));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(1));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(1));
    // Both items of the clicked paragraph are selected, and nothing of the paragraph after it.
    EXPECT_EQ(view.GetSelText(), u"первое слово и второе");
}

// The view is deliberately not shown here. Loading and even an explicit Format() must leave it
// without a layout, while DocumentHeight() has to produce one because its answer depends on it.
TEST_F(View, LoadsNeitherFormatNorPaint) {
    TRVStyle other;
    testing::SetUpRecipeStyles(other);
    // The RVF is written with a style sheet of its own, so the view loads it as it would a
    // document from elsewhere.
    const std::string rvf = testing::PartRVF(other, [](TRVRootData& d) { d.AddNL(u"текст", 0, 0); });
    TMemoryStream in;
    in.WriteBuffer(rvf.data(), static_cast<int64_t>(rvf.size()));
    in.SetPosition(0);
    ASSERT_TRUE(view.LoadRVFFromStream(in));
    EXPECT_EQ(view.ItemCount(), 1);
    EXPECT_FALSE(view.Formatter().IsFormatted()) << "a hidden control never lays out";
    view.Format();
    EXPECT_FALSE(view.Formatter().IsFormatted());
    EXPECT_GT(view.DocumentHeight(), 0) << "asked for a measure, it lays out";
}

TEST_F(View, HintsAreShownAsPlainText) {
    view.SetOptions(view.Options() | TRVOption::rvoShowItemHints);
    view.AddNL(u"подсказка", 0, 0);
    view.GetItem(0)->SetHint(u"<b>не жирный</b>");
    Show();
    QTest::mouseMove(view.viewport(), CentreOf(0));
    // The tool tip shows the characters of the hint: its markup is escaped.
    bool found = false;
    // Qt's tool tip is a window of a private class, so it is looked up by class name among the
    // top-level widgets and its text is read as a property.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) {
            found = true;
            const QString shown = w->property("text").toString();
            // Qt would take text that looks like markup for rich text and show it in bold. The
            // escaped form makes the tags visible as characters.
            EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;"))) << shown.toStdString();
        }
    // Without this the test would pass when no tool tip appeared, since the loop would then check
    // nothing.
    EXPECT_TRUE(found);
}

TEST_F(View, FindsTextAndScrollsToIt) {
    // At 100 pixels high the view cannot hold the lines added below, so the hit at the end starts
    // out of sight.
    view.resize(400, 100);
    for (int i = 0; i < 40; ++i) view.AddNL(u"строка", 0, 0);
    view.AddNL(u"Крупная СОЛЬ", 0, 0);
    Show();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // Without the match-case option the lower-case search text finds the capitals, and the
    // selection holds the text as it stands in the document.
    ASSERT_TRUE(view.SearchText(u"соль", TRVESearchOptions{TRVESearchOption::rvseoDown}));
    EXPECT_EQ(view.GetSelText(), u"СОЛЬ");
    EXPECT_GT(view.verticalScrollBar()->value(), 0) << "the hit is scrolled into view";
    // A search goes on from the current selection, so after the only hit there is nothing left
    // below.
    EXPECT_FALSE(view.SearchText(u"соль", TRVESearchOptions{TRVESearchOption::rvseoDown})) << "no second hit";
    // Offsets count from 1, so this puts the caret before the first character of the document. The
    // search then passes the same line again, and only the difference in case makes it fail.
    view.SetSelectionBounds({0, 1}, {0, 1});
    EXPECT_FALSE(view.SearchText(u"соль", TRVESearchOptions{TRVESearchOption::rvseoDown,
                                                             TRVESearchOption::rvseoMatchCase}));
}

TEST_F(View, WithoutWordWrapTheWidestLineScrollsSideways) {
    String longLine;
    // Twelve times 15 characters gives a line of 180, far wider than the window of 400 pixels.
    for (int i = 0; i < 12; ++i) longLine += u"свекла морковь ";
    view.AddNL(longLine, 0, 0);
    view.AddNL(u"Заголовок", 0, 1); // centred
    view.SetWordWrap(false);
    Show();
    QApplication::processEvents();
    view.viewport()->repaint();
    QApplication::processEvents();
    const TRVControlData& doc = view.RVData();
    ASSERT_EQ(doc.Paragraphs.size(), 2u);
    EXPECT_EQ(doc.Paragraphs[0].Lines.size(), 1u) << "no line is wrapped";
    const int client = view.viewport()->width();
    ASSERT_GT(doc.FormattedWidth, client) << "laid out at the widest line";
    EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
    // The bar counts whole pixels while the document width is a real number, hence the tolerance
    // of one.
    EXPECT_NEAR(view.horizontalScrollBar()->maximum(), doc.DocumentWidth - client, 1);
    // The title is centred in the document's width, not the window's.
    const TRVDrawLineInfo& title = doc.Paragraphs[1].DrawItems.at(0);
    // Centring uses the laid-out width less both margins. With a width of 1000, margins of 5 and a
    // title of 90, the left edge is 5 + (1000 - 5 - 5 - 90) / 2 = 455.
    EXPECT_NEAR(title.Left, view.LeftMargin() + (doc.FormattedWidth - view.LeftMargin() - view.RightMargin() - title.Width) / 2,
                0.5);
    // Scrolled to the end, the long line's end is in the window.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    // The references title and last point into the present layout, so they are read only before
    // the next resize.
    const TRVDrawLineInfo& last = doc.Paragraphs[0].DrawItems.back();
    EXPECT_LE(last.Left + last.Width - view.horizontalScrollBar()->value(), client);

    // A window wide enough for the line: no bar.
    view.resize(static_cast<int>(doc.DocumentWidth) + 100, 300);
    QApplication::processEvents();
    view.viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    // The layout is as wide as the wider of window and widest line: here the window wins, above it
    // was the line.
    EXPECT_EQ(doc.FormattedWidth, view.viewport()->width());
    // Wrapping again in the narrow window: several lines and no bar.
    view.resize(400, 300);
    view.SetWordWrap(true);
    QApplication::processEvents();
    view.viewport()->repaint();
    QApplication::processEvents();
    EXPECT_GT(doc.Paragraphs[0].Lines.size(), 1u);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
}

TEST_F(View, ControlsLiveInTheViewportAndSavesGoThroughTheDocumentsWriters) {
    // A control inserted anywhere in the tree gets the view's viewport as its window.
    auto owned = std::make_unique<testing::TTestControl>();
    // The plain pointer is taken before ownership passes to the item, so the control can still be
    // examined once it is in the document.
    testing::TTestControl* control = owned.get();
    view.AddNL(u"Борщ", 0, 0);
    view.RVData().AddItemR({}, std::make_unique<TRVControlItemInfo>(&view.RVData(), std::move(owned), TRVVAlign::rvvaBaseline));
    EXPECT_EQ(control->Parent, static_cast<void*>(view.viewport()));
    auto table = std::make_unique<TRVTableItemInfo>(1, 1, &view.RVData());
    // The cell belongs to the table, and moving the unique_ptr does not move the table, so this
    // pointer stays valid after insertion. The cell is asked for its control only then, when it
    // can reach the root.
    TRVTableCellData* cell = table->GetCells(0, 0);
    view.RVData().AddItemR({}, std::move(table));
    EXPECT_EQ(cell->GetParentControl(), static_cast<void*>(view.viewport())) << "a cell asks its root";
    TRVRootData alone(&style);
    EXPECT_EQ(alone.GetParentControl(), nullptr) << "a document no control shows has none";

    testing::TempDir dir;
    const String txt = Utf8ToUtf16(dir.Path() + "/r.txt"), rtf = Utf8ToUtf16(dir.Path() + "/r.rtf"),
                 html = Utf8ToUtf16(dir.Path() + "/r.html");
    ASSERT_TRUE(view.SaveText(txt, 80, true));
    QFile text(QString::fromStdU16String(txt));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray bytes = text.readAll();
    EXPECT_TRUE(bytes.startsWith(QByteArray("\xFF\xFE", 2))) << "a byte-order mark";
    // After the two bytes of the mark comes UTF-16, so the rest is read from offset 2 and its
    // length halved to count code units.
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
                    .startsWith(QStringLiteral("Борщ")));
    ASSERT_TRUE(view.SaveRTF(rtf, false));
    // A second view reads the saved RTF back, which checks the file by its content and not by its
    // exact bytes.
    ZIdodUvez back;
    back.SetStyle(&style);
    TFileStream in(rtf, fmOpenRead);
    ASSERT_TRUE(back.LoadRTFFromStream(in));
    ASSERT_GT(back.ItemCount(), 0);
    EXPECT_EQ(back.RVData().GetItemTextW(0), u"Борщ");
    // With UTF-8 output the Cyrillic title is written as letters and not as character references,
    // so it can be searched for directly.
    ASSERT_TRUE(view.SaveHTMLEx(html, u"Щи и борщи", u"r", u"", u"", u"cp", TRVSaveOptions{TRVSaveOption::rvsoUTF8}));
    QFile page(QString::fromStdU16String(html));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(content.contains(QStringLiteral("<title>Щи и борщи</title>"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("Борщ")));
    // A file that cannot be created must be reported by the result; an exception would fail the
    // test.
    EXPECT_FALSE(view.SaveText(u"/nonexistent-folder/r.txt", 80));
}

// The control's notes in document order, kind by kind: those of the text and of table cells (nested ones
// too); none in an empty control, after the last, or after a note of another document.
TEST_F(View, NotesAreWalkedInDocumentOrderKindByKind) {
    RegisterRVItemTypes();
    EXPECT_EQ(GetFirstFootnote(view), nullptr);
    EXPECT_EQ(GetFirstEndnote(view), nullptr);
    TRVRootData doc(&style);
    doc.AddNL(u"Борщ", 0, 0);
    testing::AddNote(doc, u"f1", false);
    testing::AddNote(doc, u"e1", true);
    // The table places f2 in its first cell, and e2 and f3 in a table nested in its second.
    // Document order is thus f1, e1, f2, e2, f3, f4, and each walk picks its own kind from it.
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &doc);
    table->GetCells(0, 0)->Clear();
    testing::AddNote(*table->GetCells(0, 0), u"f2", false);
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, table->GetCells(0, 1));
    nested->GetCells(0, 0)->Clear();
    testing::AddNote(*nested->GetCells(0, 0), u"e2", true);
    testing::AddNote(*nested->GetCells(0, 0), u"f3", false);
    // The holding cell is emptied before the nested table goes in; clearing it afterwards would
    // remove the table and its notes.
    table->GetCells(0, 1)->Clear();
    table->GetCells(0, 1)->AddItemR({}, std::move(nested));
    doc.AddItemR({}, std::move(table));
    doc.AddNL(u"Щи", 0, 0);
    testing::AddNote(doc, u"f4", false);
    TMemoryStream rvf;
    // The document reaches the view through RVF, so the view holds notes of its own. Those left in
    // doc have equal texts but are other objects, which the last two checks rely on.
    ASSERT_TRUE(doc.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr));
    rvf.SetPosition(0);
    ASSERT_TRUE(view.LoadRVFFromStream(rvf));

    auto textOf = [](const TCustomRVNoteItemInfo* note) { return note->Document().GetItemTextW(0); };
    std::vector<String> footnotes, endnotes;
    // Each step starts from the note found before, and a null pointer ends the walk.
    for (TRVFootnoteItemInfo* n = GetFirstFootnote(view); n; n = GetNextFootnote(view, n)) footnotes.push_back(textOf(n));
    for (TRVEndnoteItemInfo* n = GetFirstEndnote(view); n; n = GetNextEndnote(view, n)) endnotes.push_back(textOf(n));
    EXPECT_EQ(footnotes, (std::vector<String>{u"f1", u"f2", u"f3", u"f4"}));
    EXPECT_EQ(endnotes, (std::vector<String>{u"e1", u"e2"}));
    EXPECT_EQ(GetNextFootnote(view, GetFirstFootnoteInData(doc)), nullptr) << "a note of another document";
    EXPECT_EQ(GetNextEndnote(view, GetFirstEndnoteInData(doc)), nullptr);
}

// Find goes through the cells and the nested cells of tables in both directions, in the order the
// editor's find takes: each hit is selected in its cell, and find next goes on from there.
TEST_F(View, FindGoesThroughCellsAndNestedCellsBothWays) {
    testing::AddNestedTables(view.RVData()); // top/{a|b/{n1|n2|n3|n4}/after|c|d}/end
    Show();
    // Every hit from here on: the cells it lies in ("row,col" from the outermost in), its item and the
    // start of the hit there.
    auto visits = [this](const char16_t* text, TRVESearchOptions options) {
        // Repeats the search from wherever the last hit left the selection. The limit of 20 hits
        // makes a search that finds the same place again and again end in a failed comparison
        // instead of a hang.
        std::vector<std::string> out;
        while (out.size() < 20 && view.SearchText(text, options)) {
            std::string at;
            for (const TRVCellStep& step : view.SelectionPath())
                at += std::to_string(step.Row) + "," + std::to_string(step.Col) + " ";
            // A hit in a cell is held by the cell selection and one in the text by the document's
            // own; the path tells which of them to read.
            const TRVSelection& sel = view.SelectionPath().empty() ? view.Selection() : view.CellSelection();
            TRVPosition a, b;
            // Ordered gives the start of the hit first, whichever way the selection runs, so
            // searches up and down can be compared.
            sel.Ordered(a, b);
            out.push_back(at + "item " + std::to_string(a.ItemNo) + " at " + std::to_string(a.Offs));
        }
        return out;
    };
    // The shared helper runs the searches and knows the wanted hits; it gets only a way to place
    // the caret and a way to collect visits.
    for (const testing::TSearchVisits& run : testing::SearchNestedTables(
             [this](TRVPosition caret) { view.SetSelectionBounds(caret, caret); }, visits))
        EXPECT_EQ(run.Got, run.Want) << run.Rule;
    // From the start of nested cell n3 up: n2 and n1 before it, then nothing up to the document's start;
    // a miss leaves the selection where it was.
    ASSERT_TRUE(view.SetCellSelectionBounds({{1, 0, 1}, {1, 1, 0}}, {0, 1}, {0, 1}));
    // Without rvseoDown the search goes up. The "n" in "end" lies behind the start and is not met,
    // so n2 and n1 are the only hits.
    EXPECT_EQ(visits(u"n", TRVESearchOptions{TRVESearchOption::rvseoMultiItem}),
              (std::vector<std::string>{"0,1 0,1 item 0 at 1", "0,1 0,0 item 0 at 1"}));
    EXPECT_EQ(view.SelectionPath(), (TRVCellPath{{1, 0, 1}, {1, 0, 0}}));
    EXPECT_EQ(view.GetSelText(), u"n");
}

// A hit in a cell far down is scrolled into view and drawn selected there (not the text around it), and
// copy copies it: plain text, RVF and RTF.
TEST_F(View, AHitInACellIsShownSelectedAndCopied) {
    // Green is the middle byte of the colour, so the value reads the same whether red or blue
    // comes first, and it equals QColor(0, 0xC0, 0) below.
    constexpr TColor kSelection = 0x00C000;
    style.SetSelColor(kSelection);
    // Both colours are set so that the picture does not depend on whether the view has the focus.
    style.SetInactiveSelColor(kSelection);
    view.resize(400, 120);
    for (int i = 0; i < 40; ++i) view.AddNL(u"строка", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &view.RVData());
    testing::FillCells(*table, {u"соль крупная", u"перец горошком"});
    view.RVData().AddItemR({}, std::move(table));
    Show();
    ASSERT_TRUE(view.SearchText(u"горошком", TRVESearchOptions{TRVESearchOption::rvseoDown}));
    // The forty lines are items 0 to 39, which makes the table item 40.
    EXPECT_EQ(view.SelectionPath(), (TRVCellPath{{40, 0, 1}}));
    EXPECT_EQ(view.GetSelText(), u"горошком");
    EXPECT_TRUE(view.SelectionExists());
    EXPECT_GT(view.verticalScrollBar()->value(), 0) << "the hit is scrolled into view";

    // Along the middle of the hit's line: the selection colour under the hit, not under "перец".
    const QImage shot = view.viewport()->grab().toImage();
    // Counts pixels of exactly the selection colour along one row, the height of the first point.
    // Places outside the picture are skipped, so a hit that was not scrolled into view would count
    // as none.
    auto selectedPixels = [&](QPoint from, QPoint to) {
        int n = 0;
        for (int x = from.x(); x < to.x(); ++x)
            if (shot.rect().contains(x, from.y()) && shot.pixelColor(x, from.y()) == QColor(0, 0xC0, 0)) ++n;
        return n;
    };
    const TRVCellPath cell{{40, 0, 1}};
    // In "перец горошком" the first word takes offsets 1 to 5 and the space 6, so the hit runs
    // from 7 to 15. Ten pixels are a low bar, as the letters themselves cover part of the
    // background.
    EXPECT_GT(selectedPixels(PointAt(cell, {0, 7}), PointAt(cell, {0, 15})), 10);
    EXPECT_EQ(selectedPixels(PointAt(cell, {0, 1}), PointAt(cell, {0, 6})), 0);

    // Cleared first, so that text left by an earlier copy cannot satisfy the checks.
    QApplication::clipboard()->clear();
    view.CopyDef();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("горошком"));
    EXPECT_EQ(CopiedDocuments(), (std::pair<std::string, std::string>{"горошком", "горошком"}));
}

// The mouse selects inside a cell as in the text: a drag, a double click on a word (in a nested cell
// too) and a triple click on a paragraph; copy takes that. A click outside the table leaves the cell.
TEST_F(View, TheMouseSelectsInsideCells) {
    view.AddNL(u"начало", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &view.RVData());
    testing::FillCells(*table, {u"мука пшеничная", u"-"});
    TRVTableCellData& holder = *table->GetCells(0, 1);
    holder.Clear();
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, &holder);
    nested->GetCells(0, 0)->Clear();
    nested->GetCells(0, 0)->AddNL(u"сахар песок", 0, 0);
    holder.AddItemR({}, std::move(nested));
    view.RVData().AddItemR({}, std::move(table));
    view.resize(600, 300);
    Show();
    // Flour is the first cell of the table, item 1. Sugar goes through its second cell into the
    // table there, which is item 0 since that cell was emptied first.
    const TRVCellPath flour{{1, 0, 0}}, sugar{{1, 0, 1}, {0, 0, 0}};

    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(flour, {0, 1}));
    const QPoint end = PointAt(flour, {0, 8});
    QMouseEvent move(QEvent::MouseMove, QPointF(end), view.viewport()->mapToGlobal(QPointF(end)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_EQ(view.SelectionPath(), flour);
    // From offset 1 to offset 8 are seven characters: the word of four, the space and two letters
    // more.
    EXPECT_EQ(view.GetSelText(), u"мука пш");
    EXPECT_TRUE(view.Selection().Empty()) << "the document's own selection holds no table";

    // "песок" takes offsets 7 to 11 of its item, so offset 9 is inside the word.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(sugar, {0, 9}));
    EXPECT_EQ(view.SelectionPath(), sugar);
    EXPECT_EQ(view.GetSelText(), u"песок");
    QApplication::clipboard()->clear();
    view.CopyDef();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("песок"));
    EXPECT_EQ(CopiedDocuments(), (std::pair<std::string, std::string>{"песок", "песок"}));

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(flour, {0, 3}));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(flour, {0, 3}));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(flour, {0, 3}));
    EXPECT_EQ(view.SelectionPath(), flour);
    EXPECT_EQ(view.GetSelText(), u"мука пшеничная");

    // With an empty path the point lies in the text above the table. A plain click there must drop
    // the cell selection altogether and leave only a caret.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt({}, {0, 3}));
    EXPECT_TRUE(view.SelectionPath().empty());
    EXPECT_FALSE(view.SelectionExists());
    // Selecting all works on the document again, which it could not show if the cell were still in
    // charge.
    view.SelectAll();
    EXPECT_TRUE(view.GetSelText().starts_with(u"начало"));
}

} // namespace view_test
} // namespace brimlow
