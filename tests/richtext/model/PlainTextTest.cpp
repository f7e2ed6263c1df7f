// Plain text into documents and back: the line-end, form-feed and tab rules, UTF-16 with and without
// byte-order marks, and a property test against an independent python3 model of the rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "TestItems.h"
#include "platform/core/Random.h"
#include "testing/BuildPaths.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"
#include "tests/richtext/formats/RTFTestSupport.h"
#include "tests/richtext/formats/RVFTestSupport.h"

namespace brimlow::test {
namespace plain_text_test {

// Style stands before Doc because Doc is built with its address, and members are destroyed in
// reverse order, so the style outlives the document that points to it.
struct TextDoc {
    TRVStyle Style;
    TRVRootData Doc{&Style};
    // A count of 0 makes the loader turn a tab into an item of its own, and a positive count turns
    // it into that many spaces. The tests load into paragraph numbers 0 and 1, so the style must
    // hold at least two paragraph styles.
    explicit TextDoc(int spacesInTab = 4) {
        Style.SetSpacesInTab(spacesInTab);
        Style.ParaStyles().Add();
    }
    // Uses EXPECT rather than ASSERT because the ASSERT macros return without a value and so can't
    // stand in a function that returns a string. lineWidth sets the length of the line a break
    // writes: 5 gives five hyphens.
    std::string Save(bool unicode = false, bool textOnly = false, int lineWidth = 0) {
        TMemoryStream s;
        EXPECT_TRUE(Doc.SaveTextToStream(u"", s, lineWidth, false, textOnly, unicode, false));
        return std::string(s.View());
    }
    // Each item as text|para|flags, or the kind number for other items.
    std::string Items() const {
        std::string r;
        for (int i = 0; i < Doc.ItemCount(); ++i) {
            const TCustomRVItemInfo& item = *Doc.GetItem(i);
            if (!r.empty()) r += ' ';
            // An empty text item still prints its bars, as in "|0|U", so it stays visible between
            // the separating spaces.
            r += item.IsText() ? Utf16ToUtf8(Doc.GetItemText(i)) : std::to_string(item.StyleNo);
            r += '|' + std::to_string(item.ParaNo) + '|' + Flags(item);
        }
        return r;
    }
};

// A document that allows no page breaks, as a table cell.
class TNoPageBreakDoc : public TRVRootData {
public:
    using TRVRootData::TRVRootData;
    bool AllowsPageBreaks() const override { return false; }
};

// In the expected strings U marks a text item, S an item that continues the paragraph before it, P
// a page break before the item and B a line break inside a paragraph. FirstParaNo goes to the text
// up to the first line end and OtherParaNo to what follows, so "a\r\nb" with 0 and 1 gives a in 0
// and b in 1. CR and LF in either order count as one line end, while two CRs count as two.
TEST(PlainText, LoadingRules8Bit) {
    struct Case {
        const char* Rule;
        std::string Text;
        int FirstParaNo, OtherParaNo, SpacesInTab;
        std::string Items;
    } cases[] = {
        {"CR LF ends a line", "a\r\nb", 0, 1, 4, "a|0|U b|1|U"},
        {"CR CR gives an empty paragraph", "a\r\rb", 0, 0, 4, "a|0|U |0|U b|0|U"},
        {"LF CR is one line end", "a\n\rb", 0, 0, 4, "a|0|U b|0|U"},
        {"a line end last gives an empty item", "a\n", 0, 1, 4, "a|0|U |1|U"},
        {"form feed starts a paragraph after a page break", "a\fb", 0, 0, 4, "a|0|U b|0|PU"},
        {"tab items", "x\ty", 0, 0, 0, "x|0|U -12|0|S y|0|SU"},
        {"tab as spaces", "x\ty", 0, 0, 4, "x    y|0|U"},
        {"a tab first follows an empty item", "\tb", 1, 1, 0, "|1|U -12|1|S b|1|SU"},
        {"a form feed and a tab", "a\f\tb", 0, 0, 0, "a|0|U |0|PU -12|0|S b|0|SU"},
        {"Cyrillic in code page 1251", "\xC6\xE8\xF0", 0, 0, 4, "Жир|0|U"},
    };
    for (const Case& c : cases) {
        // Items() prints the whole document, so every case needs a new one.
        TextDoc d(c.SpacesInTab);
        ASSERT_TRUE(d.Doc.AddTextNLA(c.Text, 0, c.FirstParaNo, c.OtherParaNo, TRVTag())) << c.Rule;
        EXPECT_EQ(d.Items(), c.Items) << c.Rule;
    }
}

// Two ways of adding lines without starting a paragraph for each: going on with the last
// paragraph, and breaking lines inside one paragraph.
TEST(PlainText, ContinuingParagraphsAndSingleParagraphBlocks) {
    TextDoc d;
    d.Doc.AddNL(u"x", 0, 0);
    // A first paragraph number of -1 joins the text to the last paragraph: y follows x with S, and
    // z, after the line end, starts a paragraph with number 0.
    ASSERT_TRUE(d.Doc.AddTextNLA("y\r\nz", 0, -1, 0, TRVTag()));
    EXPECT_EQ(d.Items(), "x|0|U y|0|SU z|0|U");
    // The block form makes one new paragraph of the whole text: p starts it, and q and r carry B,
    // although one follows CR LF and the other a lone CR.
    ASSERT_TRUE(d.Doc.AddTextBlockNLA("p\r\nq\rr", 0, 1, TRVTag()));
    EXPECT_EQ(d.Items(), "x|0|U y|0|SU z|0|U p|1|U q|1|BU r|1|BU");
    // Later paragraphs are paragraphs again.
    d.Doc.AddNL(u"s", 0, 0);
    // The line breaks of the block must not carry over to an item added afterwards.
    EXPECT_EQ(d.Doc.GetItem(d.Doc.ItemCount() - 1)->BR(), false);
}

// The form feed still ends the paragraph, so there are two items and the second starts a
// paragraph, but the page break itself is dropped.
TEST(PlainText, FormFeedWhereNoPageBreaksAreAllowed) {
    TRVStyle style;
    TNoPageBreakDoc cell(&style);
    ASSERT_TRUE(cell.AddTextNLA("a\fb", 0, 0, 0, TRVTag()));
    ASSERT_EQ(cell.ItemCount(), 2);
    EXPECT_TRUE(cell.IsParaStart(1));
    EXPECT_FALSE(cell.GetItem(1)->PageBreakBefore());
}

TEST(PlainText, StreamsAndUtf16) {
    TextDoc d;
    TReadOnlyMemoryStream empty("");
    // The two loaders differ on empty input: the 8-bit one adds nothing, the UTF-16 one adds a
    // single empty text item. The count of 0 after the first call shows that the item comes from
    // the second.
    ASSERT_TRUE(d.Doc.LoadTextFromStream(empty, 0, 0, false));
    EXPECT_EQ(d.Doc.ItemCount(), 0);
    ASSERT_TRUE(d.Doc.LoadTextFromStreamW(empty, 0, 0, false));
    EXPECT_EQ(d.Items(), "|0|U");

    // The bytes 29 20 with the low one first are U+2029, the paragraph separator, which starts a
    // paragraph. The bytes 20 28 with the high one first are U+2028, the line separator, which
    // gives a line break, as the vertical tab does. After a form feed the UTF-16 loader puts the
    // page break on the tab item itself, where the 8-bit loader above puts it on an empty text
    // item before the tab.
    struct Case {
        const char* Form;
        std::string Bytes;
        std::string Items;
    } cases[] = {
        {"little-endian", Bytes({'a', 0, 13, 0, 10, 0, 'b', 0}), "a|0|U b|0|U"},
        {"little-endian with mark", Bytes({0xFF, 0xFE, 'a', 0, 0x29, 0x20, 'b', 0}), "a|0|U b|0|U"},
        {"big-endian with mark", Bytes({0xFE, 0xFF, 0, 'a', 0x20, 0x28, 0, 'b'}), "a|0|U b|0|BU"},
        {"vertical tab", Bytes({'a', 0, 11, 0, 'b', 0}), "a|0|U b|0|BU"},
        {"a form feed and a tab", Bytes({'a', 0, 12, 0, 9, 0, 'b', 0}), "a|0|U -12|0|P b|0|SU"},
        {"a byte 0 of 8-bit text", std::string("a\0b", 3), ""},
    };
    for (const Case& c : cases) {
        TextDoc e(0);
        TReadOnlyMemoryStream s(c.Bytes);
        // A case without expected items takes the 8-bit loader instead, which turns the zero byte
        // into a question mark and reads on to b. Its text is built with an explicit length
        // because a plain literal would end at that byte.
        if (c.Items.empty()) {
            ASSERT_TRUE(e.Doc.LoadTextFromStream(s, 0, 0, false));
            EXPECT_EQ(e.Items(), "a?b|0|U") << c.Form;
            continue;
        }
        ASSERT_TRUE(e.Doc.LoadTextFromStreamW(s, 0, 0, false)) << c.Form;
        EXPECT_EQ(e.Items(), c.Items) << c.Form;
    }
    // Three bytes are no whole number of UTF-16 units. The stream loader reports this by returning
    // false, the raw call by an error with a message.
    TextDoc odd;
    TReadOnlyMemoryStream three("abc");
    EXPECT_FALSE(odd.Doc.LoadTextFromStreamW(three, 0, 0, false));
    EXPECT_EQ(ErrorOf([&] { odd.Doc.AddTextNLWRaw("abc", 0, 0, 0, false); }), "Can't perform Unicode operation");
}

TEST(PlainText, SavingRules) {
    TextDoc d;
    d.Doc.AddNL(u"a", 0, 0);
    // With paragraph number -1, b continues the paragraph of a, so the two are saved on one line.
    d.Doc.AddNL(u"b", 0, -1);
    d.Doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&d.Doc, 1, TRVBreakStyle::rvbsLine, clNone));
    d.Doc.AddNL(u"Жир", 0, 0);
    // Item 3 is the Cyrillic text, after a, b and the break. Its page break leaves no form feed in
    // the saved text.
    d.Doc.SetPageBreakBefore(3, true);
    // Line ends are written between paragraphs and none after the last one. The Cyrillic letters
    // come out as code page 1251 bytes.
    EXPECT_EQ(d.Save(false, false, 5), "ab\r\n-----\r\n\xC6\xE8\xF0");
    // SaveTextToStream writes UTF-16 with the low byte first and puts no byte-order mark in front.
    EXPECT_EQ(d.Save(true, false, 3), Bytes({'a', 0, 'b', 0, 13, 0, 10, 0, '-', 0, '-', 0, '-', 0, 13, 0, 10, 0,
                                             0x16, 0x04, 0x38, 0x04, 0x40, 0x04}));
    // Without text-only the break writes its line; with it, nothing.
    EXPECT_EQ(d.Save(false, true, 5), "ab\r\n\r\n\xC6\xE8\xF0");
}

