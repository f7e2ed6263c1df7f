// Fuzz target: the first byte chooses the import's options, the rest is RTF.
//   - the RTF is imported into a document with a style sheet (appended, or inserted for an editor into
//     a document that holds text already);
//   - the document must satisfy the model's rules (no item continues a full-line item, a list marker is
//     followed by text of its paragraph, every style number names a style, every table is a well-formed
//     grid);
//   - it must save as RVF with its styles in both forms, each saved form must load again and save to
//     the same bytes.
// Result codes are the reader's normal way to refuse input; crashes, sanitizer reports, hangs, huge
// allocations and broken documents are findings.
// With RTF_FUZZ_IMPORT_ONLY=1 in the environment only the import and the model's rules are run (no
// export, no RVF): several times more inputs a second for long runs aimed at the reader.
#include "FuzzExport.h"
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/core/Stream.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/TableGrid.h"

using namespace brimlow;

namespace {

// The input being run, for RTF_FUZZ_DUMP=prefix to keep when a finding ends the run.
std::string_view gInput;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    if (const char* prefix = std::getenv("RTF_FUZZ_DUMP"))
        std::ofstream(std::string(prefix) + ".input", std::ios::binary) << gInput;
    std::abort();
}

struct Doc {
    TRVStyle Style;
    TRVRootData Data{&Style};
    Doc() { Data.SetOptions(Data.GetOptions() | TRVOption::rvoTagsArePChars); }
    std::string Save(bool binary) {
        TRVFOptions options{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                            TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles,
                            TRVFOption::rvfoSaveDocProperties};
        if (binary) options.Include(TRVFOption::rvfoSaveBinary);
        Data.SetRVFOptions(options);
        TMemoryStream s;
        if (!Data.SaveRVFToStream(s, false, clNone, nullptr, nullptr)) Finding("an imported document does not save");
        return std::string(s.View());
    }
    bool Load(std::string_view bytes) {
        TReadOnlyMemoryStream s(bytes);
        TColor color = clNone;
        return Data.LoadRVFFromStream(s, color, nullptr, nullptr);
    }
};

void Configure(TRVRTFReaderProperties& p, uint8_t mode) {
    static constexpr TRVReaderStyleMode kModes[] = {TRVReaderStyleMode::rvrsAddIfNeeded, TRVReaderStyleMode::rvrsUseClosest,
                                                    TRVReaderStyleMode::rvrsUseSpecified, TRVReaderStyleMode::rvrsAddIfNeeded};
    static constexpr TRVReaderUnicode kUnicode[] = {TRVReaderUnicode::rvruMixed, TRVReaderUnicode::rvruNoUnicode,
                                                    TRVReaderUnicode::rvruOnlyUnicode, TRVReaderUnicode::rvruMixed};
    p.SetTextStyleMode(kModes[mode & 3]);
    p.SetParaStyleMode(kModes[mode & 3]);
    p.SetTextStyleNo(1);
    p.SetParaStyleNo(1);
    p.SetUnicodeMode(kUnicode[(mode >> 2) & 3]);
    p.SetUseHypertextStyles(true);
    p.SetIgnoreTables((mode & 32) != 0);
    p.SetIgnoreNotes((mode & 32) != 0);
    p.SetLineBreaksAsParagraphs((mode & 64) != 0);
    p.SetSkipHiddenText((mode & 64) == 0);
    p.SetReadDocParameters(true);
}

