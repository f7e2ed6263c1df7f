// Printing through Qt: PDF output checked by poppler's pdfinfo and pdftotext, the preview control, and a
// control as a print source.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/core/Stream.h"
#include "platform/gui/HeadlessDialogs.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/controls/qt/print/RVPrintDialog.h"
#include "richtext/controls/qt/print/RVPrintPreview.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVMarkerFont.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/BuildPaths.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/MixedDocumentFixture.h"
#include "testing/NoteFixture.h"
#include "testing/OutsideTools.h"
#include "testing/RecipeFixture.h"
#include "testing/RecordingPrintDevice.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace print_qt_test {

using testing::TRecordedCall;

// Passed to FormatPages throughout these tests, so pictures, components and bullets are part of
// the pages whose counts and texts are checked.
constexpr TRVDisplayOptions kAll{TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents,
                                 TRVDisplayOption::rvdoBullets};

// Turns each run of white space into one space, and drops it at both ends. The class \s also
// matches line breaks and the form feeds pdftotext puts between pages, so expected texts needn't
// know where lines and pages end. The string is taken by value because replace changes it in
// place.
QString Collapsed(QString s) { return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed(); }

// A recipe in an editor: the title, three numbered ingredients, a table of weights with a heading row,
// then 150 numbered steps.
class PrintQt : public ::testing::Test {
public:
    // Leaves the style sheet with list 0, whose level 0 numbers its paragraphs; FillRecipe refers
    // to both by index, so the list has to exist before it runs.
    PrintQt() {
        RegisterRVItemTypes(); // printing copies the document through RVF, which makes tables once registered
        testing::SetUpRecipeStyles(style);
        TRVListInfo& list = style.ListStyles().Add();
        TRVListLevel& level = list.Levels().Add();
        level.SetListType(TRVListType::rvlstDecimal);
        // The placeholder stands for the level's own number and the dot is literal, so the second
        // ingredient shows "2.".
        level.SetFormatString(u"%0:s.");
        level.SetLeftIndent(24);
        editor.SetStyle(&style);
        editor.resize(500, 400);
    }
    // Adds the title as item 0, the ingredients as items 1 to 3, the table as item 4 and the steps
    // after it. The selection below relies on these indexes, and ExpectedText repeats the same
    // words, so the two must be changed together.
    void FillRecipe() {
        editor.AddNL(u"Борщ", 1, 1);
        for (const char16_t* s : {u"свёкла", u"капуста", u"картофель"}) editor.AddNL(s, 0, 0);
        auto table = std::make_unique<TRVTableItemInfo>(3, 2, &editor.RVData());
        // Row by row, two to a row: row 1, column 1 takes index 1 * 2 + 1 = 3, which is "300".
        const char16_t* cells[] = {u"Продукт", u"Граммы", u"свёкла", u"300", u"капуста", u"200"};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c) {
                // Emptied first, so that the added text is the cell's whole content and no blank
                // paragraph stands before it.
                table->GetCells(r, c)->Clear();
                table->GetCells(r, c)->AddNL(cells[r * 2 + c], 0, 0);
            }
        table->SetHeadingRowCount(1);
        editor.RVData().AddItemR({}, std::move(table));
        for (int k = 1; k <= 150; ++k) {
            const std::string n = std::to_string(k);
            // The step's number is plain text and not a list marker. Converting its digits one
            // char at a time to String works because they are ASCII.
            editor.AddNL(u"Шаг " + String(n.begin(), n.end()) + u": варить суп.", 0, 0);
        }
        editor.Format();
        // Selects the three ingredients whole: offset 1 is before the first letter, and 10 is
        // behind the last of the 9 letters of item 3. The list is applied last because it puts
        // marker items before the texts, which shifts the indexes used here.
        editor.SetSelectionBounds(1, 1, 3, 10);
        editor.ApplyListStyle(0, 0, 1, false);
    }
    // The text a reader should find in the PDF, written from what FillRecipe puts in.
    static QString ExpectedText() {
        // The words in reading order, with the list's numbers as printed and the table read row by
        // row. The single spaces match what Collapsed leaves.
        QString s = QStringLiteral("Борщ 1. свёкла 2. капуста 3. картофель Продукт Граммы свёкла 300 капуста 200");
        for (int k = 1; k <= 150; ++k) s += QStringLiteral(" Шаг %1: варить суп.").arg(k);
        return s;
    }

    // Declared before the editor, so it is destroyed after it: the editor works with this style by
    // pointer for its whole life.
    TRVStyle style;
    ZIdodUvezEdit editor;
};

