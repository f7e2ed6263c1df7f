// Printing from the book window: the composed view laid out on white pages (the view keeps its colour,
// also when laying out fails), the print dialog answered headlessly with the PDF printer (pages read
// back with poppler's tools), the error box of a job that cannot start, and the preview window.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmPreview.h"
#include "platform/core/Exceptions.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/controls/qt/print/RVPrintPreview.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVStyle.h"
#include "testing/OutsideTools.h"
#include "testing/RecipeFixture.h"
#include "testing/RecordingPrintDevice.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace book_print_test {

using namespace brimlow::testing;

// The low byte is red, then green, then blue: 0xFA is 250, 0xF0 is 240 and 0xD4 is 212, the
// reverse of the usual RGB hex order.
constexpr TColor kBeige = 0x00D4F0FA; // RGB 250, 240, 212

// Every run of white space becomes one space, including line ends and the form feeds pdftotext
// puts between pages. The expected texts can so be written on one line, whatever the layout
// spacing: "Шаг 2", a page end and "Шаг 3" read as "Шаг 2 Шаг 3".
QString Collapsed(QString s) { return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed(); }

// A PDF's page count and title as pdfinfo reports them, and its text as pdftotext reads it.
struct PdfFacts {
    // Stays -1 when pdfinfo gives no result or no page line, so a PDF that was never written fails
    // the page count check instead of looking like an empty one.
    int Pages = -1;
    std::string Title, Text; // UTF-8
};
// Runs two tools over the same file, each on its own: when one gives no result, only its fields
// keep their defaults. The facts are a copy of that moment, so they still describe the old job
// after a later one overwrites the file.
PdfFacts ReadPdf(const String& file) {
    PdfFacts facts;
    const QString path = ToQString(file);
    if (const auto info = RunOutsideTool(QStringLiteral("pdfinfo"), {path})) {
        const QString text = QString::fromUtf8(*info);
        if (auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text); m.hasMatch()) facts.Pages = m.captured(1).toInt();
        if (auto m = QRegularExpression(QStringLiteral("Title:\\s+([^\\n]*)")).match(text); m.hasMatch()) facts.Title = m.captured(1).toStdString();
    }
    // The closing "-" sends the text to standard output instead of a file beside the PDF, and the
    // encoding is fixed to UTF-8 because the result is decoded as such below.
    if (const auto text = RunOutsideTool(QStringLiteral("pdftotext"),
                                         {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")}))
        facts.Text = Collapsed(QString::fromUtf8(*text)).toStdString();
    return facts;
}

// The headless print dialog choosing the PDF printer with this file and, when from > 0, pages from..to.
TDialogScript PrintToPdf(const String& file, int from = 0, int to = 0) {
    TDialogScript s;
    s.Dialog = QStringLiteral("PrintDialog");
    s.Set = {{QStringLiteral("Printer"), QStringLiteral("PDF")}, {QStringLiteral("FileName"), ToQString(file)}};
    if (from > 0) {
        s.Set.emplace_back(QStringLiteral("PageRange"), true);
        s.Set.emplace_back(QStringLiteral("FromPage"), from);
        s.Set.emplace_back(QStringLiteral("ToPage"), to);
    } else {
        // Set explicitly because the dialog starts from the choices of the last job: after a job
        // for pages 2 to 3, leaving this out would rely on what the dialog happens to offer.
        s.Set.emplace_back(QStringLiteral("AllPages"), true);
    }
    return s;
}

// A laying out that fails: the paper cannot be asked for.
class TFailingPaperDevice : public TRecordingPrintDevice {
public:
    TRVPaperSize Paper() const override { throw Exception(u"no paper"); }
};

// Each test gets a main window with one new book in a temporary folder. Dialogs are answered from
// queued scripts, and what they did is read back from ModalRuns and Messages.
class BookPrintTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The choices are reached through the class and not through a window, so they outlive the
        // book form. Without this reset the copies or range of one test would show up in the
        // dialog of the next.
        TBookForm::PrintChoices() = {};
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1200, 800);
        Main->show();
        // The answer for the file name has to be in place before the New command is run on the
        // next line.
        Dialogs.FileNames = {Temp.File("print.qbk")};
        Main->actFileNewClick();
        Form = Main->ActiveBookForm();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use Form
        // without checking it again.
        ASSERT_NE(Form, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window goes before the base class takes down its part, the reverse of the order in
        // SetUp. Form must not be used after this.
        Main.reset();
        AppTest::TearDown();
    }
    // A new recipe "Борщ" whose preparation is four steps, each after a page break from the second on:
    // the composed view prints on four pages, step k on page k. Written back and shown on the view page.
    void MakeFourPageRecipe() {
        // The helper returns void because the ASSERT macros need that. A failed one leaves only
        // this helper, and the calling test runs on.
        Form->NewRecipe();
        Form->NameEdit->setText(QStringLiteral("Борщ"));
        Form->PageControl1->setCurrentIndex(2);
        ZIdodUvezEdit& cook = *Form->edCook;
        cook.setFocus();
        for (int k = 1; k <= 4; ++k) {
            if (k > 1) {
                ASSERT_TRUE(cook.InsertPageBreak());
            }
            // The break adds no item of its own: step k ends up as item k - 1, which is why
            // TypeIntoStepTwo finds "Шаг 2" at index 1.
            ASSERT_TRUE(cook.InsertText(u"Шаг " + IntToStr(k)));
        }
        Form->PageControl->setCurrentWidget(Form->TabView);
    }
    // Back on the edit page: " и перец" typed at the end of step 2, not yet written back.
    void TypeIntoStepTwo() {
        Form->PageControl->setCurrentWidget(Form->TabEdit);
        Form->PageControl1->setCurrentIndex(2);
        ZIdodUvezEdit& cook = *Form->edCook;
        ASSERT_EQ(cook.RVData().GetItemText(1), u"Шаг 2");
        cook.setFocus();
        // Item 1, offset 6: offsets count from 1 and "Шаг 2" has five characters, so 6 is the
        // place behind the last one. Equal start and end make it a caret, and nothing is replaced.
        cook.SetSelectionBounds(1, 6, 1, 6);
        ASSERT_TRUE(cook.InsertText(u" и перец"));
    }
    // Looks through the items of the view page one at a time, skipping those with a negative style
    // number, which are not text. The wanted words must lie within a single item to be found.
    bool ViewerHas(StringView text) const {
        const TCustomRVData& d = Form->Viewer->RVData();
        for (int i = 0; i < d.ItemCount(); ++i)
            if (d.GetItemStyle(i) >= 0 && d.GetItemText(i).find(text) != String::npos) return true;
        return false;
    }
    // Walks the messages from the newest back and returns the first error, passing over other
    // kinds of message. An empty string means no error box was shown since the messages were last
    // cleared.
    std::string LastError() const {
        for (auto it = Dialogs.Messages.rbegin(); it != Dialogs.Messages.rend(); ++it)
            if (it->Type == TMsgDlgType::mtError) return Utf16ToUtf8(it->Text);
        return {};
    }

    // Declared before Main and so destroyed after it, which keeps the folder of the open book in
    // place for as long as the window can exist.
    TempDir Temp;
    std::unique_ptr<TBrimlowMainForm> Main;
    TBookForm* Form = nullptr;
};

