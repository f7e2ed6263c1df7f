// The editor widget offscreen: keys, selection with Shift+arrows, shortcuts for bold and undo, the input
// method's composing and committed text, the clipboard between two editors on one style sheet, OnPaste,
// Ctrl+click jumps, and the actions' enabling, checked states and commands.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/core/Stream.h"
#include "richtext/controls/qt/RVActions.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVParaInfo.h"
#include "testing/OutsideTools.h"
#include "testing/RecipeFixture.h"

namespace brimlow {
namespace editor_widget_test {

// Types text key by key (the test library's own key clicks take ASCII only).
void TypeKeys(QWidget* w, const QString& text) {
    // Sends an unknown key code with the character as text, so the editor must insert from the
    // event's text. Each QChar is one event, so a character outside the basic plane would arrive
    // as two halves.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Two editors share one style sheet, so a style number means the same in both after a paste. Only
// the first is shown, laid out and focused here; tests that need the second on screen show it
// themselves.
class EditorWidget : public ::testing::Test {
protected:
    EditorWidget() {
        testing::SetUpRecipeStyles(style);
        for (ZIdodUvezEdit* e : {&ed, &other}) {
            e->SetStyle(&style);
            e->SetOptions(e->Options() | TRVOption::rvoTagsArePChars);
            e->resize(400, 300);
            // The loop variable is captured by value, so each handler checks that it was raised by
            // its own editor. Both add to the same counter, so tests compare it with an earlier
            // reading.
            e->OnChange = [this, e](ZIdodUvezEdit* sender) {
                EXPECT_EQ(sender, e);
                ++changes;
            };
        }
        ed.show();
        ed.Format();
        ed.setFocus();
        // Keyboard focus takes effect only in the active window, so the editor's window is made
        // active explicitly after setFocus.
        QApplication::setActiveWindow(&ed);
    }
    const TFontInfo& StyleOf(int itemNo) { return style.TextStyles().Items(ed.GetItemStyle(itemNo)); }
    String Text(int itemNo) { return ed.RVData().GetItemTextW(itemNo); }
    // Copies all of ed; the clipboard's data, which always holds our own format.
    const QMimeData* CopyAll() {
        // Callers add items without laying them out, so this comes before selecting. The whole
        // document stays selected afterwards.
        ed.Format();
        ed.SelectAll();
        ed.CopyDef();
        // The clipboard owns this object, so the pointer is good only until the clipboard's
        // content is replaced.
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        EXPECT_TRUE(mime && mime->hasFormat(QString::fromLatin1(kRVFMimeType)));
        return mime;
    }

    TRVStyle style;
    ZIdodUvezEdit ed, other;
    int changes = 0;
};

TEST_F(EditorWidget, TypingSelectingBoldUndoAndRedo) {
    TypeKeys(&ed, QStringLiteral("соль"));
    // Characters typed in one style join a single item instead of making one each.
    ASSERT_EQ(ed.ItemCount(), 1);
    EXPECT_EQ(Text(0), u"соль");
    // Each typed character raises OnChange once, so four letters give 4.
    EXPECT_EQ(changes, 4);
    // Shift+Left twice selects "ль"; Ctrl+B makes it bold in an item of its own.
    QTest::keyClick(&ed, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&ed, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(ed.GetSelText(), u"ль");
    QTest::keyClick(&ed, Qt::Key_B, Qt::ControlModifier);
    // Formatting part of an item splits it at the selection's edge: "соль" becomes "со" and "ль".
    ASSERT_EQ(ed.ItemCount(), 2);
    EXPECT_EQ(Text(0), u"со");
    EXPECT_EQ(Text(1), u"ль");
    EXPECT_TRUE(StyleOf(1).Style().Contains(TFontStyle::fsBold));
    EXPECT_FALSE(StyleOf(0).Style().Contains(TFontStyle::fsBold));
    EXPECT_EQ(ed.GetSelText(), u"ль") << "the selection stays";
    // Ctrl+Z takes the bold back, Ctrl+Y repeats it.
    QTest::keyClick(&ed, Qt::Key_Z, Qt::ControlModifier);
    // Undo also joins the split pieces again, so the item count returns to 1 along with the style.
    ASSERT_EQ(ed.ItemCount(), 1);
    EXPECT_EQ(Text(0), u"соль");
    QTest::keyClick(&ed, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(ed.ItemCount(), 2);
    EXPECT_TRUE(StyleOf(1).Style().Contains(TFontStyle::fsBold));
    // Enter and Backspace; Delete removes the selection.
    QTest::keyClick(&ed, Qt::Key_End);
    QTest::keyClick(&ed, Qt::Key_Return);
    TypeKeys(&ed, QStringLiteral("перец"));
    EXPECT_EQ(ed.GetSelText(), u"");
    EXPECT_EQ(ed.RVData().GetItemTextW(ed.ItemCount() - 1), u"перец");
    EXPECT_FALSE(ed.GetItem(ed.ItemCount() - 1)->SameAsPrev()) << "a paragraph of its own";
    // Selects back to the start of the line, the whole second paragraph. Delete then empties it,
    // and Backspace joins the empty paragraph to the one above, leaving the two items of the
    // first.
    QTest::keyClick(&ed, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(&ed, Qt::Key_Delete);
    QTest::keyClick(&ed, Qt::Key_Backspace);
    ASSERT_EQ(ed.ItemCount(), 2);
    EXPECT_EQ(Text(1), u"ль");
}

TEST_F(EditorWidget, InputMethodCompositionIsPaintedButNeverStored) {
    TypeKeys(&ed, QStringLiteral("ab"));
    // The two typed letters have already raised changes, so composing is measured against this
    // reading.
    const int before = changes;
    // Carries composing text and no commit string, so the editor should only display it.
    QInputMethodEvent preedit(QStringLiteral("й"), {});
    QApplication::sendEvent(&ed, &preedit);
    EXPECT_EQ(ed.PreeditText(), QStringLiteral("й"));
    EXPECT_EQ(Text(0), u"ab") << "the composed text is not in the document";
    EXPECT_EQ(changes, before);
    ed.viewport()->repaint(); // painting the composition does not touch the document either
    EXPECT_EQ(Text(0), u"ab");
    // The event has no composing text, so it ends the composition as well as inserting the
    // committed letter, and it counts as one change.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("й"));
    QApplication::sendEvent(&ed, &commit);
    EXPECT_EQ(Text(0), u"abй");
    EXPECT_TRUE(ed.PreeditText().isEmpty());
    EXPECT_EQ(changes, before + 1);
    EXPECT_TRUE(ed.inputMethodQuery(Qt::ImEnabled).toBool());
    // The position reported to the input method counts characters before the caret: three in
    // "abй".
    EXPECT_EQ(ed.inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
}

TEST_F(EditorWidget, ClipboardRoundTripBetweenEditorsKeepsStyles) {
    // Paragraph number 0 starts a new paragraph and -1 continues the current one, so these three
    // items form one line and the copied text has no line break.
    ed.AddNL(u"Соль ", 0, 0);
    ed.RVData().AddNLTag(u"борщ", 3, -1, TRVTag::FromString(u"recipe:12"));
    ed.AddNL(u" крупная", 1, -1);
    const QMimeData* mime = CopyAll();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("Соль борщ крупная"));

    other.show();
    other.Format();
    other.AddNL(u"Начало: ", 2, 0);
    other.Format();
    // Offsets in a text item start at 1, so 9 is the place after the eighth and last character of
    // "Начало: ". Equal start and end make a caret, not a selection.
    other.SetSelectionBounds(0, 9, 0, 9);
    bool pasteRaised = false;
    other.OnPaste = [&](ZIdodUvezEdit*, bool& doDefault) {
        // The flag arrives as true and is left so, which lets the default paste go ahead after the
        // handler.
        pasteRaised = true;
        EXPECT_TRUE(doDefault);
    };
    other.PasteDef();
    EXPECT_TRUE(pasteRaised);
    // One item of its own plus three pasted. The styles 0, 3 and 1 keep their numbers because both
    // editors use the same sheet.
    ASSERT_EQ(other.ItemCount(), 4);
    EXPECT_EQ(other.GetItemStyle(1), 0);
    EXPECT_EQ(other.GetItemStyle(2), 3);
    EXPECT_EQ(other.GetItemTag(2).AsString(), u"recipe:12") << "the link target stays a tag";
    EXPECT_EQ(other.GetItemStyle(3), 1);
    // A single undo removes all three pasted items.
    other.Undo();
    ASSERT_EQ(other.ItemCount(), 1);

    // A handler that does the work itself stops the default paste.
    other.OnPaste = [](ZIdodUvezEdit*, bool& doDefault) { doDefault = false; };
    other.PasteDef();
    EXPECT_EQ(other.ItemCount(), 1);

    // Cut: the text leaves the editor and is on the clipboard; plain text pastes as text.
    ed.SetSelectionBounds(0, 1, 0, 5);
    ed.CutDef();
    EXPECT_EQ(Text(0), u" ");
    auto* plain = new QMimeData;
    plain->setText(QStringLiteral("перец"));
    // The clipboard takes ownership of the data, so it is allocated with new and not deleted here.
    QApplication::clipboard()->setMimeData(plain);
    ed.PasteDef();
    EXPECT_EQ(Text(0), u"перец ");
}

TEST_F(EditorWidget, CopyOffersRTFAndTextWithLineFeedsAndPasteTakesRTF) {
    ed.AddNL(u"Соль ", 0, 0);
    ed.AddNL(u"крупная", 2, -1);
    // Paragraph number 0 starts a second paragraph, which must appear as one line feed in the
    // plain text and as a blank line in the markdown.
    ed.AddNL(u"вода", 0, 0);
    const QMimeData* mime = CopyAll();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("Соль крупная\nвода")) << "line feeds alone";
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("text/rtf")));
    const QByteArray rtf = mime->data(QStringLiteral("text/rtf"));
    // An independent reader sees the text, the bold word and two paragraphs.
    const std::optional<QByteArray> markdown =
        testing::RunOutsideTool(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("rtf"),
                                                           QStringLiteral("-t"), QStringLiteral("markdown")},
                                rtf);
    ASSERT_TRUE(markdown.has_value()) << "pandoc reads the copied RTF";
    // Trimming drops the converter's closing newline, so only the content is compared.
    EXPECT_EQ(QString::fromUtf8(*markdown).trimmed(), QStringLiteral("Соль **крупная**\n\nвода"));

    // Paste takes RTF that another program wrote (here by hand): its bold text becomes a bold style.
    for (const char* type : {"text/rtf", "text/richtext"}) {
        // Starts each type from an empty document, so text pasted in the first round can't satisfy
        // the second.
        other.Clear();
        other.Format();
        QMimeData offered;
        // The letters are written as code page escapes that the reader must convert to Unicode,
        // and the bold mark sits inside a group, so it ends with the second word.
        offered.setData(QString::fromLatin1(type),
                        QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 "
                                   "\\'f1\\'ee\\'eb\\'fc {\\b \\'ef\\'e5\\'f0\\'e5\\'f6}\\par}"));
        // Offered next to the RTF, so the right result also shows that formatted data is preferred
        // to plain text.
        offered.setText(QStringLiteral("not this"));
        ASSERT_TRUE(other.PasteMimeData(offered)) << type;
        String text;
        int boldItem = -1;
        for (int i = 0; i < other.ItemCount(); ++i) {
            text += other.RVData().GetItemTextW(i);
            if (style.TextStyles().Items(other.GetItemStyle(i)).Style().Contains(TFontStyle::fsBold)) boldItem = i;
        }
        EXPECT_EQ(text, u"соль перец") << type;
        // Still -1 if no bold item was found, so this has to stop the test before the value is
        // used as an index.
        ASSERT_GE(boldItem, 0) << type;
        EXPECT_EQ(other.RVData().GetItemTextW(boldItem), u"перец") << type;
    }
}

TEST_F(EditorWidget, DamagedClipboardDataChangesNothing) {
    ed.AddNL(u"текст", 0, 0);
    ed.Format();
    const int before = changes;
    // The lengths 7 and 9 are given by hand: the last literal contains zero bytes, at which
    // QByteArray would otherwise stop reading. "abc" is a separate literal because its letters are
    // hex digits and would be read as part of the escape before them.
    for (const QByteArray& bad : {QByteArray("\x01"), QByteArray("\xFF\xFF\xFF\x7F" "abc", 7),
                                  QByteArray("\x05\x00\x00\x00" "-8 1 ", 9)}) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(kRVFMimeType), bad);
        // The result is ignored on purpose, since what counts is that the document and the change
        // counter stay as they were.
        ed.PasteMimeData(mime);
    }
    QMimeData rtf;
    // The groups are opened and not closed, so the data ends in the middle of the structure.
    rtf.setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1 {{{{"));
    ed.PasteMimeData(rtf);
    EXPECT_EQ(ed.ItemCount(), 1);
    EXPECT_EQ(Text(0), u"текст");
    EXPECT_EQ(changes, before);
}

TEST_F(EditorWidget, ImagesPasteAsBitmapPictures) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    QMimeData mime;
    mime.setImageData(image);
    ASSERT_TRUE(ed.PasteMimeData(mime));
    ASSERT_EQ(ed.ItemCount(), 1);
    AnsiString name;
    TGraphic* graphic = nullptr;
    TRVVAlign vAlign{};
    TRVTag tag;
    // Puts the caret at the picture, as GetCurrentPictureInfo reports on the item found there.
    ed.SetSelectionBounds(0, 0, 0, 0);
    ASSERT_TRUE(ed.GetCurrentPictureInfo(name, graphic, vAlign, tag));
    EXPECT_EQ(graphic->Width(), 200);
    EXPECT_EQ(graphic->Height(), 100);
    EXPECT_EQ(vAlign, TRVVAlign::rvvaBaseline);
}

TEST_F(EditorWidget, CtrlClickJumpsOnlyWithTheOption) {
    ed.AddNL(u"см. ", 0, 0);
    ed.RVData().AddNLTag(u"борщ", 3, -1, TRVTag::FromString(u"recipe:12"));
    ed.Format();
    // The layout has to exist before the item's drawing number is read below to find where the
    // link sits.
    ed.EnsureFormatted();
    std::vector<int> jumps;
    ed.OnJump = [&](TCustomRaveDove*, int id) { jumps.push_back(id); };
    const TRVControlData& doc = ed.RVData();
    int para = 0, local = 0;
    // Turns the item's drawing number into a paragraph and an index within it, the pair
    // DrawItemRect needs to give the link's rectangle.
    ASSERT_TRUE(doc.LocateDrawItem(doc.GetItem(1)->DrawItemNo, para, local));
    const TRectF r = doc.DrawItemRect(para, local);
    // The middle of the link, well away from its edges, so rounding to whole pixels can't move the
    // click onto the neighbouring text.
    const QPoint link(static_cast<int>((r.Left + r.Right) / 2), static_cast<int>((r.Top + r.Bottom) / 2));
    // Mouse events of a scroll area arrive at its viewport, so the click is sent there and not to
    // the editor itself.
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, link);
    EXPECT_TRUE(jumps.empty()) << "a plain click places the caret";
    EXPECT_EQ(ed.CurItemNo(), 1);
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::ControlModifier, link);
    EXPECT_TRUE(jumps.empty()) << "no rvoCtrlJumps";
    ed.SetEditorOptions(ed.EditorOptions() | TRVEditorOption::rvoCtrlJumps);
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::ControlModifier, link);
    // The same click as before now jumps. The total of exactly one also confirms that neither
    // earlier click was recorded late.
    EXPECT_EQ(jumps.size(), 1u);
}