// Lays the recipe out, prints it to a PDF and has poppler read the file back, so page count,
// paper, title and text are judged by a program that shares no code with the printing side.
TEST_F(PrintQt, PdfHasThePagesPaperTitleAndTextInOrder) {
    FillRecipe();
    testing::TempDir dir;
    const QString pdf = QString::fromStdString(dir.Path() + "/recipe.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The same measurer serves the device and the layout, so line widths are worked out the same
    // way in both.
    TRVQtPrintDevice device(printer, TRVQtTextMeasurer::Shared());
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    print.AssignSource(&editor);
    // FormatPages has to come before Print: it makes the pages, and its result is their number.
    ASSERT_EQ(print.FormatPages(kAll), 3);
    ASSERT_TRUE(print.Print(u"Рецепт", 1, false));

    const auto info = testing::RunOutsideTool(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.has_value()) << "pdfinfo (poppler-utils) must read the file";
    const QString text = QString::fromUtf8(*info);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << text.toStdString();
    // A4 in points is 210 / 25.4 * 72 = 595.3 by 297 / 25.4 * 72 = 841.9. The pattern takes 841 or
    // 842, so rounding in either direction passes.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Title:\\s+Рецепт\\n")))) << text.toStdString();

    // -layout keeps each printed line together (the list numbers stand apart from their text).
    const auto words = testing::RunOutsideTool(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(words.has_value());
    // One comparison of the whole text finds a lost, doubled or misplaced line, also one at a page
    // boundary.
    EXPECT_EQ(Collapsed(QString::fromUtf8(*words)).toStdString(), ExpectedText().toStdString());

    // Pages 2 and 3 only.
    ASSERT_TRUE(print.PrintPages(2, 3, u"Рецепт", 1, false));
    // The second job went to the same file name without a new FormatPages, so the count read here
    // is that of the new file: pages 2 to 3 make 2, where the first job had 3.
    const auto info2 = testing::RunOutsideTool(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info2.has_value());
    EXPECT_TRUE(QString::fromUtf8(*info2).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
}

// Formatting needs no output file and succeeds, so the bad path shows up in the result of Print. A
// caller has to check that result to learn that nothing was written.
TEST_F(PrintQt, AJobThatCannotWriteAnswersFalse) {
    FillRecipe();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/for/sure/out.pdf"));
    TRVQtPrintDevice device(printer, TRVQtTextMeasurer::Shared());
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    print.AssignSource(&editor);
    ASSERT_GT(print.FormatPages(kAll), 0);
    EXPECT_FALSE(print.Print(u"Рецепт", 1, false));
}

// RVSelectPrinter is tried with two choices it must refuse before one it accepts, on the same
// printer, so a refusal that left something behind would show in the file name.
TEST(Printers, ThePdfPrinterIsListedLastAndWritesToTheChosenFile) {
    const QStringList names = RVPrinterNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), QStringLiteral("PDF"));
    EXPECT_EQ(names.count(QStringLiteral("PDF")), 1);
    QPrinter printer(QPrinter::HighResolution);
    EXPECT_FALSE(RVSelectPrinter(printer, QStringLiteral("PDF"))) << "PDF needs a file";
    EXPECT_FALSE(RVSelectPrinter(printer, QStringLiteral("no such printer here")));
    EXPECT_TRUE(printer.outputFileName().isEmpty()) << "a refused choice changes nothing";
    ASSERT_TRUE(RVSelectPrinter(printer, QStringLiteral("PDF"), QStringLiteral("/tmp/рецепт.pdf")));
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), QStringLiteral("/tmp/рецепт.pdf"));
    EXPECT_EQ(RVSelectedPrinterName(printer), QStringLiteral("PDF"));
}

