/*
 * Checks the dialog helpers, mostly without a window on screen. Filter and line-break conversion
 * are compared as plain text. Messages and file dialogs go to a THeadlessDialogs that
 * ScopedDialogProvider puts in place: it takes its answers from queues the test fills and records
 * what it was asked. The last test also measures a real QLabel.
 */
#include "platform/gui/Dialogs.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"

using namespace brimlow;

namespace dialogs_test {

TEST(Dialogs, FilterPairsBecomeQtNameFilters) {
    // Label and pattern alternate between bars, and semicolons turn into blanks: "*.qbk;*.jcb"
    // ends up as "(*.qbk *.jcb)". A label that already closes with its pattern in brackets gets no
    // second pair.
    EXPECT_EQ(ConvertDialogFilter(u"Все известные форматы|*.qbk;*.jcb|Brimlow (*.qbk)|*.qbk|"
                                  u"Julie CookBook (*.jcb)|*.jcb|Все файлы (*.*)|*.*"),
              (std::vector<String>{u"Все известные форматы (*.qbk *.jcb)", u"Brimlow (*.qbk)",
                                   u"Julie CookBook (*.jcb)", u"Все файлы (*.*)"}));
    EXPECT_EQ(ConvertDialogFilter(u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*"),
              (std::vector<String>{u"Brimlow (*.qbk)", u"Все файлы (*.*)"}));
    // Closing brackets that hold something other than the patterns are replaced by them, and
    // "Odd", a label with no pattern after it, is dropped.
    EXPECT_EQ(ConvertDialogFilter(u"Pictures (old)|*.bmp;*.jpg|Odd"),
              (std::vector<String>{u"Pictures (*.bmp *.jpg)"}));
    EXPECT_TRUE(ConvertDialogFilter(u"").empty());
}

TEST(Dialogs, MessagesAndFileDialogsGoThroughTheProvider) {
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    // One answer for two questions; ShowError leaves the queue alone, so the first AskConfirmation
    // still finds it.
    dialogs.Answers = {true};
    ShowError(u"<b>not markup</b>");
    EXPECT_TRUE(AskConfirmation(u"?"));
    EXPECT_FALSE(AskConfirmation(u"??")); // queue empty: the default answer
    ASSERT_EQ(dialogs.Messages.size(), 3u);
    EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(dialogs.Messages[0].Text, u"<b>not markup</b>");

    TFileDialog d;
    d.FileName = u"Новая книга";
    // A path confirms the dialog and replaces FileName; nullopt cancels it and FileName keeps the
    // earlier choice.
    dialogs.FileNames = {String(u"/x/y.qbk"), std::nullopt};
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName, u"/x/y.qbk");
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.FileName, u"/x/y.qbk");
    ASSERT_EQ(dialogs.FileDialogs.size(), 2u);
    EXPECT_EQ(dialogs.FileDialogs[0].FileName, u"Новая книга");
}

// Messages break lines with CR, CR LF or LF CR; a label breaks them only at LF.
TEST(Dialogs, MessageLineBreaksBecomeLabelLineBreaks) {
    // Two different break characters side by side count as one break, two equal ones as two:
    // "\n\r" gives one line end, "\r\r" gives two.
    const struct {
        const char16_t* Text;
        const char* Shown;
    } cases[] = {
        {u"", ""},
        {u"одна строка", "одна строка"},
        {u"a\rb", "a\nb"},
        {u"a\nb", "a\nb"},
        {u"a\r\nb", "a\nb"},
        {u"a\n\rb", "a\nb"},
        {u"a\r\rb", "a\n\nb"},
        {u"a\r\n\r\nb", "a\n\nb"},
        {u"a\n\nb", "a\n\nb"},
        {u"a\r", "a\n"},
        {u"\ra", "\na"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToQStringLines(c.Text), QString::fromUtf8(c.Shown)) << c.Shown;

    // Qt itself: the converted message takes two lines, the raw one only one.
    auto height = [](const QString& text) {
        QLabel label;
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        return label.sizeHint().height();
    };
    const String message = u"Этот рецепт (раздел) не найден\rВозможно он был удален.";
    EXPECT_GT(height(ToQStringLines(message)), height(ToQString(message)));
}

} // namespace dialogs_test
