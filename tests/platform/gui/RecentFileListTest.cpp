/*
 * Exercises a list of recent files: the order of its entries, its limit of five, how two names are
 * matched as one file, and its text form. The first test works on real files that the fixture
 * creates in a temporary folder, because matching and dropping depend on what is on disk. The
 * second uses bare names and checks the text in both directions.
 */
#include "platform/gui/RecentFileList.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/gui/QtString.h"

using namespace brimlow;

namespace recent_file_list_test {

class RecentFileListTest : public ::testing::Test {
protected:
    // Opening for writing creates an empty file, and the QFile closes it on return, so the name
    // stands for a file that exists.
    String Make(const char* leaf) {
        const QString p = FDir.filePath(QString::fromUtf8(leaf));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return FromQString(p);
    }
    // Creates nothing. The hard link needs such a free name too, since link() fails on an existing
    // path.
    String Missing(const char* leaf) { return FromQString(FDir.filePath(QString::fromUtf8(leaf))); }
    QTemporaryDir FDir;
};

TEST_F(RecentFileListTest, KeepsFiveNewestFirstAndMovesAnEntryOfTheSameFileToTheTop) {
    TRecentFileList list;
    std::vector<String> names;
    for (const char* leaf : {"1.qbk", "2.qbk", "3.qbk", "4.qbk", "5.qbk", "6.qbk"}) {
        names.push_back(Make(leaf));
        list.Add(names.back());
    }
    EXPECT_EQ(list.Items(), (std::vector<String>{names[5], names[4], names[3], names[2], names[1]}));

    // The same file under another name (a hard link) is the same entry.
    const String link = Missing("link.qbk");
    ASSERT_EQ(::link(Utf16ToUtf8(names[3]).c_str(), Utf16ToUtf8(link).c_str()), 0);
    list.Add(link);
    EXPECT_EQ(list.Items(), (std::vector<String>{link, names[5], names[4], names[2], names[1]}));
    // The entry is now stored as the link, yet the old name still finds it.
    list.Remove(names[3]);
    EXPECT_EQ(list.Items(), (std::vector<String>{names[5], names[4], names[2], names[1]}));

    // A name whose file is missing is matched by the name itself.
    const String gone = Missing("gone.qbk");
    list.Add(gone);
    // names[1] moves up from last place, so the second Add of the missing name has to move its
    // entry, not repeat it.
    list.Add(names[1]);
    list.Add(gone);
    EXPECT_EQ(list.Items(), (std::vector<String>{gone, names[1], names[5], names[4], names[2]}));
    list.DropMissing();
    EXPECT_EQ(list.Items(), (std::vector<String>{names[1], names[5], names[4], names[2]}));
}

TEST_F(RecentFileListTest, TextIsOneNamePerLineEndedByCrLf) {
    TRecentFileList list;
    list.Add(u"/c.qbk");
    list.Add(u"/b.qbk");
    list.Add(u"/a.qbk");
    EXPECT_EQ(list.Text(), u"/a.qbk\r\n/b.qbk\r\n/c.qbk\r\n");
    list.Add(u"/bad\nname.qbk"); // cannot be one line: left out of the text
    EXPECT_EQ(list.Text(), u"/a.qbk\r\n/b.qbk\r\n/c.qbk\r\n");

    // CRLF, LF and CR each end a line. The blank line and the second /1 are skipped, and reading
    // stops counting at five names, so /6 and /7 are left out.
    list.SetText(u"/1\r\n\r\n/2\n/3\r/1\r\n/4\r\n/5\r\n/6\r\n/7");
    EXPECT_EQ(list.Items(), (std::vector<String>{u"/1", u"/2", u"/3", u"/4", u"/5"}));
    list.SetText(u"");
    EXPECT_TRUE(list.Items().empty());
}

} // namespace recent_file_list_test