// Builds one document with each kind of content, saves it as RVF and prints it with the tool in a
// process of its own. What reaches the PDF therefore went through the file, not through objects
// shared with the test.
TEST(PrintTool, PrintsADocumentWithLinksNotesATableAListAndAPictureToPdf) {
    // Text style 1 is a link; list 0 is a bullet list. The file keeps its styles.
    TRVStyle style;
    // Style 0 is there from the start, so AddTextStyle returns 1, the index the links below use.
    TFontInfo& link = style.TextStyles().Items(style.AddTextStyle());
    link.SetJump(true);
    link.SetColor(clBlue);
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstBullet);
    level.SetFormatString(u"\u2022");
    level.SetLeftIndent(24);
    TRVRootData doc(&style);
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.AddNL(u"Щи из ", 0, 0);
    // Paragraph number -1 continues the current paragraph, which puts the link on the line of the
    // text before it.
    doc.AddNLTag(u"свежей капусты", 1, -1, TRVTag::FromString(u"http://example.com/shchi"));
    auto note = std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false);
    // The note's text goes into the note's own document and not into doc, which is why it comes
    // out at the foot of the page and not after the mark.
    note->Document().AddNL(u"Смотри ", 0, 0);
    note->Document().AddNLTag(u"борщ", 1, -1, TRVTag::FromString(u"recipe:7"));
    // Keeps the mark in the running paragraph; the expected text has "капусты1" with nothing
    // between word and number.
    note->ParaNo = -1;
    doc.AddItem(u"", std::move(note));
    for (const char16_t* item : {u"капуста", u"морковь"}) {
        doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false));
        // Takes the index of the marker just added, so it has to follow AddItemR directly, while
        // the marker is still the last item. The text then joins the marker's paragraph by its -1.
        doc.AddMarkerInList(doc.ItemCount() - 1);
        doc.AddNL(item, 0, -1);
    }
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &doc);
    table->GetCells(0, 0)->Clear();
    table->GetCells(0, 0)->AddNLTag(u"Борщ", 1, 0, TRVTag::FromString(u"recipe:12"));
    table->GetCells(0, 1)->Clear();
    table->GetCells(0, 1)->AddNL(u"300 г", 0, 0);
    doc.AddItemR({}, std::move(table));
    auto picture = std::make_unique<TPngImage>();
    const QByteArray png = testing::MakePng(1);
    picture->LoadFromBytes(std::string_view(png.constData(), static_cast<size_t>(png.size())));
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, std::move(picture), TRVVAlign::rvvaBaseline));
    doc.AddNL(u"Подавать горячими.", 0, 0);

    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/щи.rvf", pdf = dir.Path() + "/щи.pdf";
    // The tool knows nothing but the file: the picture's bytes have to be inside it, and the link
    // and list styles have to travel with the text that refers to them.
    doc.SetRVFOptions({TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles});
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    const QString tool = QString::fromStdString(testing::HelperProgram("RVF_TOOL"));
    const auto printed = testing::RunOutsideTool(
        tool, {QStringLiteral("print"), QString::fromStdString(rvf), QString::fromStdString(pdf),
               QStringLiteral("--page-width-mm"), QStringLiteral("148"), QStringLiteral("--page-height-mm"), QStringLiteral("210")});
    ASSERT_TRUE(printed.has_value()) << "rvf-tool print failed";
    // The tool writes the number of pages to its standard output.
    EXPECT_EQ(printed->trimmed(), QByteArray("1")) << "one page";
    const auto info = testing::RunOutsideTool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.has_value());
    // In points, 148 / 25.4 * 72 = 419.5 and 210 / 25.4 * 72 = 595.3; the pattern allows the width
    // to be cut to 419 or rounded to 420.
    EXPECT_TRUE(QString::fromUtf8(*info).contains(QRegularExpression(QStringLiteral("Page size:\\s+4(19|20)(\\.\\d+)? x 595(\\.\\d+)? pts"))))
        << info->toStdString() << "A5: 148 x 210 mm";
    const auto text = testing::RunOutsideTool(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_TRUE(text.has_value());
    // The body with the note's number, the list with its bullets, the table, then the note's text at the
    // foot (it holds no number of its own here).
    EXPECT_EQ(Collapsed(QString::fromUtf8(*text)).toStdString(),
              "Щи из свежей капусты1 • капуста • морковь Борщ 300 г Подавать горячими. Смотри борщ");

    // The picture, at its own 205 x 150 pixels, 96 to the inch.
    const auto images = testing::RunOutsideTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QString::fromStdString(pdf)});
    ASSERT_TRUE(images.has_value());
    // Reads one row of the list: page 1, image 0, type, width and height in pixels, and further on
    // the resolution in both directions. At 96 to the inch, 205 pixels take 205 / 96 = 2.14 inches
    // on paper, so a picture scaled to fit something else would show another resolution.
    EXPECT_TRUE(QString::fromUtf8(*images).contains(QRegularExpression(QStringLiteral("\\n\\s+1\\s+0\\s+image\\s+205\\s+150\\s.*\\s96\\s+96\\s"))))
        << images->toStdString();

    // Errors: a file that is no RVF, and bad page sizes.
    const QString junk = QString::fromStdString(dir.Path() + "/junk.rvf");
    QFile junkFile(junk);
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write("-8 1 3 1\r\n5 9999 0 0 0 0\r\n");
    junkFile.close();
    // An empty result stands for a run that failed, so the tool has to report the unreadable input
    // and not print an empty page.
    EXPECT_FALSE(testing::RunOutsideTool(tool, {QStringLiteral("print"), junk, QString::fromStdString(pdf)}).has_value());
    // The document is the one that printed well above and the height is valid, so the negative
    // width is what the tool refuses.
    EXPECT_FALSE(testing::RunOutsideTool(tool, {QStringLiteral("print"), QString::fromStdString(rvf), QString::fromStdString(pdf),
                                                QStringLiteral("--page-width-mm"), QStringLiteral("-5"),
                                                QStringLiteral("--page-height-mm"), QStringLiteral("210")})
                     .has_value());
}