TEST_F(BookPrintTest, TextTypedJustBeforePrintingIsOnPaperAndPagesTwoToThreeArePrinted) {
    MakeFourPageRecipe();
    TypeIntoStepTwo();
    // Shows that the typed words are not on the view page yet, so finding them there after the
    // print proves that printing itself wrote the edit page back.
    ASSERT_FALSE(ViewerHas(u"и перец"));
    const String pdf = Temp.File("pages.pdf");
    Dialogs.Scripts.push_back(PrintToPdf(pdf, 2, 3));
    Main->Action("actPrint")->trigger();
    ASSERT_EQ(Dialogs.ModalRuns.size(), 1u);
    EXPECT_TRUE(Dialogs.ModalRuns[0].Accepted);
    EXPECT_TRUE(Dialogs.ScriptErrors.empty()) << (Dialogs.ScriptErrors.empty() ? std::string() : Dialogs.ScriptErrors[0].toStdString());
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(ViewerHas(u"и перец")) << "the edit page was written back and shown";

    const PdfFacts facts = ReadPdf(pdf);
    EXPECT_EQ(facts.Pages, 2);
    EXPECT_EQ(facts.Title, "Борщ"); // the recipe's name
    // Neither the recipe's title nor the part's header appears, since both stand on page 1,
    // outside the printed range.
    EXPECT_EQ(facts.Text, "Шаг 2 и перец Шаг 3");

    // All pages: the title and the part's header on page 1, then one step a page.
    Dialogs.Scripts.push_back(PrintToPdf(pdf));
    Main->actPrintClick();
    const PdfFacts all = ReadPdf(pdf);
    EXPECT_EQ(all.Pages, 4);

    // The next dialog offers the choices of the last one, with the pages of now as the range.
    bool allPages = false;
    int copies = 0, from = 0, to = 0;
    // Starts as the opposite of what is expected, like the values above it, so a script that never
    // ran cannot pass the checks.
    bool collate = true;
    // Only the number of copies is set. Printer, file and "all pages" come from the job before, so
    // this one overwrites the same PDF.
    Dialogs.Scripts.push_back({QStringLiteral("PrintDialog"), {{QStringLiteral("Copies"), 3}}, {}});
    Main->actPrintClick();
    Dialogs.Scripts.push_back({QStringLiteral("PrintDialog"), {}, [&](QDialog& d) {
        allPages = d.findChild<QRadioButton*>(QStringLiteral("AllPages"))->isChecked();
        copies = d.findChild<QSpinBox*>(QStringLiteral("Copies"))->value();
        collate = d.findChild<QCheckBox*>(QStringLiteral("Collate"))->isChecked();
        from = d.findChild<QSpinBox*>(QStringLiteral("FromPage"))->value();
        to = d.findChild<QSpinBox*>(QStringLiteral("ToPage"))->value();
    }, false});
    Main->actPrintClick();
    EXPECT_TRUE(allPages);
    // The range is back to 1 to 4, although an earlier job had asked for 2 to 3, while the three
    // copies are remembered.
    EXPECT_EQ((std::vector<int>{copies, from, to}), (std::vector<int>{3, 1, 4}));
    EXPECT_FALSE(collate);
    // The dialog in between was cancelled, so the file still holds the job of three copies: 3 x 4
    // = 12 pages.
    EXPECT_EQ(ReadPdf(pdf).Pages, 12) << "three copies of four pages";
    EXPECT_EQ(all.Text, "Борщ Приготовление Шаг 1 Шаг 2 и перец Шаг 3 Шаг 4");
}

