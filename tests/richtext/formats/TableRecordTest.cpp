// The table's RVF record: documents holding tables, written by hand from the record and stream forms,
// in text and binary RVF, read back into the same grid.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVTable.h"
#include "testing/TableFixtures.h"
#include "testing/TableGrid.h"

namespace brimlow::test {
namespace table_record_test {

using testing::CheckTableGrid;

// Every expected document begins with this line, and so does the RVF nested inside a cell.
const std::string kVersion = "-8 1 3 1\r\n";

// Least significant byte first: a size of 300 becomes 2C 01 00 00. Binary records put this count
// before the raw stream.
std::string LE32(int32_t v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF}); }
// The length takes a single byte, so s may hold at most 255 bytes. "TD" becomes 02 54 44.
std::string Str(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }
// Type byte 2, then the value in one byte. The mask turns -1 into FF; values must lie in
// -128..127.
std::string I8(int v) { return Bytes({2, v & 0xFF}); }
// Two upper-case digits for each byte, high half first: 13 gives "0D". The loop variable is
// unsigned so that bytes from 80 up index the digit table instead of becoming negative.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) h += {digits[c >> 4], digits[c & 15]};
    return h;
}

// The stream of a table with default properties whose cells list is cells.
std::string TableStream(const std::string& cells) {
    // Both separators are non-empty by default, so even a plain table stores them: type byte 6,
    // length 2, CR LF. The cells list follows its property name "C", and the two closing zeros end
    // the properties and the children.
    return "TPF0" + Str("TRVTableSW") + Bytes({0}) + Str("T.TextRowSeparator") + Bytes({6, 2, 13, 10}) +
           Str("T.TextColSeparator") + Bytes({6, 2, 13, 10}) + Str("C") + cells + Bytes({0, 0});
}
// The three zeros are the empty name, the end of the properties and the end of the children.
const std::string kEmptyTD = Str("TD") + Bytes({0, 0, 0});
// The cells list of a 1 x 1 table whose cell is one empty text item (no data).
const std::string kOneCell = I8(1) + I8(1) + Bytes({1}) + I8(1) + I8(1) + kEmptyTD + Bytes({0});

class TableRecord : public ::testing::Test {
protected:
    // Loading makes items through the registry, so the types have to be registered before the
    // first test reads a record back.
    static void SetUpTestSuite() { RegisterRVItemTypes(); }
    static TRVTableItemInfo& AddTable(RVFDoc& d, int rows, int cols) {
        auto t = std::make_unique<TRVTableItemInfo>(rows, cols, &d.Doc);
        // The reference is taken before the move. Moving the unique_ptr hands over ownership but
        // leaves the table at the same address, so the reference stays valid while the document
        // keeps the item.
        TRVTableItemInfo& table = *t;
        d.Doc.AddItemR({}, std::move(t));
        return table;
    }
    // Reads expected into a new document and answers its table (the first item).
    static TRVTableItemInfo& ReadBack(RVFDoc& e, const std::string& expected) {
        // EXPECT is used because ASSERT needs a function that returns void. Reading goes on after
        // a failed check, and the cast to a reference throws if the first item is not a table.
        EXPECT_TRUE(e.Load(expected));
        EXPECT_EQ(e.Doc.ItemCount(), 1);
        auto& t = dynamic_cast<TRVTableItemInfo&>(*e.Doc.GetItem(0));
        EXPECT_EQ(CheckTableGrid(t), "");
        // Saving again must give the same bytes, so a value lost or altered by the reader shows up
        // even if no test looks at it directly.
        EXPECT_EQ(e.Save(), expected);
        return t;
    }
};

TEST_F(TableRecord, OneCellTableInTextRVF) {
    RVFDoc d;
    AddTable(d, 1, 1);
    // Header ending in a blank (the empty tail), the empty name line, "1", the stream as hex.
    const std::string expected = kVersion + "-60 3 0 0 0 0 \r\n\r\n1\r\n" + Hex(TableStream(kOneCell)) + "\r\n";
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e;
    TRVTableItemInfo& t = ReadBack(e, expected);
    EXPECT_EQ(t.RowCount(), 1);
    // The stream holds no data for the cell, yet the cell read back has one item: the empty text a
    // new cell starts with.
    EXPECT_EQ(t.GetCells(0, 0)->ItemCount(), 1);
}