// Footnotes of table cells and of a nested table's cell print with the others: their marks numbered in
// document order, and every note text at the page's foot (each opening with its own mark).
TEST(PrintTool, FootnotesInCellsAndNestedCellsPrintTheirMarksAndTexts) {
    RegisterRVItemTypes();
    TRVStyle style;
    TRVRootData doc(&style);
    // Writes a paragraph with a note at its end into the body or into a cell alike. The text after
    // the mark is optional: an empty string adds no item, otherwise -1 keeps it on the mark's
    // line.
    auto addNote = [](TCustomRVData& where, const char16_t* before, const char16_t* text, const char16_t* after) {
        where.AddNL(before, 0, 0);
        testing::AddNote(where, text, false, 0);
        if (*after) where.AddNL(after, 0, -1);
    };
    addNote(doc, u"Body A", u" Note one.", u".");
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &doc);
    table->GetCells(0, 0)->Clear();
    addNote(*table->GetCells(0, 0), u"In a cell", u" Note from a cell.", u"");
    // The nested table is made with the cell that will hold it as its parent, filled, and then
    // moved into that cell. The cell is emptied just before the move, so the nested table is its
    // whole content.
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, table->GetCells(0, 1));
    nested->GetCells(0, 0)->Clear();
    addNote(*nested->GetCells(0, 0), u"Deep", u" Note from a nested cell.", u"");
    table->GetCells(0, 1)->Clear();
    table->GetCells(0, 1)->AddItemR({}, std::move(nested));
    doc.AddItemR({}, std::move(table));
    // Added after the table, so this is the fourth note in document order although its text says
    // three: the two notes in the cells take numbers 2 and 3.
    addNote(doc, u"Body B", u" Note three.", u".");

    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/notes.rvf", pdf = dir.Path() + "/notes.pdf";
    doc.SetRVFOptions({TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles});
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    const auto printed = testing::RunOutsideTool(QString::fromStdString(testing::HelperProgram("RVF_TOOL")),
                                                 {QStringLiteral("print"), QString::fromStdString(rvf), QString::fromStdString(pdf)});
    ASSERT_TRUE(printed.has_value()) << "rvf-tool print failed";
    const auto text = testing::RunOutsideTool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_TRUE(text.has_value());
    // In the body each mark follows its word directly, as in "cell2". At the foot the space that
    // opens each note's text separates it from the mark, as in "2 Note from a cell.".
    EXPECT_EQ(Collapsed(QString::fromUtf8(*text)).toStdString(),
              "Body A1. In a cell2 Deep3 Body B4. 1 Note one. 2 Note from a cell. 3 Note from a nested cell. 4 Note three.");
}