// Random texts of Latin and Cyrillic letters and the control characters of the rules, loaded and saved
// in 8-bit code page 1251 and in UTF-16 (both byte orders with a mark, little-endian without), against
// the python3 model.
TEST(PlainText, LoadAndSaveAgreeWithAnIndependentModel) {
    // CR and LF stand twice to make line ends and their pairs more frequent: 4 of the 15
    // characters.
    static const char16_t kChars[] = u"abXYЖжЁё \r\n\r\n\f\t";
    struct Sample {
        std::string Encoding;
        int Spaces;
        std::string Bytes;
        std::string Saved;
    };
    std::vector<Sample> samples;
    // The fixed seed repeats the same texts on each run, so a failing input can be met again.
    RandomSource r(2026);
    for (int n = 0; n < 240; ++n) {
        String text;
        // std::size also counts the literal's closing zero, so one is taken off to keep that
        // character out of the texts.
        for (int len = r.Next(30); len > 0; --len) text.push_back(kChars[r.Next(std::size(kChars) - 1)]);
        // About half of the samples keep tabs as items, and the others turn a tab into one to four
        // spaces.
        const int spaces = r.Next(2) == 0 ? 0 : 1 + r.Next(4);
        const int form = n % 4; // 8-bit, UTF-16LE, UTF-16LE with mark, UTF-16BE with mark
        Sample s{form == 0 ? "cp1251" : "utf16", spaces, {}, {}};
        if (form == 0) {
            s.Bytes = UnicodeToAnsiText(1251, StringToRawUnicode(text));
        } else {
            if (form == 2) text.insert(text.begin(), u'\uFEFF');
            if (form == 3) text.insert(text.begin(), u'\uFFFE'); // the mark, byte-swapped with the text below
            s.Bytes = StringToRawUnicode(text);
            // U+FFFE stored with its low byte first is already FE FF, the big-endian mark. The
            // swap therefore starts at byte 2 and turns round just the text behind it.
            if (form == 3)
                for (size_t i = 2; i + 1 < s.Bytes.size(); i += 2) std::swap(s.Bytes[i], s.Bytes[i + 1]);
        }
        TextDoc d(spaces);
        TReadOnlyMemoryStream in(s.Bytes);
        ASSERT_TRUE(form == 0 ? d.Doc.LoadTextFromStream(in, 0, 0, false) : d.Doc.LoadTextFromStreamW(in, 0, 0, false));
        // Saving follows the kind of input: 8-bit text for form 0 and UTF-16 for the other three.
        s.Saved = d.Save(form != 0);
        samples.push_back(std::move(s));
    }
    const std::string input = (std::filesystem::temp_directory_path() / ("plain-text-" + std::to_string(getpid()))).string();
    {
        // The enclosing block closes the stream, so the samples are written out in full before
        // python3 opens the file. Encoding says just "utf16", so the model has to take the byte
        // order from the bytes themselves.
        std::ofstream out(input);
        for (const Sample& s : samples) out << s.Encoding << ' ' << s.Spaces << ' ' << StringToHexText(s.Bytes) << '\n';
    }
    const PythonOutput py =
        RunPython3(brimlow::testing::SourceDir() + "/tests/richtext/model/plain_text_reference.py < " + input);
    // Removed before the exit code is asserted, because a failing ASSERT leaves the test at once
    // and would leave the file behind.
    std::filesystem::remove(input);
    ASSERT_EQ(py.ExitCode, 0);
    std::istringstream lines(py.Text);
    // The model answers with one line per sample in the same order. The string is new in each
    // round, so a missing line compares as empty and not as the line before it.
    for (const Sample& s : samples) {
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(StringToHexText(s.Saved), expected) << s.Encoding << " spaces " << s.Spaces << " input " << StringToHexText(s.Bytes);
    }
}