TEST_F(TableRecord, OneCellTableInBinaryRVF) {
    RVFDoc d(kBinary);
    AddTable(d, 1, 1);
    const std::string stream = TableStream(kOneCell);
    // Binary form differs from text form in two places: the fifth header number is 2 instead of 0,
    // and the hexadecimal line gives way to a four-byte size and the raw stream, with no line end
    // after it.
    const std::string expected = kVersion + "-60 3 0 0 2 0 \r\n\r\n1\r\n" + LE32(static_cast<int32_t>(stream.size())) + stream;
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e(kBinary);
    ReadBack(e, expected);
}

TEST_F(TableRecord, HintAndBackgroundFileNameAreExtraLines) {
    RVFDoc d;
    TRVTableItemInfo& t = AddTable(d, 1, 1);
    t.SetHint(u"Ж\"");
    t.BackgroundImageFileName = u"back.jpg";
    // The second header number counts the lines after the header. The hint and file name raise it
    // from 3 to 5 and stand between the name line and "1". The hint is stored as UTF-8 (D0 96 is
    // the Cyrillic letter), and its quote mark is not escaped.
    const std::string expected = kVersion + "-60 5 0 0 0 0 \r\n\r\nhint=\xD0\x96\"\r\nfilename=back.jpg\r\n1\r\n" +
                                 Hex(TableStream(kOneCell)) + "\r\n";
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e;
    TRVTableItemInfo& read = ReadBack(e, expected);
    EXPECT_EQ(read.Hint(), u"Ж\"");
    EXPECT_EQ(read.BackgroundImageFileName, u"back.jpg");
}

TEST_F(TableRecord, TopRowMergedIntoOneCell) {
    RVFDoc d(kBinary);
    TRVTableItemInfo& t = AddTable(d, 2, 2);
    // The merge starts at row 0, column 0 and covers two columns and one row.
    t.MergeCells(0, 0, 2, 1, true);
    // (2, 1, cell) for (0,0), nothing for (0,1), (1, 1, cell) twice for row 1.
    const std::string stream = TableStream(I8(2) + I8(2) + Bytes({1}) + I8(2) + I8(1) + kEmptyTD + I8(1) + I8(1) +
                                           kEmptyTD + I8(1) + I8(1) + kEmptyTD + Bytes({0}));
    const std::string expected = kVersion + "-60 3 0 0 2 0 \r\n\r\n1\r\n" + LE32(static_cast<int32_t>(stream.size())) + stream;
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e(kBinary);
    TRVTableItemInfo& read = ReadBack(e, expected);
    EXPECT_EQ(read.GetCells(0, 0)->ColSpan, 2);
    // A position covered by a merged cell has no cell of its own, so callers must expect null
    // here.
    EXPECT_EQ(read.GetCells(0, 1), nullptr);
}

TEST_F(TableRecord, CellDocumentsAreNestedRVF) {
    RVFDoc d(kBinary);
    TRVTableItemInfo& t = AddTable(d, 1, 1);
    TRVTableCellData& cell = *t.GetCells(0, 0);
    // A new cell already holds an empty text item. Without Clear, the cell would save two text
    // records instead of one.
    cell.Clear();
    cell.AddNL(u"A", 0, 0);
    // C.Data: vaBinary of the nested block: int32 count, then the cell's RVF (version and text record).
    const std::string rvf = kVersion + "0 1 0 8 0 0\r\n" + Bytes({'A', 0, 0x29, 0x20});
    // The data is counted twice. The version line has 10 bytes, the text header 13 and the text 4,
    // so the inner count is 27; the outer one, written in td, also covers the inner count and is
    // 31.
    const std::string block = LE32(static_cast<int32_t>(rvf.size())) + rvf;
    const std::string td = Str("TD") + Bytes({0}) + Str("C.Data") + Bytes({10}) + LE32(static_cast<int32_t>(block.size())) +
                           block + Bytes({0, 0});
    const std::string stream = TableStream(I8(1) + I8(1) + Bytes({1}) + I8(1) + I8(1) + td + Bytes({0}));
    const std::string expected = kVersion + "-60 3 0 0 2 0 \r\n\r\n1\r\n" + LE32(static_cast<int32_t>(stream.size())) + stream;
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e(kBinary);
    TRVTableItemInfo& read = ReadBack(e, expected);
    EXPECT_EQ(read.GetCells(0, 0)->GetItemText(0), u"A");
}