// rvf-tool print --save-page writes the page with the style sheet: read alone, its list markers keep
// their list and show the numbers the printed page shows.
TEST(PrintTool, ASavedPageReadsAloneWithItsListsAndNumbers) {
    RegisterRVItemTypes();
    TRVStyle style;
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstDecimal);
    level.SetFormatString(u"%0:s.");
    level.SetLeftIndent(24);
    TRVRootData doc(&style);
    // Forty one-line paragraphs are more than one page of 100 x 80 mm holds, so the list runs on
    // to page 2.
    for (int k = 1; k <= 40; ++k) {
        doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false));
        doc.AddMarkerInList(doc.ItemCount() - 1);
        const std::string item = "Item " + std::to_string(k);
        doc.AddNL(String(item.begin(), item.end()), 0, -1);
    }
    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/list.rvf", pdf = dir.Path() + "/list.pdf", page = dir.Path() + "/page2.rvf";
    doc.SetRVFOptions({TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles});
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    const QString tool = QString::fromStdString(testing::HelperProgram("RVF_TOOL"));
    // Both runs of the tool get the same paper. With another size the pages would break elsewhere,
    // and page 2 of the PDF would not be the saved page 2.
    const QStringList paper = {QStringLiteral("--page-width-mm"), QStringLiteral("100"), QStringLiteral("--page-height-mm"),
                               QStringLiteral("80")};
    ASSERT_TRUE(testing::RunOutsideTool(tool, QStringList{QStringLiteral("print"), QString::fromStdString(rvf),
                                                          QString::fromStdString(pdf)} + paper)
                    .has_value());
    ASSERT_TRUE(testing::RunOutsideTool(tool, QStringList{QStringLiteral("print"), QString::fromStdString(rvf),
                                                          QString::fromStdString(page), QStringLiteral("--save-page"),
                                                          QStringLiteral("2")} + paper)
                    .has_value());
    // The numbers page 2 shows, as poppler reads them.
    const auto text = testing::RunOutsideTool(QStringLiteral("pdftotext"),
                                              {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                               QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_TRUE(text.has_value());
    std::vector<String> printedNumbers;
    // Captures the number with its dot where it stands before "Item": the line "12. Item 12" gives
    // "12.". The second number on the line is part of the text and is not taken.
    auto lines = QRegularExpression(QStringLiteral("(\\d+\\.)\\s+Item")).globalMatch(QString::fromUtf8(*text));
    while (lines.hasNext()) printedNumbers.push_back(lines.next().captured(1).toStdU16String());
    // Guards the comparison at the end, which two empty lists would pass.
    ASSERT_GE(printedNumbers.size(), 2u);
    ASSERT_NE(printedNumbers[0], u"1.") << "page 2 goes on with the list";

    // A new style sheet without the list made above, so the list and its format have to come from
    // the page file.
    TRVStyle alone;
    TRVRootData pageDoc(&alone);
    TMemoryStream bytes;
    bytes.LoadFromFile(Utf8ToUtf16(page));
    // Reading starts at the current position, so the stream is set to its first byte whatever
    // loading the file left.
    bytes.SetPosition(0);
    TColor color = clNone;
    ASSERT_TRUE(pageDoc.LoadRVFFromStream(bytes, color, nullptr, nullptr));
    std::vector<String> readNumbers;
    for (int i = 0; i < pageDoc.ItemCount(); ++i)
        if (const auto* marker = dynamic_cast<const TRVMarkerItemInfo*>(pageDoc.GetItem(i))) {
            // Index 0 is the one list of the original sheet; the marker has to keep pointing at it
            // after the page has been cut out and read alone.
            EXPECT_EQ(marker->ListNo, 0);
            // DisplayString is the marker as shown, number and dot, so it can be compared directly
            // with what poppler read.
            readNumbers.push_back(marker->DisplayString);
        }
    // A page that began its count anew would open with "1.", which the printed page was just shown
    // not to do.
    EXPECT_EQ(readNumbers, printedNumbers);
}

// Bullets of list levels in the Symbol and Wingdings fonts print as the characters the view shows where
// the system has no such font (or answers it with another one): Symbol's 0xB7 a bullet, Wingdings' 0xA7
// a small black square.
TEST(PrintTool, SymbolAndWingdingsBulletsPrintAsTheirCharacters) {
    // QFontInfo gives the family the system really uses, while QFont would repeat the name asked
    // for. Where either font is installed the test is skipped, since the substitution it checks is
    // for systems without them.
    for (const char* font : {"Symbol", "Wingdings"})
        if (QFontInfo(QFont(QString::fromLatin1(font))).family().compare(QString::fromLatin1(font), Qt::CaseInsensitive) == 0)
            GTEST_SKIP() << font << " is installed here";
    TRVStyle style;
    TRVRootData doc(&style);
    // The font's name also serves as the paragraph's text, so each bullet in the result can be
    // told by the word after it.
    const std::pair<const char16_t*, const char16_t*> levels[] = {{u"Symbol", u"\u00B7"}, {u"Wingdings", u"\u00A7"}};
    for (const auto& [fontName, code] : levels) {
        TRVListLevel& level = style.ListStyles().Add().Levels().Add();
        level.SetListType(TRVListType::rvlstBullet);
        level.SetFormatString(code);
        TRVMarkerFont font;
        font.SetName(fontName);
        level.SetFont(&font);
        level.SetLeftIndent(24);
        // Each pass adds a list of its own, so the newest one has index Count() - 1: 0 for Symbol,
        // 1 for Wingdings.
        doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, style.ListStyles().Count() - 1, 0, 1, false));
        doc.AddMarkerInList(doc.ItemCount() - 1);
        doc.AddNL(fontName, 0, -1);
    }
    testing::TempDir dir;
    const std::string rvf = dir.Path() + "/bullets.rvf", pdf = dir.Path() + "/bullets.pdf";
    doc.SetRVFOptions({TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles});
    ASSERT_TRUE(doc.SaveRVF(Utf8ToUtf16(rvf), false, clNone, nullptr, nullptr));
    ASSERT_TRUE(testing::RunOutsideTool(QString::fromStdString(testing::HelperProgram("RVF_TOOL")),
                                        {QStringLiteral("print"), QString::fromStdString(rvf), QString::fromStdString(pdf)})
                    .has_value());
    const auto text = testing::RunOutsideTool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_TRUE(text.has_value());
    // Each code is read through its own font: U+00B7 in Symbol comes out as U+2022 and U+00A7 in
    // Wingdings as U+25AA. Printed as plain characters they would be a middle dot and a section
    // sign.
    EXPECT_EQ(Collapsed(QString::fromUtf8(*text)).toStdString(), "\u2022 Symbol \u25AA Wingdings");
}

