/*
 * Checks settings kept as text in an INI file. Values are written through one store, the raw file
 * is inspected and then edited by hand, and a second store reads the result. Anything that is not
 * plain text, or not a number where one is asked for, has to come back as missing or as the
 * caller's default.
 */
#include "platform/gui/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/gui/QtString.h"

using namespace brimlow;

namespace settings_store_test {

TEST(SettingsStore, DecimalIntegersOnly) {
    struct Case {
        const char16_t* Text;
        std::optional<int32_t> Value;
    };
    // An empty Value means the text is refused. The limits are exact: 2147483647 is accepted and
    // 2147483648, one more, is not. Blanks around the digits are refused too.
    const Case cases[] = {
        {u"0", 0},           {u"-5", -5},         {u"+7", 7},
        {u"2147483647", 2147483647}, {u"-2147483648", INT32_MIN},
        {u"2147483648", {}}, {u"99999999999", {}}, {u"", {}},  {u"-", {}},
        {u"abc", {}},        {u"12a", {}},        {u" 5", {}}, {u"5 ", {}},
        {u"0x10", {}},       {u"$10", {}},        {u"1.5", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDecimalInt32(c.Text), c.Value) << Utf16ToUtf8(c.Text);
}

TEST(SettingsStore, ValuesAreTextAndAnythingElseIsMissing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    {
        // The block ends this store before the file is read and edited below.
        TSettingsStore store(FromQString(path));
        store.WriteString(u"Options", u"RecentFiles", u"/a,b.qbk\r\n/c.qbk\r\n");
        store.WriteInteger(u"Viewer/StyleTitle", u"Size", -20);
        store.WriteBool(u"Options", u"LoadLast", true);
        ASSERT_TRUE(store.Flush());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // A bool is stored as 1. Only the first part of a section with a slash becomes the INI group;
    // the rest moves into the key with a backslash.
    EXPECT_TRUE(text.contains(QStringLiteral("LoadLast=1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("StyleTitle\\Size=-20"))) << text.toStdString();
    f.close();

    // Hand-edited values: a list (unquoted comma), a typed value, text that is no number.
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The doubled backslashes put the escapes into the file as text, for the INI reader to decode.
    f.write("[Bad]\nList=1, 2\nTyped=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)\nWord=abc\n");
    f.close();

    TSettingsStore store(FromQString(path));
    // The comma and the line ends survive, unlike the unquoted comma in the hand-edited list.
    EXPECT_EQ(store.ReadString(u"Options", u"RecentFiles", u"-"), u"/a,b.qbk\r\n/c.qbk\r\n");
    EXPECT_EQ(store.ReadInteger(u"Viewer/StyleTitle", u"Size", 0), -20);
    EXPECT_TRUE(store.ReadBool(u"Options", u"LoadLast", false));
    EXPECT_EQ(store.ReadText(u"Bad", u"List"), std::nullopt);
    EXPECT_EQ(store.ReadText(u"Bad", u"Typed"), std::nullopt);
    // The default wins over the list's first element, 1.
    EXPECT_EQ(store.ReadInteger(u"Bad", u"List", 7), 7);
    EXPECT_EQ(store.ReadInteger(u"Bad", u"Typed", 7), 7);
    EXPECT_EQ(store.ReadInteger(u"Bad", u"Word", 7), 7);
    EXPECT_EQ(store.ReadString(u"Bad", u"Missing", u"def"), u"def");
}

} // namespace settings_store_test