TEST_F(EditorWidget, ActionsFollowTheFocusedEditorAndItsStyles) {
    TRVAction* bold = CreateRVAction("rvActionFontBold1", &ed);
    TRVAction* center = CreateRVAction("rvActionAlignCenter1", &ed);
    TRVAction* undo = CreateRVAction("rvActionUndo1", &ed);
    TRVAction* indent = CreateRVAction("rvActionIndentInc1", &ed);
    TRVAction* bullets = CreateRVAction("rvActionParaBullets1", &ed);
    TRVAction* replace = CreateRVAction("rvActionReplace1", &ed);
    ASSERT_TRUE(bold && center && undo && indent && bullets && replace);
    // An unknown name returns null instead of an action, so callers have to check the result.
    EXPECT_EQ(CreateRVAction("rvActionNoSuchThing1", &ed), nullptr);
    EXPECT_EQ(bold->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
    EXPECT_EQ(bold->text(), QStringLiteral("Полужирный"));
    bold->SetControl(&ed);
    center->SetControl(&ed);
    undo->SetControl(&ed);
    indent->SetControl(&ed);
    bullets->SetControl(&ed);
    replace->SetControl(&ed);

    // Enabled and checked states are read after Update, which brings them in line with the editor.
    // Nothing has been edited yet, so there is nothing to undo.
    undo->Update();
    EXPECT_FALSE(undo->isEnabled());
    replace->Update();
    EXPECT_TRUE(replace->isEnabled()) << "an editor that may change";
    ed.SetReadOnly(true);
    replace->Update();
    EXPECT_FALSE(replace->isEnabled()) << "a read-only editor";
    ed.SetReadOnly(false);
    TypeKeys(&ed, QStringLiteral("соль"));
    undo->Update();
    EXPECT_TRUE(undo->isEnabled());
    bold->Update();
    EXPECT_TRUE(bold->isEnabled());
    EXPECT_FALSE(bold->isChecked());
    // With the text selected, the action changes the existing characters and its checked state
    // then reflects them.
    ed.SelectAll();
    bold->trigger();
    bold->Update();
    EXPECT_TRUE(bold->isChecked());
    EXPECT_TRUE(StyleOf(0).Style().Contains(TFontStyle::fsBold));
    bold->trigger();
    EXPECT_FALSE(StyleOf(0).Style().Contains(TFontStyle::fsBold)) << "a second time takes it off";

    center->trigger();
    center->Update();
    EXPECT_TRUE(center->isChecked());
    EXPECT_EQ(style.ParaStyles().Items(ed.CurParaStyleNo()).Alignment(), TRVAlignment::rvaCenter);
    // Repeats often enough to run into the upper limit, so the last steps must leave the indent at
    // 200.
    for (int i = 0; i < 12; ++i) indent->trigger();
    EXPECT_EQ(style.ParaStyles().Items(ed.CurParaStyleNo()).LeftIndent(), 200) << "at most 200";

    bullets->trigger();
    bullets->Update();
    EXPECT_TRUE(bullets->isChecked());
    // The marker is an item of its own at the front, which moves the text to index 1. The second
    // trigger removes it, so item 0 is the text again for the checks below.
    EXPECT_EQ(ed.GetItem(0)->StyleNo, rvsnListMarker);
    bullets->trigger();
    EXPECT_NE(ed.GetItem(0)->StyleNo, rvsnListMarker);

    // OnExecute and OnUpdate replace the action's own.
    int executed = 0;
    bold->OnExecute = [&](TRVAction* sender) {
        EXPECT_EQ(sender, bold);
        ++executed;
    };
    bold->OnUpdate = [](TRVAction* sender) { sender->setEnabled(false); };
    // Only the handler may run: the counter goes up while the text stays as it was, not bold.
    bold->trigger();
    EXPECT_EQ(executed, 1);
    EXPECT_FALSE(StyleOf(0).Style().Contains(TFontStyle::fsBold));
    bold->Update();
    EXPECT_FALSE(bold->isEnabled());
}

TEST_F(EditorWidget, ActionsTargetTheFocusedControl) {
    TRVAction* copy = CreateRVAction("rvActionCopy1", &ed);
    TRVAction* paste = CreateRVAction("rvActionPaste1", &ed);
    ed.setFocus();
    // SetControl isn't called in this test, so the target has to come from the focus.
    EXPECT_EQ(copy->Target(), &ed);
    copy->Update();
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";
    ed.SetReadOnly(true);
    paste->Update();
    EXPECT_FALSE(paste->isEnabled());
}

// Content added through the document's own adders, without Format: the editor lays out what it shows and
// its caret keeps to the document, so the keys edit instead of throwing into the event loop.
TEST_F(EditorWidget, KeysWorkOnContentAddedWithoutFormat) {
    {
        SCOPED_TRACE("an editor never laid out");
        ZIdodUvezEdit fresh;
        fresh.SetStyle(&style);
        fresh.resize(400, 300);
        // Adds straight to the document, past the editor, so at this point there is neither a
        // layout nor a caret placed by one.
        fresh.RVData().AddNL(u"соль", 0, 0);
        fresh.show();
        TypeKeys(&fresh, QStringLiteral("X"));
        ASSERT_EQ(fresh.ItemCount(), 1);
        // The caret starts at the beginning of the document, so the typed letter goes in front.
        EXPECT_EQ(fresh.RVData().GetItemTextW(0), u"Xсоль");
    }
    {
        SCOPED_TRACE("an editor laid out while empty");
        // The fixture laid this editor out with no items, so its layout is out of date as soon as
        // the text is added.
        ed.RVData().AddNL(u"соль", 0, 0);
        TypeKeys(&ed, QStringLiteral("X"));
        ASSERT_EQ(ed.ItemCount(), 1);
        EXPECT_EQ(Text(0), u"Xсоль");
    }
    {
        SCOPED_TRACE("a paragraph added after the layout");
        QTest::keyClick(&ed, Qt::Key_End);
        ed.RVData().AddNL(u"перец", 0, 0);
        // The target line was added after the last layout, so the key works only if the editor
        // lays out again before moving.
        QTest::keyClick(&ed, Qt::Key_Down);
        TypeKeys(&ed, QStringLiteral("Y"));
        ASSERT_EQ(ed.ItemCount(), 2);
        EXPECT_EQ(Text(0), u"Xсоль");
        // Five letters plus the typed one. The letter's place is left open, because moving down a
        // line picks the column by horizontal position.
        EXPECT_EQ(Text(1).size(), 6u);
        EXPECT_NE(Text(1).find(u'Y'), String::npos);
    }
    {
        SCOPED_TRACE("a shorter document built after the layout");
        // Puts the caret in the second item, which is gone once the document is cleared and
        // rebuilt with one. The caret has to return to a valid place, here the start, for the
        // letter to give "Zab".
        QTest::keyClick(&ed, Qt::Key_End, Qt::ControlModifier);
        ed.RVData().Clear();
        ed.RVData().AddNL(u"ab", 0, 0);
        TypeKeys(&ed, QStringLiteral("Z"));
        ASSERT_EQ(ed.ItemCount(), 1);
        EXPECT_EQ(Text(0), u"Zab");
    }
}

// The same through the program's calls: on an editor never shown (which edits without a layout) and on
// one whose layout misses the paragraphs added since.
TEST_F(EditorWidget, CallsWorkOnContentAddedWithoutFormat) {
    {
        SCOPED_TRACE("an editor never shown");
        ZIdodUvezEdit hidden;
        hidden.SetStyle(&style);
        hidden.RVData().AddNL(u"соль", 0, 0);
        // Edits without the editor having been shown, sized or formatted; the text goes in at the
        // start of the document.
        EXPECT_TRUE(hidden.InsertText(u"X"));
        ASSERT_EQ(hidden.ItemCount(), 1);
        EXPECT_EQ(hidden.RVData().GetItemTextW(0), u"Xсоль");
    }
    {
        SCOPED_TRACE("paragraphs added to a laid-out editor");
        ed.RVData().AddNL(u"соль", 0, 0);
        ed.RVData().AddNL(u"перец", 0, 0);
        // Addresses the second item, which the existing layout doesn't contain. "перец" has five
        // letters, so offset 6 is its end.
        ed.SetSelectionBounds(1, 6, 1, 6);
        EXPECT_TRUE(ed.InsertText(u"Y"));
        ASSERT_EQ(ed.ItemCount(), 2);
        EXPECT_EQ(Text(1), u"перецY");
        // The layout holds both paragraphs: the caret is on the second line.
        const TRectF first = RVCaretRect(ed.Formatter(), {0, 1}), caret = ed.Editor().CaretRect();
        // Compares with the caret at the start of the first item: a greater top means a lower
        // line.
        EXPECT_GT(caret.Top, first.Top);
    }
}

} // namespace editor_widget_test
} // namespace brimlow