TEST(PrintDialog, OkFillsTheRequestAndPointsThePrinterAtTheChosenPdfFile) {
    THeadlessDialogs dialogs;
    // While this is in scope, message boxes go to the headless provider, which records them in
    // Messages, so the error below needs nobody to close it.
    ScopedDialogProvider scope(dialogs);
    QPrinter printer(QPrinter::HighResolution);
    TRVPrintRequest initial;
    // The number of pages there are; it becomes the upper limit of the page fields.
    initial.MaxPage = 4;
    initial.ToPage = 4;
    TRVPrintDialog dialog(printer, initial, nullptr);
    // The dialog counts as shown, so isVisible and mouse clicks work, but no window appears on the
    // screen.
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.show();
    EXPECT_TRUE(dialog.AllPages->isChecked());
    EXPECT_EQ(dialog.ToPage->maximum(), 4);
    dialog.Printer->setCurrentText(QStringLiteral("PDF"));
    EXPECT_TRUE(dialog.FileName->isEnabled());

    // PDF without a file: refused, the dialog stays and the printer is unchanged.
    dialog.FileName->clear();
    // The dialog is still open after this, and the same object is then corrected and accepted, as
    // a user would do it.
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtError);

    // A range typed back to front is read in order; a file without extension gets ".pdf".
    dialog.FileName->setText(QStringLiteral("/tmp/рецепт"));
    dialog.FromPage->setValue(3);
    // With 3 in the first field and 2 in the second, the request comes out as pages 2 to 3: the
    // ends are put in order, not refused.
    dialog.ToPage->setValue(2);
    EXPECT_TRUE(dialog.PageRange->isChecked()) << "typing a page number chooses the range";
    dialog.Copies->setValue(2);
    dialog.Collate->setChecked(true);
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Read after the dialog was accepted; the printer itself has been set by then too, which the
    // last two checks show.
    const TRVPrintRequest r = dialog.Request();
    EXPECT_FALSE(r.AllPages);
    EXPECT_EQ((std::vector<int>{r.FromPage, r.ToPage, r.Copies}), (std::vector<int>{2, 3, 2}));
    EXPECT_TRUE(r.Collate);
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), QStringLiteral("/tmp/рецепт.pdf"));
}

TEST_F(PrintQt, TheControlDropsPagesOnEditsAndWhenItGoes) {
    testing::TRecordingPrintDevice device;
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    // Held by pointer, so that the test can destroy the control while the print object still
    // lives.
    auto source = std::make_unique<ZIdodUvezEdit>();
    source->SetStyle(&style);
    source->AddNL(u"соль", 0, 0);
    for (int k = 0; k < 100; ++k) source->AddNL(u"строка", 0, 0);
    source->Format();
    print.AssignSource(source.get());
    ASSERT_GE(print.FormatPages(kAll), 2);
    EXPECT_FALSE(source->RVData().SoftPageBreaks.empty()) << "the view keeps where pages began";
    // An edit makes the laid-out pages out of date. The count falls to 0 at once, and the caller
    // has to run FormatPages again before printing.
    ASSERT_TRUE(source->InsertText(u"и перец"));
    EXPECT_EQ(print.PagesCount(), 0) << "an edit drops the pages";
    EXPECT_TRUE(source->RVData().SoftPageBreaks.empty()) << "and the soft page breaks";
    source->Clear();
    source->AddNL(u"соль", 0, 0);
    source->Format();
    ASSERT_EQ(print.FormatPages(kAll), 1);
    source->Clear();
    EXPECT_EQ(print.PagesCount(), 0) << "clearing drops the pages";
    // An empty document still makes one page, not none. This also gives the print object a page to
    // lose when the control goes.
    ASSERT_EQ(print.FormatPages(kAll), 1);
    source.reset();
    // The control's end detaches it from the print object, which then holds no pointer to a
    // destroyed source; formatting without a source answers 0.
    EXPECT_EQ(print.Source(), nullptr);
    EXPECT_EQ(print.PagesCount(), 0);
    EXPECT_EQ(print.FormatPages(kAll), 0);
}

