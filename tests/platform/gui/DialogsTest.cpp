#include "platform/gui/Dialogs.h"

#include <gtest/gtest.h>

#include "platform/gui/HeadlessDialogs.h"

using namespace brimlow;

namespace {

TEST(Dialogs, FilterPairsBecomeQtNameFilters) {
    EXPECT_EQ(ConvertDialogFilter(u"Все известные форматы|*.qbk;*.jcb|Brimlow (*.qbk)|*.qbk|"
                                  u"Julie CookBook (*.jcb)|*.jcb|Все файлы (*.*)|*.*"),
              (std::vector<String>{u"Все известные форматы (*.qbk *.jcb)", u"Brimlow (*.qbk)",
                                   u"Julie CookBook (*.jcb)", u"Все файлы (*.*)"}));
    EXPECT_EQ(ConvertDialogFilter(u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*"),
              (std::vector<String>{u"Brimlow (*.qbk)", u"Все файлы (*.*)"}));
    EXPECT_EQ(ConvertDialogFilter(u"Pictures (old)|*.bmp;*.jpg|Odd"),
              (std::vector<String>{u"Pictures (*.bmp *.jpg)"}));
    EXPECT_TRUE(ConvertDialogFilter(u"").empty());
}

TEST(Dialogs, MessagesAndFileDialogsGoThroughTheProvider) {
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    dialogs.Answers = {true};
    ShowError(u"<b>not markup</b>");
    EXPECT_TRUE(AskConfirmation(u"?"));
    EXPECT_FALSE(AskConfirmation(u"??")); // queue empty: the default answer
    ASSERT_EQ(dialogs.Messages.size(), 3u);
    EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(dialogs.Messages[0].Text, u"<b>not markup</b>");

    TFileDialog d;
    d.FileName = u"Новая книга";
    dialogs.FileNames = {String(u"/x/y.qbk"), std::nullopt};
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName, u"/x/y.qbk");
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.FileName, u"/x/y.qbk");
    ASSERT_EQ(dialogs.FileDialogs.size(), 2u);
    EXPECT_EQ(dialogs.FileDialogs[0].FileName, u"Новая книга");
}

} // namespace