TEST_F(BookPrintTest, TheDialogOffersEveryPageAndACancelPrintsNothing) {
    MakeFourPageRecipe();
    int minimum = 0, maximum = 0, from = 0, to = 0;
    bool all = false;
    Dialogs.Scripts.push_back({QStringLiteral("PrintDialog"), {}, [&](QDialog& d) {
        auto* spin = d.findChild<QSpinBox*>(QStringLiteral("FromPage"));
        minimum = spin->minimum();
        maximum = spin->maximum();
        from = spin->value();
        to = d.findChild<QSpinBox*>(QStringLiteral("ToPage"))->value();
        all = d.findChild<QRadioButton*>(QStringLiteral("AllPages"))->isChecked();
    }, false});
    Main->actPrintClick();
    EXPECT_EQ((std::vector<int>{minimum, maximum, from, to}), (std::vector<int>{1, 4, 1, 4}));
    EXPECT_TRUE(all);
    // The unchecked read of a missing entry is avoided with at(), which throws if no dialog ran at
    // all.
    EXPECT_FALSE(Dialogs.ModalRuns.at(0).Accepted);
    EXPECT_EQ(LastError(), "");
}

TEST_F(BookPrintTest, AJobThatCannotStartShowsAnErrorBox) {
    MakeFourPageRecipe();
    // The folder does not exist, so the file cannot be created. The dialog still accepts the name,
    // and the failure comes up only when the job starts, as an error box.
    Dialogs.Scripts.push_back(PrintToPdf(u"/nonexistent-folder/for/sure/out.pdf"));
    Main->actPrintClick();
    EXPECT_TRUE(Dialogs.ModalRuns.at(0).Accepted);
    EXPECT_TRUE(LastError().starts_with("Не удалось напечатать")) << LastError();

    // PDF without a file: the dialog says so and stays open (the script's OK is refused).
    Dialogs.Messages.clear();
    TDialogScript noFile = PrintToPdf(u"");
    Dialogs.Scripts.push_back(noFile);
    Main->actPrintClick();
    // The first dialog of this test is still in the list, so the refused one is taken from the
    // back.
    EXPECT_TRUE(Dialogs.ModalRuns.back().Refused);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, u"Укажите файл, в который печатать PDF.");
}