// Prints page 2 to a recording device and paints the same page in the preview on a recording
// canvas, then compares the two lists call by call. The preview has to draw what the printer gets,
// moved and scaled, and nothing else.
TEST(PrintPreview, ShowsTheDevicesPageScaledClampsPagesAndZooms) {
    TRVStyle style;
    style.TextStyles().Items(0).SetSize(10);
    TRVRootData doc(&style);
    for (int k = 1; k <= 120; ++k) doc.AddNL(u"строка", 0, 0);
    // The least a print source needs: the document and its background colour. It shows that
    // TRVPrint works with the interface and needs no control.
    struct TSource : IRVPrintSource {
        TRVRootData* Doc;
        TCustomRVFormattedData& PrintData() override { return *Doc; }
        TColor PrintColor() const override { return clWhite; }
    } source;
    source.Doc = &doc;
    testing::TFakeTextMeasurer measurer;
    testing::TRecordingPrintDevice device;
    TRVPrint print(measurer, device);
    print.AssignSource(&source);
    ASSERT_EQ(print.FormatPages(kAll), 3);
    ASSERT_TRUE(print.PrintPages(2, 2, u"t", 1, true));
    // The job held just page 2, so that page is the first of the job's pages, at index 0.
    const auto& printed = device.Jobs.at(0).Pages.at(0)->Calls;

    TRVPrintPreview preview;
    preview.resize(600, 500);
    preview.show();
    preview.SetRVPrint(&print);
    EXPECT_EQ(preview.PageNo(), 1);
    // Page 9 of 3 is cut to the last page. The next call goes back to page 2, the one that was
    // recorded from the device.
    preview.SetPageNo(9);
    EXPECT_EQ(preview.PageNo(), 3);
    preview.SetPageNo(2);
    testing::TRecordingCanvas shown;
    preview.PaintPageOn(shown);
    // A page point p lands at origin + p * scale. With a scale of 0.4 and an origin of 150, for
    // example, a printed x of 100 has to be drawn at 190.
    const double s = preview.Scale();
    const QPointF o = preview.PageOrigin();
    ASSERT_LT(s, 1) << "the whole page fits the window";
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(shown.Calls.size(), printed.size());
    for (size_t i = 0; i < printed.size(); ++i) {
        const TRecordedCall &a = shown.Calls[i], &b = printed[i];
        ASSERT_EQ(a.What, b.What) << i;
        EXPECT_EQ(a.Text, b.Text) << i;
        // Which fields are compared depends on the call: text and lines have points, other calls a
        // rectangle, and RestoreClip no position at all. Font sizes are scaled but not moved, so
        // the origin plays no part in them.
        if (a.What == TRecordedCall::TextOut || a.What == TRecordedCall::Line) {
            EXPECT_NEAR(a.X1, o.x() + b.X1 * s, 1e-9) << i;
            EXPECT_NEAR(a.Y1, o.y() + b.Y1 * s, 1e-9) << i;
            if (a.What == TRecordedCall::Line) {
                EXPECT_NEAR(a.Y2, o.y() + b.Y2 * s, 1e-9) << i;
            } else {
                EXPECT_NEAR(a.Font.Size, b.Font.Size * s, 1e-9) << i;
            }
        } else if (a.What != TRecordedCall::RestoreClip) {
            EXPECT_NEAR(a.Rect.Left, o.x() + b.Rect.Left * s, 1e-9) << i;
            EXPECT_NEAR(a.Rect.Bottom, o.y() + b.Rect.Bottom * s, 1e-9) << i;
        }
    }

    // A click toggles the whole page and 100 %; Ctrl+wheel zooms by the wheel step.
    QTest::mouseClick(preview.viewport(), Qt::LeftButton);
    EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::rvzmCustom);
    EXPECT_EQ(preview.ZoomPercent(), 100);
    // A wheel notch is 120, so 240 is two notches away from the user; with Ctrl held this one
    // event takes the zoom from 100 to 110.
    QWheelEvent wheel(QPointF(10, 10), preview.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(preview.viewport(), &wheel);
    EXPECT_EQ(preview.ZoomPercent(), 110);
    // At 110 % the page is taller than the window: the plain wheel scrolls.
    const int before = preview.verticalScrollBar()->value();
    // One notch towards the user without Ctrl: the scroll bar's value grows, so the view moves
    // down the page.
    QWheelEvent down(QPointF(10, 10), preview.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(preview.viewport(), &down);
    EXPECT_GT(preview.verticalScrollBar()->value(), before);
    // From 110 %, reached by the wheel, the click goes back to the whole page: any custom zoom
    // counts as the other side of the toggle, not just 100 %.
    QTest::mouseClick(preview.viewport(), Qt::LeftButton);
    EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::rvzmFullPage);

    // The context menu's choices, the current one checked.
    std::unique_ptr<QMenu> menu(preview.CreateZoomMenu(nullptr));
    QStringList texts;
    QAction* checked = nullptr;
    for (QAction* a : menu->actions()) {
        // Separators are left out of the texts but still count in actions(), which is indexed
        // directly below.
        if (a->isSeparator()) continue;
        texts << a->text();
        if (a->isChecked()) checked = a;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Страница целиком"), QStringLiteral("По ширине страницы"), QStringLiteral("50 %"),
                                  QStringLiteral("75 %"), QStringLiteral("100 %"), QStringLiteral("150 %"), QStringLiteral("200 %")}));
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->text(), QStringLiteral("Страница целиком"));
    // Index 1 is the page-width choice, the second entry from the top, with no separator before
    // it.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::rvzmPageWidth);
    // The page fills the window's width less a border on either side, so the scale is what remains
    // divided by the paper's width.
    EXPECT_NEAR(preview.Scale(), (preview.viewport()->width() - 2 * TRVPrintPreview::kBorder) / print.PaperWidth(), 1e-9);
    menu->actions().back()->trigger();
    EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::rvzmCustom);
    EXPECT_EQ(preview.ZoomPercent(), 200);
}