// The rules every document keeps, in this document and in every sub-document.
void CheckRules(TCustomRVData& doc) {
    const TRVStyle* style = doc.GetRVStyle();
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (!item) Finding("an empty item slot");
        const bool continues = item->SameAsPrev() || item->BR();
        if (i == 0 && item->SameAsPrev()) Finding("the first item continues a line");
        if (i > 0 && continues && doc.GetItem(i - 1)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth))
            Finding("an item continues a full-line item");
        if (item->StyleNo == rvsnListMarker && (i + 1 >= doc.ItemCount() || !doc.GetItem(i + 1)->SameAsPrev()))
            Finding("a list marker without text of its paragraph");
        if (item->IsText() && style && item->StyleNo != rvsDefStyle && item->StyleNo >= style->TextStyles().Count())
            Finding("a text style number beyond the style sheet");
        if (style && (item->ParaNo < 0 || item->ParaNo >= style->ParaStyles().Count()))
            Finding("a paragraph style number beyond the style sheet");
        if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
            if (const std::string broken = testing::CheckTableGrid(*table); !broken.empty()) {
                std::fprintf(stderr, "%s\n", broken.c_str());
                Finding("a table whose grid is broken");
            }
            if (table->RowCount() == 0 || table->ColCount() == 0) Finding("an empty table");
        }
        std::unique_ptr<TRVStoreSubRVData> state;
        for (TCustomRVData* sub = const_cast<TCustomRVItemInfo*>(item)->GetSubRVData(state, TRVSubRVDataPos::rvdFirst); sub;
             sub = const_cast<TCustomRVItemInfo*>(item)->GetSubRVData(state, TRVSubRVDataPos::rvdNext))
            CheckRules(*sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const bool registered = (RegisterRVItemTypes(), true);
    (void)registered;
    const uint8_t mode = data[0];
    gInput = std::string_view(reinterpret_cast<const char*>(data), size);
    const std::string_view rtf(reinterpret_cast<const char*>(data + 1), size - 1);
    Doc doc;
    TRVRTFReaderProperties& props = *doc.Data.GetRTFReadProperties();
    Configure(props, mode);
    if (mode & 16) doc.Style.SetSpacesInTab(4);
    TReadOnlyMemoryStream stream(rtf);
    if (mode & 128) {
        doc.Data.AddNL(u"before", 0, 0);
        doc.Data.AddNL(u"after", 0, 0);
        int index = 1;
        props.InsertFromStreamEd(stream, doc.Data, index);
    } else {
        doc.Data.LoadRTFFromStream(stream);
    }
    CheckRules(doc.Data);
    static const bool importOnly = [] {
        const char* v = std::getenv("RTF_FUZZ_IMPORT_ONLY");
        return v && *v && *v != '0';
    }();
    if (importOnly) return 0;
    // Every document read can be written as RTF and HTML.
    fuzz::ExportAll(doc.Data, mode);
    for (bool binary : {false, true}) {
        const std::string first = doc.Save(binary);
        Doc again;
        if (!again.Load(first)) {
            if (const char* prefix = std::getenv("RTF_FUZZ_DUMP")) std::ofstream(std::string(prefix) + ".rvf", std::ios::binary) << first;
            Finding("a saved document does not load");
        }
        if (again.Data.ItemCount() != doc.Data.ItemCount()) Finding("a saved document loads with other items");
        if (const std::string second = again.Save(binary); second != first) {
            if (const char* prefix = std::getenv("RTF_FUZZ_DUMP")) {
                std::ofstream(std::string(prefix) + ".rvf", std::ios::binary) << first;
                std::ofstream(std::string(prefix) + ".again.rvf", std::ios::binary) << second;
            }
            Finding("a loaded document saves differently");
        }
    }
    return 0;
}

