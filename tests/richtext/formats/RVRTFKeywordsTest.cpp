// The control-word table of the RTF reader against the listing it was written from, and the few words
// of tables it reads beyond it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "richtext/formats/RVRTFKeywords.h"

namespace brimlow {
namespace rvrtf_keywords_test {

// Every control word of the listing, in its order (a line feed and a carriage return after a backslash
// are control symbols too).
const char* const kListedKeywords[] = {
    "\n", "\r", "'", "*", "-", "\\", "_", "absnoovrlp", "additive", "af", "ansicpg", "author", "b", "bin",
    "bkmkstart", "blue", "brdrb", "brdrcf", "brdrdash", "brdrdashd", "brdrdashdd", "brdrdashdotstr",
    "brdrdashsm", "brdrdb", "brdrdot", "brdremboss", "brdrengrave", "brdrhair", "brdrinset", "brdrl",
    "brdrnone", "brdroutset", "brdrr", "brdrs", "brdrsh", "brdrt", "brdrth", "brdrthtnlg", "brdrthtnmg",
    "brdrthtnsg", "brdrtnthlg", "brdrtnthmg", "brdrtnthsg", "brdrtnthtnlg", "brdrtnthtnmg", "brdrtnthtnsg",
    "brdrtriple", "brdrw", "brdrwavy", "brdrwavydb", "brsp", "bullet", "buptim", "caps", "cbpat", "cell",
    "cellx", "cf", "cfpat", "charscalex", "chbrdr", "chcbpat", "chftn", "clbrdrb", "clbrdrl", "clbrdrr",
    "clbrdrt", "clcbpat", "clcbpatraw", "clcfpat", "clftsWidth", "clmgf", "clmrg", "clpadb", "clpadfb",
    "clpadfl", "clpadfr", "clpadft", "clpadl", "clpadr", "clpadt", "clshdng", "clvertalb",
    "clvertalc", "clvertalt", "clvmgf", "clvmrg", "clwWidth", "colortbl", "cols", "comment", "cpg", "creatim", "cs",
    "deff", "deflang", "dibitmap", "dn", "doccomm", "ds", "emdash", "emfblip", "emspace", "endash", "enspace",
    "expndtw", "f", "facingp", "fbidi", "fcharset", "fdecor", "fi", "field", "fldinst", "fldrslt", "fmodern",
    "fnil", "fonttbl", "footer", "footerf", "footerl", "footerr", "footery", "footnote", "froman", "fs",
    "fscript", "fswiss", "ftech", "ftnalt", "ftncn", "ftnrestart", "ftnrstcont", "ftnrstpg", "ftnsep",
    "ftnsepc", "green", "header", "headerf", "headerl", "headerr", "headery", "highlight", "i", "ilvl",
    "info", "intbl", "itap", "jclisttab", "jpegblip", "keep", "keepn", "keywords", "landscape", "lang",
    "lastrow", "ldblquote", "levelfollow", "levelindent", "leveljc", "levellegal", "levelnfc",
    "levelnorestart", "levelnumbers", "levelold", "levelspace", "levelstartat", "leveltext", "lfolevel", "li",
    "line", "list", "listid", "listlevel", "listname", "listoverride", "listoverridecount",
    "listoverridestartat", "listoverridetable", "listsimple", "listtable", "listtext", "lquote", "ls",
    "ltrch", "ltrpar", "mac", "macpict", "margb", "margl", "margmirror", "margr", "margt", "nestcell", "nestrow",
    "nesttableprops", "nonesttables", "nonshppict", "nosupersub", "objautlink", "objdata", "object", "objemb",
    "objh", "objhtml", "objicemb", "objlink", "objocx", "objpub", "objsub", "objw", "operator",
    "outlinelevel", "page", "paperh", "paperw", "par", "pard", "pgndec", "pgnlcltr", "pgnlcrm", "pgnstart",
    "pgnucltr", "pgnucrm", "pgnx", "pgny", "picbmp", "pich", "pichgoal", "picscalex", "picscaley", "pict",
    "picw", "picwgoal", "plain", "pmmetafile", "pn", "pnb", "pncf", "pndec", "pnf", "pnfs", "pngblip",
    "pnhang", "pni", "pnindent", "pnlcltr", "pnlcrm", "pnlvl", "pnlvlblt", "pnlvlbody", "pnqc", "pnql",
    "pnqr", "pnseclvl", "pnsp", "pnstart", "pnstrike", "pntext", "pntxta", "pntxtb", "pnucltr", "pnucrm",
    "pnul", "pnuld", "pnuldash", "pnuldashd", "pnuldashdd", "pnuldb", "pnulhair", "pnulnone", "pnulth",
    "pnulw", "pnulwave", "printim", "private1", "qc", "qj", "ql", "qmspace", "qr", "rdblquote", "red",
    "result", "revtim", "ri", "ravedovecbh", "ravedovecbw", "ravedovetbw", "row", "rquote", "rtlch", "rtlpar",
    "rxe", "s", "sa", "sb", "sbasedon", "sbkcol", "sbkeven", "sbknone", "sbkodd", "sbkpage", "sect", "sectd",
    "shading", "shidden", "shppict", "sl", "slmult", "snext", "strike", "stylesheet", "sub", "subject",
    "super", "tab", "tc", "title", "tldot", "tleq", "tlhyph", "tlmdot", "tlth", "tlul", "tqc", "tqdec", "tqr",
    "trbrdrb", "trbrdrh", "trbrdrl", "trbrdrr", "trbrdrt", "trbrdrv", "trftsWidth", "trgaph", "trhdr",
    "trleft", "trowd", "trpaddb", "trpaddfb", "trpaddfl", "trpaddfr", "trpaddft", "trpaddl", "trpaddr",
    "trpaddt", "trqc", "trql", "trqr", "trrh", "trspdb", "trspdfb", "trspdfl", "trspdfr", "trspdft", "trspdl",
    "trspdr", "trspdt", "trwWidth", "tx", "u", "uc", "ud", "ul", "ulc", "uld", "uldash", "uldashd",
    "uldashdd", "uldb", "ulldash", "ulnone", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
    "ulthldash", "up", "upr", "v", "viewscale", "viewzk", "wbitmap", "wbmbitspixel", "wbmplanes",
    "wbmwidthbytes", "wmetafile", "{", "}", "~",
};

// Read beyond the listing, as the program's own tables write them: a row that starts a new page
// (\pagebb in its first paragraph), rows kept from splitting across pages, rows fitting their contents.
const char* const kTableKeywords[] = {"pagebb", "trautofit", "trkeep"};

// The test proves set equality from both directions: the first loop shows that each expected word
// has a row, and the last loop shows that each row belongs to an expected word. The counts between
// them settle how many times a word may occur, so adding a row to the table means updating a
// keyword array and the totals here together.
TEST(RVRTFKeywords, EveryListedKeywordIsFoundAndNothingElse) {
    std::set<std::string> listed;
    for (const char* k : kListedKeywords) listed.insert(k);
    // A set drops repeats, so this counts distinct spellings. An entry lost from the array lowers
    // the number, while one typed twice leaves it unchanged.
    EXPECT_EQ(listed.size(), 392u);
    // These go in after the size check so that 392 covers the listing alone. From here on the set
    // holds both groups, 395 words if none of the three is already listed.
    for (const char* k : kTableKeywords) listed.insert(k);
    for (const std::string& k : listed) {
        const TRVRTFKeyword* row = FindRVRTFKeyword(k);
        // The fatal form is needed because the next statement dereferences the pointer. It leaves
        // the test at once, so words later in the set's order go unchecked until this one is
        // found.
        ASSERT_NE(row, nullptr) << k;
        // A non-null result alone would also accept a lookup that landed on a neighbouring row.
        // For pnuld either of its two rows satisfies this, so the test does not fix which one is
        // returned.
        EXPECT_EQ(row->Keyword, k);
    }
    // Lookups compare bytes: no case folding, no prefixes, no extensions.
    for (const char* k : {"B", "Par", "pa", "pars", "rtf", "ansi", "", "ul ", "fs1"}) EXPECT_EQ(FindRVRTFKeyword(k), nullptr) << k;
    // The table holds exactly these keywords (one of them twice).
    std::multiset<std::string> rows;
    // A multiset keeps equal keys apart, which a set would merge, so the repeated row stays
    // visible to the counts below.
    for (const TRVRTFKeyword& row : RVRTFKeywordTable()) rows.insert(std::string(row.Keyword));
    // 392 listed words and 3 table words make 395, and the second pnuld row brings it to 396. As
    // every word was found above, that total leaves no room for another repeat or an extra word.
    EXPECT_EQ(rows.size(), 396u);
    EXPECT_EQ(rows.count("pnuld"), 2u);
    for (const std::string& k : rows) EXPECT_TRUE(listed.count(k)) << k;
}

// Order and kinds are checked over the whole table here, without going through the lookup.
TEST(RVRTFKeywords, TableIsSortedByBytesAndKindsAreCounted) {
    const auto table = RVRTFKeywordTable();
    // Less-or-equal is required because the two pnuld rows are equal neighbours in a sorted table,
    // and a strict comparison would fail on them. Starting at 1 keeps i - 1 in range.
    for (size_t i = 1; i < table.size(); ++i) EXPECT_LE(table[i - 1].Keyword, table[i].Keyword);
    // The kind's numeric value is used as an index, so values must stay within 0 to 4. A new kind
    // beyond that needs a larger array as well as its own count.
    int kinds[5] = {};
    for (const TRVRTFKeyword& row : table) ++kinds[static_cast<int>(row.Kind)];
    // The five counts add up to the row total of the first test: 11 + 11 + 58 + 313 + 3 = 396.
    // Moving a row from one kind to another therefore changes two of them and leaves the total
    // alone.
    EXPECT_EQ(kinds[static_cast<int>(TRVRTFKeywordType::rtf_kwd_Char)], 11);
    EXPECT_EQ(kinds[static_cast<int>(TRVRTFKeywordType::rtf_kwd_WideChar)], 11);
    EXPECT_EQ(kinds[static_cast<int>(TRVRTFKeywordType::rtf_kwd_Dest)], 58);
    EXPECT_EQ(kinds[static_cast<int>(TRVRTFKeywordType::rtf_kwd_Prop)], 313);
    EXPECT_EQ(kinds[static_cast<int>(TRVRTFKeywordType::rtf_kwd_Spec)], 3);
}

// The list below has 11 Char and 11 WideChar cases, matching the counts in the previous test, so a
// new character row needs a case here too.
TEST(RVRTFKeywords, CharacterRowsCarryTheirValues) {
    struct Case {
        const char* Keyword;
        TRVRTFKeywordType Kind;
        // For the WideChar rows this is the Unicode code point, and for the Char rows it is 0.
        int32_t Default;
        // The single-byte character of the row. Where Unicode has a separate character, this is a
        // different number from the default: ldblquote pairs 8220 with 147, its Windows-1252 byte,
        // and emspace pairs 8195 with a plain space, 32.
        int32_t Code;
    };
    using K = TRVRTFKeywordType;
    // Several words may share one code: par, sect and both escaped line breaks give 10, while line
    // gives 13 and so stays distinguishable from a paragraph end.
    const Case cases[] = {
        {"par", K::rtf_kwd_Char, 0, 10},        {"sect", K::rtf_kwd_Char, 0, 10},    {"\n", K::rtf_kwd_Char, 0, 10},
        {"\r", K::rtf_kwd_Char, 0, 10},        {"line", K::rtf_kwd_Char, 0, 13},    {"tab", K::rtf_kwd_Char, 0, 9},
        {"~", K::rtf_kwd_Char, 0, 160},         {"bullet", K::rtf_kwd_Char, 0, 149}, {"{", K::rtf_kwd_Char, 0, 123},
        {"}", K::rtf_kwd_Char, 0, 125},         {"\\", K::rtf_kwd_Char, 0, 92},
        {"ldblquote", K::rtf_kwd_WideChar, 8220, 147}, {"rdblquote", K::rtf_kwd_WideChar, 8221, 148},
        {"lquote", K::rtf_kwd_WideChar, 8216, 145},    {"rquote", K::rtf_kwd_WideChar, 8217, 146},
        {"endash", K::rtf_kwd_WideChar, 8211, 150},    {"emdash", K::rtf_kwd_WideChar, 8212, 151},
        {"emspace", K::rtf_kwd_WideChar, 8195, 32},    {"enspace", K::rtf_kwd_WideChar, 8194, 32},
        {"qmspace", K::rtf_kwd_WideChar, 8197, 32},    {"-", K::rtf_kwd_WideChar, 173, 173},
        {"_", K::rtf_kwd_WideChar, 8209, 45},
    };
    for (const Case& c : cases) {
        const TRVRTFKeyword* row = FindRVRTFKeyword(c.Keyword);
        // Stops the whole test on a missing row, since the three checks after it read through the
        // pointer.
        ASSERT_NE(row, nullptr) << c.Keyword;
        // These three checks are non-fatal, so a row with several wrong values reports each of
        // them, labelled with its keyword.
        EXPECT_EQ(row->Kind, c.Kind) << c.Keyword;
        EXPECT_EQ(row->DefValue, c.Default) << c.Keyword;
        EXPECT_EQ(row->Code, c.Code) << c.Keyword;
    }
}

} // namespace rvrtf_keywords_test
} // namespace brimlow