TEST(PlainText, SaveTextUnicodeReadsAsUtf16WithItsMark) {
    TextDoc d;
    d.Doc.AddNL(u"Щи\tda", 0, 0);
    d.Doc.AddNL(u"x", 0, 0);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("save-text-" + std::to_string(getpid()))).string();
    // Unlike SaveTextToStream, SaveText puts the byte-order mark at the start of a UTF-16 file.
    ASSERT_TRUE(d.Doc.SaveText(Utf8ToUtf16(file), 0, true));
    // Python's utf-16 codec uses up the mark while decoding, so the hex holds the text alone. That
    // hex is in lower case, hence the conversion of the expected value, in which the tab has
    // become TextDoc's default four spaces.
    const PythonOutput py = RunPython3("-c \"import sys; b = open(sys.argv[1], 'rb').read(); "
                                       "print(b[:2] == bytes([255, 254]), b.decode('utf-16').encode('utf-8').hex())\" " +
                                       file);
    std::filesystem::remove(file);
    EXPECT_EQ(py.Text, "True " + AsciiLowerCase(StringToHexText("Щи    da\r\nx")) + "\n");
}

// A footnote's text stands in brackets behind its number. An endnote leaves its number in
// brackets, and its text follows the document under a line of hyphens, four of them at a line
// width of 12. Text-only saving drops numbers and note texts alike, so "p " and " q " meet with
// two spaces between them.
TEST(PlainText, NotesInPlainText) {
    struct Case {
        const char* What;
        TRVSeqType EndnoteNumbering;
        bool TextOnly;
        std::string Expected;
    } cases[] = {
        {"footnote and lower-roman endnote", TRVSeqType::rvseqLowerRoman, false,
         "p 1 [abc] q [i]\r\n----\r\nend"},
        {"decimal endnotes", TRVSeqType::rvseqDecimal, false, "p 1 [abc] q [1]\r\n----\r\nend"},
        {"text only", TRVSeqType::rvseqDecimal, true, "p  q "},
    };
    for (const Case& c : cases) {
        TextDoc d;
        d.Style.SetEndnoteNumbering(c.EndnoteNumbering);
        d.Doc.AddNL(u"p ", 0, 0);
        auto foot = std::make_unique<TRVFootnoteItemInfo>(&d.Doc, 0, 0, false);
        // The note's own document is filled while the pointer is still held here, since AddItem
        // takes the note over. ParaNo -1 keeps the note in the paragraph of the text before it.
        foot->Document().AddNL(u"abc", 0, 0);
        foot->ParaNo = -1;
        d.Doc.AddItem(u"", std::move(foot));
        d.Doc.AddNL(u" q ", 0, -1);
        auto end = std::make_unique<TRVEndnoteItemInfo>(&d.Doc, 0, 0, false);
        end->Document().AddNL(u"end", 0, 0);
        end->ParaNo = -1;
        d.Doc.AddItem(u"", std::move(end));
        EXPECT_EQ(d.Save(false, c.TextOnly, 12), c.Expected) << c.What;
    }
}