namespace brimlow::fuzz {

std::vector<std::string> SeedInputs() {
    const char* const snippets[] = {
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs20 a\\b b\\par\\cf1 c\\tab d}",
        "{\\rtf1{\\*\\pn\\pnlvlblt{\\pntxtb x}}\\fi-360\\li360 a\\par b\\par}",
        "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row\\pard c}",
        "{\\rtf1\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\cellx3000\\intbl a\\cell\\cell b\\cell\\row"
        "\\trowd\\trleft500\\clvmgf\\cellx1500\\cellx3000\\intbl c\\cell d\\cell\\row"
        "\\trowd\\lastrow\\clvmrg\\cellx1500\\cellx2500\\intbl\\cell e\\cell\\row\\intbl f\\cell}",
        "{\\rtf1\\trowd\\cellx3000\\intbl o\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd\\cellx1500\\nestrow}"
        "\\itap3 m\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}\\itap1 p\\cell\\row}",
        "{\\rtf1 a{\\footnote\\pard\\chftn b}c}",
        "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x.htm\" \\\\l \"y\"}{\\fldrslt link}}}",
        "{\\rtf1 {\\field{\\*\\fldinst SEQ Figure \\\\* ROMAN}{\\fldrslt I}}}",
        "{\\rtf1 {\\pict\\wbitmap0\\picw2\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 c0004000}}",
        "{\\rtf1 \\uc1\\u1084?\\'e4{\\v hidden}\\page x\\line y}",
        // Notes in table cells whose texts say \intbl, and notes whose texts end with \par.
        "{\\rtf1\\trowd\\cellx2000\\cellx4000\\intbl a{\\chftn}{\\footnote\\pard\\intbl\\chftn n\\par}\\cell b\\cell\\row after}",
        "{\\rtf1 a{\\chftn}{\\footnote\\chftn x\\par}b{\\chftn}{\\footnote\\ftnalt\\chftn y\\par\\pard z\\par}c\\par}",
        // SYMBOL fields with hexadecimal and bad codes.
        "{\\rtf1 {\\field{\\*\\fldinst SYMBOL 0x61 \\\\f \"Symbol\"}{\\fldrslt a}}{\\field{\\*\\fldinst SYMBOL 0xZZ}{\\fldrslt k}}}",
        // Macintosh files and font code pages.
        "{\\rtf1\\mac{\\fonttbl{\\f0 Times;}{\\f1\\cpg1253 G;}}\\f0 Cr\\'8fme \\'b0\\f1 \\'e1}",
        // Old-style lists of two types at one level; an outline level without a number.
        "{\\rtf1{\\*\\pn\\pnlvlbody\\pnucrm{\\pntxta .}}a\\par\\pard{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta )}}b\\par}",
        "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc255{\\leveltext\\'00;}{\\levelnumbers;}}"
        "\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}\\ls1 h\\par}",
        // Paragraphs at list levels their lists do not define (a simple list at \\ilvl1, two levels at
        // \\ilvl2 and \\ilvl8), a level beyond nine, and a list without levels.
        "{\\rtf1{\\*\\listtable{\\list\\listsimple1{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}\\li360}\\listid1}"
        "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f0}\\listid2}"
        "{\\list\\listid3}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}{\\listoverride\\listid2"
        "\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat4}\\ls2}{\\listoverride\\listid3\\ls3}}"
        "\\pard\\ls1 a\\par\\pard\\ls1\\ilvl1 b\\par\\pard\\ls2\\ilvl2\\fi-360\\li1080 c\\par\\pard\\ls2\\ilvl8 d\\par"
        "\\pard\\ls2\\ilvl12 e\\par\\pard\\ls3\\ilvl1 f\\par}",
        // A note whose text starts a table row, and a list paragraph inside a note inside a cell.
        "{\\rtf1\\trowd\\cellx2000\\intbl x{\\footnote\\pard\\intbl\\chftn\\ls1\\ilvl3 n\\cell\\row}\\cell\\row"
        "{\\footnote\\trowd\\cellx900\\intbl m\\cell\\row}z}",
        // Word 6 numbering without a font table and with an empty one.
        "{\\rtf1{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}{\\*\\pnseclvl2\\pnlcltr\\pnstart1{\\pntxta )}}"
        "\\pard{\\*\\pn\\pnlvl1\\pnucrm\\pnf3{\\pntxta .}}a\\par\\pard{\\*\\pn\\pnlvl2\\pnlcltr{\\pntxta )}}b\\par}",
        "{\\rtf1{\\fonttbl}\\pard{\\pntext I.\\tab}{\\*\\pn\\pnlvlbody\\pnucrm\\pnstart1{\\pntxta .}}a\\par}",
        // Cells and note texts whose last paragraph or line mark is followed by nothing.
        "{\\rtf1\\trowd\\cellx1000\\cellx2000\\cellx3000\\intbl a\\par \\cell\\intbl b\\line \\cell\\intbl\\par\\cell\\row"
        " x{\\footnote\\chftn n\\par }y{\\footnote\\chftn m\\line }z{\\footnote\\chftn\\par\\par}\\par}",
        // A restarting list override used in a note text, and a second list after it.
        "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid1}"
        "{\\list{\\listlevel\\levelnfc4{\\leveltext\\'02\\'00);}{\\levelnumbers\\'01;}}\\listid2}}"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid1"
        "\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat5}\\ls2}{\\listoverride\\listid2\\ls3}}"
        "x{\\footnote\\chftn\\pard\\ls2 n\\par\\pard\\ls1 o}\\par\\pard\\ls3 y\\par}",
        // Nested rows as the writer writes them (cells, then the row's definition with \\lastrow), two
        // nested tables one after the other, and a row whose cells are all merged from above.
        "{\\rtf1{\\trowd\\cellx4000\\pard\\intbl{{\\pard\\intbl {\\pard\\intbl\\itap2{{\\pard\\itap2 a\\nestcell}{b\\nestcell}}"
        "{\\*\\nesttableprops\\trowd\\itap2\\lastrow\\ravedovetbw0\\cellx1000\\cellx2000\\pard\\intbl\\itap2\\nestrow}}"
        "{\\pard\\intbl\\itap2{{\\pard\\itap2 c\\nestcell}}{\\*\\nesttableprops\\trowd\\itap2\\lastrow\\cellx900"
        "\\pard\\intbl\\itap2\\nestrow}}\\pard\\intbl d\\cell}}\\pard\\intbl\\row}}",
        "{\\rtf1\\trowd\\clvmgf\\cellx1000\\clvmgf\\cellx2000\\intbl a\\cell b\\cell\\row\\trowd\\clvmrg\\cellx1000\\clvmrg"
        "\\cellx2000\\intbl\\cell\\cell\\row\\trowd\\lastrow\\cellx1000\\cellx2000\\intbl c\\cell d\\cell\\row}",
        // Page breaks between two tables and before a table, horizontal lines as bordered paragraphs.
        "{\\rtf1{\\trowd\\lastrow\\cellx1000\\pard\\intbl{{a\\cell}}\\pard\\intbl\\row}\r\n\\page \\par "
        "{\\trowd\\lastrow\\cellx1000\\pard\\intbl{{b\\cell}}\\pard\\intbl\\row}\\pard\\plain\\fs6\\brdrb\\brdrs\\brdrw15"
        "\\brdrcf0\r\n\\par \\page \\pard x\\par}",
        // Rows starting a new page (\\pagebb in the first paragraph, of a covered position, of a nested row, at
        // a level no table has), a cell written in pieces (\\clmgf, \\clmrg), rows kept together and fitting
        // their contents, outset and inset borders, negative spacing at the edges, a paragraph begun after a
        // nested table at a cell's end.
        "{\\rtf1{\\trowd\\trkeep\\trautofit1\\trspdt-30\\trspdft3\\trspdb-30\\trspdfb3\\trbrdrl\\brdroutset\\brdrw30"
        "\\clmgf\\clbrdrr\\brdrinset\\brdrw15\\cellx1000\\clmrg\\cellx2000\\cellx3000\\pard\\intbl{{\\pard\\intbl\\pagebb a"
        "\\cell}{\\cell}{\\pard\\intbl {\\pard\\intbl\\itap2{{\\pard\\itap2\\pagebb n\\nestcell}}{\\*\\nesttableprops\\trowd"
        "\\itap2\\lastrow\\cellx900\\pard\\intbl\\itap2\\nestrow}}\\pard\\intbl\\cell}}\\pard\\intbl\\row}{\\trowd\\lastrow"
        "\\clvmrg\\cellx2000\\cellx3000\\pard\\intbl{{\\pard\\intbl\\pagebb\\cell}{b\\cell}}\\pard\\intbl\\row}"
        "\\pard\\itap64\\pagebb x\\par\\pard\\intbl\\itap0\\pagebb y\\par}",
        // Fonts of code page 866 and Mac Cyrillic; cut short inside a paragraph.
        "{\\rtf1{\\fonttbl{\\f0\\fcharset255\\cpg866 A;}{\\f1\\fcharset89 B;}{\\f2\\cpg10007 C;}}\\f0 \\'8f\\f1 \\'8f\\'a2"
        "\\f2 \\'8c\\par cut {\\b short",
    };
    std::vector<std::string> seeds;
    for (const char* s : snippets)
        for (char option : {'\0', '\x13', '\x96'}) seeds.push_back(std::string(1, option) + s);
    return seeds;
}

} // namespace brimlow::fuzz