TEST_F(BookPrintTest, PrinterSetupChangesThePaperThatPrintingLaysOutOn) {
    MakeFourPageRecipe();
    QPrinter& printer = RVApplicationPrinter();
    // The printer belongs to the whole application and outlives this test, so its layout is kept
    // here and put back below. The checks in between are EXPECTs, which let the test reach that
    // line even when one fails.
    const QPageLayout saved = printer.pageLayout();
    // Printer setup works on the application's printer; here it chooses paper 30 mm square, which the
    // 20 mm margins leave no room on.
    QPrinter* shown = nullptr;
    Dialogs.Scripts.push_back({QString(), {}, [&](QDialog& d) {
        // The cast relies on the printer setup command opening a QPageSetupDialog; no other dialog
        // is due at this point.
        shown = static_cast<QPageSetupDialog&>(d).printer();
        shown->setPageSize(QPageSize(QSizeF(30, 30), QPageSize::Millimeter));
    }});
    Main->Action("actPrintSetup")->trigger();
    EXPECT_EQ(shown, &printer);
    Main->actPrintClick();
    // The one run counted is the setup dialog itself. With 30 mm of paper and 20 mm taken on both
    // sides, the width left is -10 mm, and printing stops before its own dialog opens.
    EXPECT_EQ(Dialogs.ModalRuns.size(), 1u) << "no print dialog";
    EXPECT_EQ(LastError(), "Поля страницы не оставляют места для текста");
    Dialogs.Messages.clear();
    Main->actPrintPreviewClick();
    EXPECT_EQ(Dialogs.ModalRuns.size(), 1u) << "no preview window";
    EXPECT_EQ(LastError(), "Поля страницы не оставляют места для текста");
    printer.setPageLayout(saved);
    // With the old paper back, laying out works again and gives the four pages, so the two
    // failures left nothing behind that blocks later printing.
    Form->PreparePrinting();
    EXPECT_EQ(Form->RVPrint->PagesCount(), 4);
}

TEST_F(BookPrintTest, PagesAreWhiteWhileTheViewStaysBeigeEvenWhenLayingOutFails) {
    MakeFourPageRecipe();
    Form->Viewer->SetColor(kBeige);
    Form->PreparePrinting();
    EXPECT_EQ(Form->Viewer->Color(), kBeige);
    ASSERT_EQ(Form->RVPrint->PagesCount(), 4);
    for (int page = 1; page <= 4; ++page) {
        // A new canvas for each page, so that its first recorded call is the first one of that
        // page. The white fill must come first, or it would cover the text.
        TRecordingCanvas canvas;
        Form->RVPrint->DrawPage(page, canvas);
        ASSERT_FALSE(canvas.Calls.empty());
        EXPECT_EQ(canvas.Calls[0].What, TRecordedCall::FillRect) << page;
        EXPECT_EQ(canvas.Calls[0].Brush.Color, clWhite) << page;
    }

    TFailingPaperDevice failing;
    Form->RVPrint->SetDevice(failing);
    EXPECT_THROW(Form->PreparePrinting(), Exception);
    EXPECT_EQ(Form->Viewer->Color(), kBeige);
    // The failing device is a local that ends with this test, while the form lives on until
    // TearDown, so the form is given the application's device again.
    Form->RVPrint->SetDevice(RVApplicationPrintDevice());
}