TEST_F(TableRecord, NestedTablesInTextRVFGrowLinearly) {
    // Cell documents are stored in binary form inside the stream even in text RVF: hexadecimal text
    // of hexadecimal text would double the size with every level.
    RVFDoc d;
    testing::AddNestedTables(d.Doc, 12);
    const std::string saved = d.Save();
    // The bound allows 400 bytes a level, 4800 in all. Doubling at each of 12 levels would enlarge
    // the innermost data 4096 times and go far past it.
    EXPECT_LT(saved.size(), 12u * 400u);
    RVFDoc e;
    ASSERT_TRUE(e.Load(saved));
    TCustomRVData* doc = &e.Doc;
    for (int level = 1; level <= 12; ++level) {
        // Each level's document holds its text first and the next table last, so the walk goes
        // down through the last item and checks the first.
        auto& t = dynamic_cast<TRVTableItemInfo&>(*doc->GetItem(doc->ItemCount() - 1));
        doc = t.GetCells(0, 0);
        EXPECT_EQ(doc->GetItemText(0), u"level " + Utf8ToUtf16(std::to_string(level)));
    }
    EXPECT_EQ(e.Save(), saved);
}

TEST_F(TableRecord, NestingEndsAtTheLimit) {
    // 32 is the deepest nesting that loads, 33 the first that fails, and 100 lies well beyond.
    // Saving succeeds at all three depths; the limit shows up in reading.
    for (int depth : {32, 33, 100}) {
        RVFDoc d(kBinary);
        testing::AddNestedTables(d.Doc, depth);
        bool ok = false;
        const std::string saved = d.Save(&ok);
        ASSERT_TRUE(ok) << depth;
        RVFDoc e(kBinary);
        EXPECT_EQ(e.Load(saved), depth <= 32) << depth;
        // This runs after failed loads too: tables left in the document by a broken read must
        // still have a consistent grid.
        e.Doc.EnumItems([&](TCustomRVData& data, int itemNo, bool&) {
            if (auto* t = dynamic_cast<TRVTableItemInfo*>(data.GetItem(itemNo))) {
                EXPECT_EQ(CheckTableGrid(*t), "");
            }
        });
    }
}

TEST_F(TableRecord, DamagedRecordsFailTheRead) {
    struct Case {
        const char* rule;
        std::string rvf;
    };
    const std::string good = Hex(TableStream(kOneCell));
    const Case cases[] = {
        {"fewer than three lines", kVersion + "-60 2 0 0 0 0 \r\n\r\n" + good + "\r\n"},
        {"no lines", kVersion + "-60 0 0 0 0 0 \r\n"},
        {"bad hexadecimal text", kVersion + "-60 3 0 0 0 0 \r\n\r\n1\r\n" + good.substr(0, 20) + "XY\r\n"},
        {"a cells list that ends early",
         kVersion + "-60 3 0 0 0 0 \r\n\r\n1\r\n" + Hex(TableStream(I8(1) + I8(2) + Bytes({1}) + I8(1) + I8(1) + kEmptyTD + Bytes({0}))) + "\r\n"},
    };
    for (const Case& k : cases) {
        RVFDoc e;
        // Insertion is at index 1, behind this item, so a failed read has to leave it untouched at
        // index 0.
        e.Doc.AddNL(u"kept", 0, 0);
        EXPECT_FALSE(e.Insert(k.rvf, 1)) << k.rule;
        EXPECT_EQ(e.Doc.GetItemText(0), u"kept") << k.rule;
        // A failed insert may leave items behind; any table among them must have a consistent
        // grid.
        for (int i = 0; i < e.Doc.ItemCount(); ++i)
            if (auto* t = dynamic_cast<TRVTableItemInfo*>(e.Doc.GetItem(i))) {
                EXPECT_EQ(CheckTableGrid(*t), "") << k.rule;
            }
    }
}

} // namespace
} // namespace brimlow::test
