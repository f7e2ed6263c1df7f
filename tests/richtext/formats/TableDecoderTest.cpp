// Tables as an independent reader sees them: generated documents with tables (merged cells, nested
// tables, properties away from their defaults) are written as RVF, and a python3 decoder written from
// the format reads back the same grids, properties and cell texts as the documents hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "RVFTestSupport.h"
#include "richtext/model/RVItemRegistry.h"
#include "testing/BuildPaths.h"
#include "testing/JsonText.h"
#include "testing/TableFixtures.h"
#include "testing/TempDir.h"

namespace brimlow::test {
namespace table_decoder_test {

// JSON of the decoder's shape (see decode_tables.py) --------------------------------------------------------

std::string Quote(StringView s) { return brimlow::testing::JsonString(Utf16ToUtf8(s)); }

std::string Bool(bool b) { return b ? "true" : "false"; }

// A picture becomes its class name and its bytes in hex, or null when there is none, so two
// pictures are equal only if both type and data agree. The bytes must be unsigned: 0xA5 gives the
// digits 10 and 5, "a5", while a negative char would index outside the digit table.
std::string Picture(const TGraphic* g) {
    if (!g) return "null";
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned char c : g->Data()) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return "[\"" + std::string(g->ClassName()) + "\", \"" + hex + "\"]";
}

// Returns bare members without braces, because both the table and the cell properties splice them
// into an object of their own.
std::string Borders(const TRVBooleanRect& b) {
    return "\"VisibleBorders.Left\": " + Bool(b.Left()) + ", \"VisibleBorders.Top\": " + Bool(b.Top()) +
           ", \"VisibleBorders.Right\": " + Bool(b.Right()) + ", \"VisibleBorders.Bottom\": " + Bool(b.Bottom());
}

// Declared ahead because the two call each other: Table writes a cell's contents through Items,
// and Items writes nested tables through Table. The recursion ends at cells that hold no tables.
std::string Items(TCustomRVData& doc);

// Property names and value forms have to match what the decoder produces: sets go out as bit
// masks, enums as ordinals and colours as plain numbers. A property added here is needed there as
// well.
std::string Table(TRVTableItemInfo& t) {
    auto n = [](int64_t v) { return std::to_string(v); };
    // A table without rows is written with 0 columns, and ColCount isn't asked in that case.
    std::string s = "{\"rows\": " + n(t.RowCount()) + ", \"cols\": " + n(t.RowCount() ? t.ColCount() : 0) + ", \"props\": {";
    s += "\"Options\": " + n(t.Options().toBits()) + ", \"PrintOptions\": " + n(t.PrintOptions().toBits()) +
         ", \"BestWidth\": " + n(t.BestWidth()) + ", \"Color\": " + n(t.Color()) +
         ", \"BackgroundStyle\": " + n(static_cast<int>(t.BackgroundStyle())) +
         ", \"HeadingRowCount\": " + n(t.HeadingRowCount()) + ", \"TextRowSeparator\": " + Quote(t.TextRowSeparator()) +
         ", \"TextColSeparator\": " + Quote(t.TextColSeparator()) + ", \"BorderWidth\": " + n(t.BorderWidth()) +
         ", \"BorderColor\": " + n(t.BorderColor()) + ", \"BorderLightColor\": " + n(t.BorderLightColor()) +
         ", \"BorderStyle\": " + n(static_cast<int>(t.BorderStyle())) + ", \"BorderVSpacing\": " + n(t.BorderVSpacing()) +
         ", \"BorderHSpacing\": " + n(t.BorderHSpacing()) + ", " + Borders(t.VisibleBorders()) +
         ", \"CellBorderWidth\": " + n(t.CellBorderWidth()) + ", \"CellBorderColor\": " + n(t.CellBorderColor()) +
         ", \"CellBorderLightColor\": " + n(t.CellBorderLightColor()) + ", \"CellHPadding\": " + n(t.CellHPadding()) +
         ", \"CellVPadding\": " + n(t.CellVPadding()) + ", \"CellBorderStyle\": " + n(static_cast<int>(t.CellBorderStyle())) +
         ", \"VRuleWidth\": " + n(t.VRuleWidth()) + ", \"VRuleColor\": " + n(t.VRuleColor()) +
         ", \"HRuleWidth\": " + n(t.HRuleWidth()) + ", \"HRuleColor\": " + n(t.HRuleColor()) +
         ", \"CellVSpacing\": " + n(t.CellVSpacing()) + ", \"CellHSpacing\": " + n(t.CellHSpacing()) +
         ", \"VOutermostRule\": " + Bool(t.VOutermostRule()) + ", \"HOutermostRule\": " + Bool(t.HOutermostRule()) +
         ", \"BackgroundImg\": " + Picture(t.BackgroundImage()) + ", \"Hint\": " + Quote(t.Hint()) +
         ", \"BackgroundImageFileName\": " + Quote(t.BackgroundImageFileName) +
         ", \"DeleteProtect\": " + Bool(t.DeleteProtect) + ", \"ParaNo\": " + n(t.ParaNo) + "}";
    std::string valign, breaks, cells;
    for (int r = 0; r < t.RowCount(); ++r) {
        const TRVTableRow* row = t.Rows().Items(r);
        valign += (r ? ", " : "") + n(static_cast<int>(row->VAlign));
        breaks += (r ? ", " : "") + Bool(row->PageBreakBefore);
        for (int c = 0; c < row->Count(); ++c) {
            TRVTableCellData* cell = row->Items(c);
            // Empty slots are left out of the list. Row and column are therefore written with each
            // cell, and the separator depends on whether cells is still empty, since the cell at
            // column 0 may be one of those skipped.
            if (!cell) continue;
            cells += std::string(cells.empty() ? "" : ", ") + "{\"row\": " + n(r) + ", \"col\": " + n(c) +
                     ", \"colspan\": " + n(cell->ColSpan) + ", \"rowspan\": " + n(cell->RowSpan) + ", \"props\": {" +
                     "\"Color\": " + n(cell->Color()) + ", \"BorderColor\": " + n(cell->BorderColor()) +
                     ", \"BorderLightColor\": " + n(cell->BorderLightColor()) + ", \"BestWidth\": " + n(cell->BestWidth()) +
                     ", \"BestHeight\": " + n(cell->BestHeight()) + ", " + Borders(cell->VisibleBorders()) +
                     ", \"VAlign\": " + n(static_cast<int>(cell->VAlign())) +
                     ", \"BackgroundStyle\": " + n(static_cast<int>(cell->BackgroundStyle())) +
                     ", \"BackgroundImageFileName\": " + Quote(cell->BackgroundImageFileName()) +
                     ", \"Hint\": " + Quote(cell->Hint()) + ", \"BackgroundImg\": " + Picture(cell->BackgroundImage()) +
                     "}, \"items\": " + Items(*cell) + "}";
        }
    }
    return s + ", \"rowvalign\": [" + valign + "], \"rowbreaks\": [" + breaks + "], \"cells\": [" + cells + "]}";
}

// The text items and tables of a document, in order.
std::string Items(TCustomRVData& doc) {
    std::string s = "[";
    for (int i = 0; i < doc.ItemCount(); ++i) {
        TCustomRVItemInfo* item = doc.GetItem(i);
        std::string entry;
        if (item->IsText()) entry = Quote(doc.GetItemText(i));
        else if (auto* t = dynamic_cast<TRVTableItemInfo*>(item)) entry = Table(*t);
        else continue;
        // A length above 1 means that an entry already follows the opening bracket. Counting by i
        // would go wrong, because items that are neither text nor table are skipped.
        s += (s.size() > 1 ? ", " : "") + entry;
    }
    return s + "]";
}

// Returns the script's exit code, or -1 if it couldn't be started or was ended by a signal. Error
// output is merged into the pipe, so that a Python traceback ends up in the test's failure
// message.
int RunPython(const std::string& args) {
    const std::string cmd = "/usr/bin/python3 '" + brimlow::testing::SourceDir() +
                            "/tests/richtext/formats/decode_tables.py' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::string out;
    // The pipe is read to its end before pclose, otherwise a script with much output could block
    // on a full pipe while the test waits for it.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TableDecoder, IndependentReaderSeesTheSameTables) {
    RegisterRVItemTypes();
    testing::TempDir dir;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // Odd seeds save with kBinary and even ones with default options. PropertyChance below
        // cycles through 2, 3 and 1, so any six seeds in a row cover each pairing of the two.
        RVFDoc d(seed % 2 ? kBinary : TRVFOptions());
        // The seed drives the generator's texts, tables and choices, so the number in a failure
        // message is enough to build the same document again. Changing the order of the calls on g
        // changes the documents.
        testing::TTableFixtureGenerator g(seed);
        g.PropertyChance = 1 + static_cast<int>(seed % 3);
        d.Doc.AddNL(g.Text(5), 0, 0);
        for (int i = 1 + g.R.Next(3); i > 0; --i) {
            g.Add(d.Doc);
            if (g.R.Next(2)) d.Doc.AddNL(g.Text(5), 0, 0);
        }
        bool ok = false;
        const std::string rvf = d.Save(&ok);
        ASSERT_TRUE(ok) << "seed " << seed;
        const std::string base = dir.Path() + "/doc" + std::to_string(seed);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the script reads it.
        std::ofstream(base + ".rvf", std::ios::binary) << rvf;
        // The expected JSON is taken from the document in memory and not from the saved RVF, so a
        // mistake in writing shows up as a difference.
        std::ofstream(base + ".json", std::ios::binary) << Items(d.Doc);
    }
    // One run checks the whole directory, which saves starting Python 200 times. It has to happen
    // while dir is still in scope, since the files live there.
    EXPECT_EQ(RunPython("check '" + dir.Path() + "'"), 0);
}

} // namespace table_decoder_test
} // namespace brimlow::test