TEST_F(BookPrintTest, ThePreviewShowsThePagesAndItsPrintButtonGoesOnToPrinting) {
    MakeFourPageRecipe();
    TypeIntoStepTwo();
    const String pdf = Temp.File("preview.pdf");
    QString firstStatus, secondStatus;
    int low = 0, high = 0, shown = 0;
    // Starts at a value other than the expected full page, so the check below proves that the
    // script really read the preview.
    TRVZoomMode zoom = TRVZoomMode::rvzmCustom;
    Dialogs.Scripts.push_back({QStringLiteral("PrintPreviewForm"), {}, [&](QDialog& d) {
        auto& form = static_cast<TPrintPreviewForm&>(d);
        low = form.ScrollBar->minimum();
        high = form.ScrollBar->maximum();
        firstStatus = form.StatusBar->currentMessage();
        zoom = form.RVPrintPreview->ZoomMode();
        // Moving the scroll bar is enough to turn the page: the page number and the status line
        // are read straight afterwards, with no event loop run in between.
        form.ScrollBar->setValue(2);
        shown = form.RVPrintPreview->PageNo();
        secondStatus = form.StatusBar->currentMessage();
        form.btnPrint->click();
    }});
    // Queued together with the preview's script, because both dialogs run inside the single
    // trigger below: the print button closes the preview as accepted, and printing goes on from
    // there.
    Dialogs.Scripts.push_back(PrintToPdf(pdf, 2, 2));
    Main->Action("actPrintPreview")->trigger();
    ASSERT_EQ(Dialogs.ModalRuns.size(), 2u);
    EXPECT_EQ(Dialogs.ModalRuns[0].Dialog, QStringLiteral("PrintPreviewForm"));
    EXPECT_TRUE(Dialogs.ModalRuns[0].Accepted);
    EXPECT_EQ(Dialogs.ModalRuns[1].Dialog, QStringLiteral("PrintDialog"));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 4);
    EXPECT_EQ(zoom, TRVZoomMode::rvzmFullPage);
    EXPECT_EQ(firstStatus.toStdString(), "Страница 1 из 4");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(secondStatus.toStdString(), "Страница 2 из 4");
    const PdfFacts facts = ReadPdf(pdf);
    EXPECT_EQ(facts.Pages, 1);
    EXPECT_EQ(facts.Text, "Шаг 2 и перец");

    // "Закрыть" prints nothing.
    Dialogs.Scripts.push_back({QStringLiteral("PrintPreviewForm"), {{QStringLiteral("btnClose"), true}}, {}, false});
    Main->actPrintPreviewClick();
    // Two runs from before plus this preview make three, so no print dialog followed the closing.
    EXPECT_EQ(Dialogs.ModalRuns.size(), 3u);
    EXPECT_FALSE(Dialogs.ModalRuns.back().Accepted);
}