// A table is its cells' texts: the cells of a row joined by the column separator (also after a position
// that a merged cell covers), the rows by the row separator, both CR LF when the table is made; the
// selection form writes only the selected cells, each row of them ended by the row separator.
TEST(PlainText, TablesInPlainText) {
    TextDoc d;
    d.Doc.AddNL(u"Щи", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(2, 2, &d.Doc);
    const char16_t* const texts[] = {u"a", u"b", u"Жир", u"d"};
    for (int i = 0; i < 4; ++i) {
        // The texts run row by row: i = 2 gives row 1, column 0. Clear empties the cell first, so
        // its text is the sole content.
        TRVTableCellData* cell = table->Cells(i / 2, i % 2);
        cell->Clear();
        cell->AddNL(texts[i], 0, 0);
    }
    // Moving the pointer hands over ownership but leaves the table where it is, so this reference
    // still serves for the changes further down.
    TRVTableItemInfo& t = *table;
    d.Doc.AddItemR({}, std::move(table));
    d.Doc.AddNL(u"end", 0, 0);
    EXPECT_EQ(d.Save(), "\xD9\xE8\r\na\r\nb\r\n\xC6\xE8\xF0\r\nd\r\nend");
    EXPECT_EQ(d.Save(true), Bytes({0x29, 0x04, 0x38, 0x04, 13, 0, 10, 0, 'a', 0, 13, 0, 10, 0, 'b', 0, 13, 0, 10, 0,
                                   0x16, 0x04, 0x38, 0x04, 0x40, 0x04, 13, 0, 10, 0, 'd', 0, 13, 0, 10, 0, 'e', 0,
                                   'n', 0, 'd', 0}));

    // The file the program exports (a line width of 80 characters).
    char tmpl[] = "/tmp/table-text-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/recipe.txt";
    ASSERT_TRUE(d.Doc.SaveText(Utf8ToUtf16(file), 80, false));
    std::ifstream in(file, std::ios::binary);
    // The width of 80 must change nothing here, as Save() uses 0 and this document has no break
    // whose line depends on it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), d.Save());
    std::filesystem::remove_all(tmpl);

    // Other separators, and a cell merged over two columns.
    t.SetTextColSeparator(u"\t");
    t.SetTextRowSeparator(u" / ");
    // Merges both cells of row 1. The merged cell keeps the two texts on separate lines, and the
    // covered position still adds its tab, which gives "d\t" before the line end. The row
    // separator stands between rows and not after the last.
    t.Rows().MergeCells(1, 0, 2, 1, true, false);
    EXPECT_EQ(d.Save(), "\xD9\xE8\r\na\tb / \xC6\xE8\xF0\r\nd\t\r\nend");

    // Selected cells.
    t.Rows().UnmergeCell(1, 0, false, true);
    t.SetTextRowSeparator(u"\r\n");
    struct Selection {
        int Row, Col, RowOffs, ColOffs;
        std::string Text;
    } selections[] = {{1, 1, 0, 0, "\r\n"}, {0, 1, 0, 0, "b\r\n"}, {0, 0, 0, 1, "a\tb\r\n"}, {0, 1, 1, 0, "b\r\n\r\n"}};
    // The offsets count from the starting cell: 0, 0 selects that cell alone, and 0, 1 from the
    // first cell takes a and b. A selection over two rows of column 1 gives "b" and then the empty
    // cell's line.
    for (const Selection& s : selections) {
        t.Select(s.Row, s.Col, s.RowOffs, s.ColOffs);
        TMemoryStream out;
        t.SaveTextSelection(out, &d.Doc, 0, u"", false, false);
        EXPECT_EQ(std::string(out.View()), s.Text) << s.Row << "," << s.Col << " +" << s.RowOffs << "," << s.ColOffs;
    }
}

} // namespace plain_text_test
} // namespace brimlow::test