TEST(PrintPreview, StepsThroughThePagesByCallsAndKeys) {
    TRVStyle style;
    style.TextStyles().Items(0).SetSize(10);
    TRVRootData doc(&style);
    for (int k = 1; k <= 120; ++k) doc.AddNL(u"строка", 0, 0);
    struct TSource : IRVPrintSource {
        TRVRootData* Doc;
        TCustomRVFormattedData& PrintData() override { return *Doc; }
        TColor PrintColor() const override { return clWhite; }
    } source;
    source.Doc = &doc;
    testing::TFakeTextMeasurer measurer;
    testing::TRecordingPrintDevice device;
    TRVPrint print(measurer, device);
    print.AssignSource(&source);
    ASSERT_EQ(print.FormatPages(kAll), 3);
    TRVPrintPreview preview;
    preview.resize(600, 500);
    preview.show();
    preview.SetRVPrint(&print);
    std::vector<int> changes;
    // Set after the print object was attached, so the list holds the changes made by the steps and
    // nothing from the set-up.
    preview.OnPageChange = [&](TRVPrintPreview* sender) { changes.push_back(sender->PageNo()); };

    struct Step {
        const char* rule;
        std::function<void()> act;
        int page;
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // The key and its modifiers are captured by value because the returned function runs
        // later, when the parameters of this call are gone.
        return [&preview, k, m] { QTest::keyClick(&preview, k, m); };
    };
    // The steps are not independent: each starts on the page the one before it left, beginning
    // with page 1, so moving or removing one changes what the next should expect.
    const Step steps[] = {
        {"Next", [&] { preview.Next(); }, 2},
        {"Last", [&] { preview.Last(); }, 3},
        {"Next past the end stays", [&] { preview.Next(); }, 3},
        {"Prev", [&] { preview.Prev(); }, 2},
        {"First", [&] { preview.First(); }, 1},
        {"Prev before the start stays", [&] { preview.Prev(); }, 1},
        {"End", key(Qt::Key_End), 3},
        {"Home", key(Qt::Key_Home), 1},
        {"Page Down on a page that fits the window", key(Qt::Key_PageDown), 2},
        {"Page Up on a page that fits the window", key(Qt::Key_PageUp), 1},
        {"Ctrl+Page Down", key(Qt::Key_PageDown, Qt::ControlModifier), 2},
        {"Ctrl+Page Up", key(Qt::Key_PageUp, Qt::ControlModifier), 1},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(preview.PageNo(), s.page) << s.rule;
    }
    // Twelve steps give ten events: going past the end and before the start leave the page as it
    // is and must not report a change.
    EXPECT_EQ(changes, (std::vector<int>{2, 3, 2, 1, 3, 1, 2, 1, 2, 1})) << "one event per page change";

    // A page taller than the window: Page Down scrolls it first, then steps to the next page at its top.
    preview.SetZoomPercent(200);
    QScrollBar* bar = preview.verticalScrollBar();
    // There is more than one screenful to scroll, so the first Page Down moves by a full pageStep
    // and isn't cut short by the end of the page.
    ASSERT_GT(bar->maximum(), bar->pageStep());
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.PageNo(), 1);
    EXPECT_EQ(bar->value(), bar->pageStep());
    while (bar->value() < bar->maximum()) QTest::keyClick(&preview, Qt::Key_PageDown);
    // Reaching the bottom does not turn the page; it takes one more key press with the bar already
    // at its maximum.
    EXPECT_EQ(preview.PageNo(), 1);
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.PageNo(), 2);
    // Stepping forward opens the next page at its top, so reading goes on where the text does.
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(&preview, Qt::Key_PageUp);
    EXPECT_EQ(preview.PageNo(), 1);
    EXPECT_EQ(bar->value(), bar->maximum()) << "back at the bottom of the page before";
}

} // namespace print_qt_test
} // namespace brimlow