TEST_F(BookPrintTest, ARecipeWithLinksAListAndATableOfLinksPreviewsAndPrints) {
    // Made as a user makes it: a web link through the link dialog, bullets through their command, and a
    // table whose cells are links pasted in.
    Form->NewRecipe();
    Form->NameEdit->setText(QStringLiteral("Щи"));
    Form->PageControl1->setCurrentIndex(2);
    ZIdodUvezEdit& cook = *Form->edCook;
    cook.setFocus();
    ASSERT_TRUE(cook.InsertText(u"Варить капусту"));
    // "Варить " takes offsets 1 to 7, so the word begins at 8, and its seven letters end before
    // 15.
    cook.SetSelectionBounds(0, 8, 0, 15);
    ASSERT_EQ(cook.GetSelText(), u"капусту");
    Dialogs.Scripts.push_back({QStringLiteral("LinkForm"), {{"SideBar", 0}, {"UrlEdit", QStringLiteral("http://example.com/shchi")}, {"TextEdit", QStringLiteral("капусту")}}, {}, true});
    Main->UpdateActions(); // a disabled action would do nothing
    Main->Action("actLinkInsert")->trigger();
    // Making the link splits the text into several items, so the link is looked up by its text and
    // not by a fixed index.
    int link = -1;
    for (int i = 0; i < cook.RVData().ItemCount(); ++i)
        if (cook.RVData().GetItemText(i) == u"капусту") link = i;
    ASSERT_GE(link, 0);
    ASSERT_EQ(cook.RVData().GetItemTag(link).AsString(), u"http://example.com/shchi");
    // Read before the bullets are added: the list marker becomes item 0 and moves the items behind
    // it, after which the index in link would be out of date.
    const int linkStyle = cook.GetItemStyle(link);
    cook.SetSelectionBounds(0, 1, 0, 1);
    Main->UpdateActions();
    Main->Action("rvActionParaBullets1")->trigger();
    ASSERT_EQ(cook.RVData().GetItem(0)->StyleNo, rvsnListMarker);
    {
        // A separate document that shares the editor's styles, so that linkStyle names the same
        // style in the table's cells as in the recipe.
        TRVRootData part(cook.Style());
        part.SetOptions(part.GetOptions() | TRVOption::rvoTagsArePChars);
        auto table = std::make_unique<TRVTableItemInfo>(1, 2, &part);
        table->GetCells(0, 0)->Clear();
        table->GetCells(0, 0)->AddNLTag(u"Борщ", linkStyle, 0, TRVTag::FromString(u"recipe:12"));
        table->GetCells(0, 1)->Clear();
        table->GetCells(0, 1)->AddNLTag(u"рынок", linkStyle, 0, TRVTag::FromString(u"http://example.com/market"));
        // The document takes over the table here; the local pointer is empty afterwards.
        part.AddItemR({}, std::move(table));
        TMemoryStream rvf;
        ASSERT_TRUE(part.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr));
        // Saving leaves the position at the end of the stream, so it is rewound for the insertion
        // to read from the start.
        rvf.SetPosition(0);
        // Puts the caret behind the last item, so the table lands after the text and replaces none
        // of it.
        cook.SetSelectionBounds(cook.RVData().ItemCount() - 1, cook.RVData().GetOffsAfterItem(cook.RVData().ItemCount() - 1),
                                cook.RVData().ItemCount() - 1, cook.RVData().GetOffsAfterItem(cook.RVData().ItemCount() - 1));
        ASSERT_TRUE(cook.InsertRVFFromStreamEd(rvf));
    }
    Form->PageControl->setCurrentWidget(Form->TabView);

    int pages = 0;
    Dialogs.Scripts.push_back({QStringLiteral("PrintPreviewForm"), {}, [&](QDialog& d) {
        pages = static_cast<TPrintPreviewForm&>(d).ScrollBar->maximum();
    }, false});
    Main->Action("actPrintPreview")->trigger();
    EXPECT_EQ(LastError(), "") << "the preview lays the pages out";
    EXPECT_EQ(pages, 1);

    const String pdf = Temp.File("links.pdf");
    Dialogs.Scripts.push_back(PrintToPdf(pdf));
    Main->Action("actPrint")->trigger();
    EXPECT_EQ(LastError(), "");
    const PdfFacts facts = ReadPdf(pdf);
    EXPECT_EQ(facts.Pages, 1);
    // The bullet, the link's words and both cells are on paper in reading order; the addresses
    // behind the links are not.
    EXPECT_EQ(facts.Text, "Щи Приготовление • Варить капусту Борщ рынок");
}

// The preview window alone, over three pages of an editor on a recording device.
TEST(PrintPreviewForm, ThreePagesRunOnTheScrollBarFromOneToThree) {
    TRVStyle style;
    SetUpRecipeStyles(style);
    ZIdodUvezEdit editor;
    editor.SetStyle(&style);
    for (int k = 1; k <= 3; ++k) {
        editor.AddNL(u"страница " + IntToStr(k), 0, 0);
        // Pages two and three are forced by a break before their item, so the count of three does
        // not depend on fonts or paper size.
        if (k > 1) editor.RVData().GetItem(editor.RVData().ItemCount() - 1)->ItemOptions.Include(TRVItemOption::rvioPageBreakBefore);
    }
    editor.Format();
    TRecordingPrintDevice device;
    // The print object keeps using this very device: the paper size changed on it further down is
    // seen by the next layout.
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    print.AssignSource(&editor);
    ASSERT_EQ(print.FormatPages({}), 3);

    TPrintPreviewForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Предварительный просмотр"));
    EXPECT_EQ(form.size(), QSize(704, 599));
    form.RVPrintPreview->SetRVPrint(&print);
    form.show();
    EXPECT_EQ(form.ScrollBar->minimum(), 1);
    EXPECT_EQ(form.ScrollBar->maximum(), 3);
    EXPECT_EQ(form.ScrollBar->value(), 1);
    EXPECT_EQ(form.RVPrintPreview->PageNo(), 1);
    form.ScrollBar->setValue(2);
    EXPECT_EQ(form.RVPrintPreview->PageNo(), 2);
    EXPECT_EQ(form.StatusBar->currentMessage().toStdString(), "Страница 2 из 3");
    // What the preview draws now is page 2.
    TRecordingCanvas canvas;
    form.RVPrintPreview->PaintPageOn(canvas);
    std::vector<String> texts;
    for (const TRecordedCall& c : canvas.Of(TRecordedCall::TextOut)) texts.push_back(c.Text);
    EXPECT_EQ(texts, std::vector<String>{u"страница 2"});
    // Pages stepped to with the preview's keys move the scroll bar and the status line along.
    QTest::keyClick(form.RVPrintPreview, Qt::Key_End);
    EXPECT_EQ(form.ScrollBar->value(), 3);
    EXPECT_EQ(form.StatusBar->currentMessage().toStdString(), "Страница 3 из 3");
    QTest::keyClick(form.RVPrintPreview, Qt::Key_PageUp);
    EXPECT_EQ(form.RVPrintPreview->PageNo(), 2);
    EXPECT_EQ(form.ScrollBar->value(), 2);
    EXPECT_EQ(form.StatusBar->currentMessage().toStdString(), "Страница 2 из 3");

    // After an edit dropped the pages (a fourth page) or the paper changed, the activation lays them out
    // again and starts at page 1.
    editor.AddNL(u"страница 4", 0, 0);
    editor.RVData().GetItem(editor.RVData().ItemCount() - 1)->ItemOptions.Include(TRVItemOption::rvioPageBreakBefore);
    editor.Format();
    ASSERT_EQ(print.PagesCount(), 0) << "the edit dropped the pages";
    // Called directly, so the test does not depend on a window system sending an activation. The
    // preview stood at page 2 and must return to page 1 of 4.
    form.FormActivate();
    EXPECT_EQ(form.ScrollBar->maximum(), 4);
    EXPECT_EQ(form.RVPrintPreview->PageNo(), 1);
    EXPECT_EQ(form.StatusBar->currentMessage().toStdString(), "Страница 1 из 4");
    device.PaperSize = TRVPaperSize{148, 210};
    EXPECT_TRUE(form.RVPrintPreview->Relayout());
    // Millimetres become units of 1/96 inch: 148 x 96 / 25.4 is about 559.37.
    EXPECT_NEAR(print.PaperWidth(), 148 * 96 / 25.4, 1e-6);
    EXPECT_FALSE(form.RVPrintPreview->Relayout()) << "nothing changed since";
}

} // namespace book_print_test
} // namespace brimlow
