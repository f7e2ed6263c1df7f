// Formatting templates and picture compression on a real book: four parts with several text and
// paragraph styles, a link, a table and a picture formatted with distinct templates (text styles equal
// the template font, links the link style with their tags kept, paragraphs the template's, no new style
// for a template equal to one there, damaged parts untouched); a walk stopped after 20 of 50 rows; the
// current item only when it is the selected node's; bitmaps becoming progressive JPEG pictures checked
// by python3-pil (size, quantisation tables of quality 85, mean error), other pictures kept; pasting a
// picture alone and with text.
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <zlib.h>

#include "BookRowsSupport.h"
#include "app/BookRows.h"
#include "app/Config.h"
#include "app/RVUtils.h"
#include "app/Visual.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/core/CodePage.h"
#include "platform/graphics/PngImage.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"
#include "testing/OutsideTools.h"
#include "testing/RecipeFixture.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace book_templates_test {

using namespace brimlow::testing;

// The order is shared by the Parts arrays and the list of templates: index k means the same part
// in all of them, for example 2 is Cook.
constexpr const char16_t* kFields[] = {u"Descr", u"Struct", u"Cook", u"Comment"};

// Sets four properties and leaves the others, such as the charset and the jump flag, as they were.
// It returns its argument, so a call can stand inside GetTextStyleNo.
TFontInfo& SetFont(TFontInfo& f, const char16_t* name, int size, TColor color, TFontStyles style) {
    f.SetFontName(name);
    f.SetSize(size);
    f.SetColor(color);
    f.SetStyle(style);
    return f;
}

// Returns null when the file cannot be opened. Callers assert first that the bitmap was written,
// because they put the result straight into a picture item.
std::unique_ptr<TGraphic> BitmapFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = f.readAll();
    auto bmp = std::make_unique<TBitmap>();
    bmp->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return bmp;
}

// Encodes a one-colour picture with Qt and loads the bytes into G, so the format name must be one
// that G reads. It yields real PNG and JPEG pictures that the conversion has to leave untouched.
template <typename G>
std::unique_ptr<TGraphic> QtEncoded(const char* format, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    auto g = std::make_unique<G>();
    g->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return g;
}

// Fixture with a new empty book, a sheet of known styles and four different templates. RichPart
// builds the stored bytes of a part, AddRow writes them, Rows takes a snapshot of the table before
// and after a command, and Load with ExpectFormatted examines the result.
class BookTemplatesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1200, 800);
        Main->show();
        File = Temp.File("tpl.qbk");
        // The file name must be queued before the command for a new book runs, because the command
        // asks for it through the scripted dialogs.
        Dialogs.FileNames = {File};
        Main->actFileNewClick();
        Form = Main->ActiveBookForm();
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // Form and Style without checking them.
        ASSERT_TRUE(Form && Form->HasBook());
        Style = Form->RVStyle.get();
        // Styles the parts are written in: two plain, one link; two paragraph styles.
        TFontInfo a, b, link;
        // GetTextStyleNo gives the index of an equal style and adds one only if there is none. The
        // tests rely on this both to name styles and to find out whether one is present.
        TextA = GetTextStyleNo(*Style, SetFont(a, u"DejaVu Serif", 14, 0x0000FF, {TFontStyle::fsBold}));
        TextB = GetTextStyleNo(*Style, SetFont(b, u"DejaVu Sans Mono", 9, 0x008000, {TFontStyle::fsItalic}));
        SetFont(link, u"DejaVu Sans", 11, 0x00FF00, {});
        link.SetJump(true);
        Link = GetTextStyleNo(*Style, link);
        TParaInfo centred;
        centred.SetAlignment(TRVAlignment::rvaCenter);
        ParaC = GetParaStyleNo(*Style, centred);
        // Distinct templates for the four parts.
        const TFontStyles none{};
        SetFont(Config->stDescr.Font, u"DejaVu Sans", 12, 0x123456, {TFontStyle::fsItalic});
        SetFont(Config->stStruct.Font, u"DejaVu Serif", 10, 0x000080, none);
        SetFont(Config->stCook.Font, u"DejaVu Sans Mono", 13, 0x404040, {TFontStyle::fsBold});
        SetFont(Config->stComment.Font, u"DejaVu Sans", 8, 0x808000, none);
        // Each part gets one paragraph property of its own: justified, 7 before, indent 20,
        // right-aligned. ExpectFormatted compares all three properties, so a part formatted with
        // another part's template is noticed.
        Config->stDescr.Para.SetAlignment(TRVAlignment::rvaJustify);
        Config->stStruct.Para.SetSpaceBefore(7);
        Config->stCook.Para.SetLeftIndent(20);
        Config->stComment.Para.SetAlignment(TRVAlignment::rvaRight);
    }
    void TearDown() override {
        // Form and Style point into objects held by the main window, so neither may be used after
        // this line.
        Main.reset();
        AppTest::TearDown();
    }

    // A part with texts in several styles and paragraphs, a link, a table (a link in a cell) and a
    // bitmap picture.
    std::string RichPart(int k) {
        // The number k goes into the first text only, so parts built with different numbers differ
        // in their bytes but not in structure.
        return PartRVF(*Style, [&](TRVRootData& d) {
            d.AddNL(u"Часть " + IntToStr(k), TextA, ParaC);
            // Paragraph number -1 continues the current paragraph, so the first three texts form
            // one centred line in three styles.
            d.AddNL(u" и ещё", TextB, -1);
            d.AddNLTag(u"ссылка", Link, -1, TRVTag::FromString(u"recipe:12"));
            d.AddNL(u"второй абзац", 0, 0);
            auto table = std::make_unique<TRVTableItemInfo>(1, 2, &d);
            // The cell is cleared first, so that the added text is its only item.
            table->GetCells(0, 0)->Clear();
            table->GetCells(0, 0)->AddNL(u"ячейка", TextB, 0);
            table->GetCells(0, 1)->Clear();
            table->GetCells(0, 1)->AddNLTag(u"в ячейке", Link, 0, TRVTag::FromString(u"http://example.org/"));
            d.AddItemR({}, std::move(table));
            // Red grows with x and green with y. The largest values are 7 * 30 = 210 and 5 * 40 =
            // 200, so both fit in a byte and no colour spills into the next one.
            auto pic = std::make_unique<TRVGraphicItemInfo>(&d, TBitmap::FromPixels(8, 6, [](int32_t x, int32_t y) {
                                                                return static_cast<TColor>((x * 30) | (y * 40) << 8);
                                                            }),
                                                            TRVVAlign::rvvaBaseline);
            pic->ParaNo = 0;
            d.AddItemR("pic", std::move(pic));
        });
    }
    // Writes a row with the given parts through a cursor of its own; its node enters the tree.
    void AddRow(int32_t id, int type, const char16_t* name, const std::array<std::string, 4>& parts) {
        // The separate cursor leaves the form's own table on its current row. The row is posted
        // and the cursor closed before the node is added, so the tree never shows a node without a
        // row.
        TABSTable t;
        t.SetDatabaseName(Form->DB->DatabaseName());
        t.SetTableName(u"Recipes");
        t.Open();
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(id);
        t.FieldByName(u"ItemType")->SetAsInteger(type);
        t.FieldByName(u"Name")->SetAsString(name);
        for (int k = 0; k < 4; ++k) static_cast<TBlobField*>(t.FieldByName(kFields[k]))->SetAsBytes(parts[k]);
        t.Post();
        t.Close();
        Form->AddTreeNode(id, 0, name, 0, static_cast<TBookItemType>(type));
    }
    RowsImage Rows() { return ReadRows(Form->DB->DatabaseName()); }
    // A stored part read into a document of the book's style sheet.
    std::unique_ptr<TRVRootData> Load(const std::string& bytes) {
        // The document uses the book's sheet by pointer and must not outlive the form.
        auto doc = std::make_unique<TRVRootData>(Style);
        // Tags are read as strings; the link checks compare them with their targets.
        doc->SetOptions(doc->GetOptions() | TRVOption::rvoTagsArePChars);
        // Styles in the stream are ignored, so the item style numbers index the book's own sheet
        // and reading a part adds nothing to it. Otherwise the checks that count styles would be
        // disturbed by the test's own reading.
        doc->SetRVFTextStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
        doc->SetRVFParaStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
        TReadOnlyMemoryStream in(bytes);
        TColor color = clNone;
        EXPECT_TRUE(doc->LoadRVFFromStream(in, color, nullptr, nullptr));
        return doc;
    }

    // Every text item (cells included) in the template font, links in its link form with tags kept.
    void ExpectFormatted(const TCustomRVData& doc, const TItemStyle& tpl, const char* where, bool cell = false) {
        // Tables are entered recursively with the cell flag set. For texts in cells only the font
        // is compared, and the paragraph of the table item itself is not examined.
        for (int i = 0; i < doc.ItemCount(); ++i) {
            const TCustomRVItemInfo* item = doc.GetItem(i);
            if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(item)) {
                for (int r = 0; r < t->RowCount(); ++r)
                    for (int c = 0; c < t->ColCount(); ++c) ExpectFormatted(*t->GetCells(r, c), tpl, where, true);
                continue;
            }
            if (!cell) {
                const TParaInfo& p = Style->ParaStyles().Items(item->ParaNo);
                EXPECT_EQ(p.Alignment(), tpl.Para.Alignment()) << where << " item " << i;
                EXPECT_EQ(p.SpaceBefore(), tpl.Para.SpaceBefore()) << where << " item " << i;
                EXPECT_EQ(p.LeftIndent(), tpl.Para.LeftIndent()) << where << " item " << i;
            }
            // Negative style numbers mark items that are not text, such as pictures. Outside
            // cells, their paragraph has already been compared above.
            if (item->StyleNo < 0) continue;
            const TFontInfo& f = Style->TextStyles().Items(item->StyleNo);
            EXPECT_EQ(f.FontName(), tpl.Font.FontName()) << where;
            EXPECT_EQ(f.Size(), tpl.Font.Size()) << where;
            EXPECT_EQ(f.Charset(), tpl.Font.Charset()) << where;
            const String tag(item->Tag.AsString());
            // The tag decides what is a link, not the style. A link that lost its tag would thus
            // be judged as plain text and fail only if its font still looked like a link.
            if (!tag.empty()) {
                // A link: underlined, blue, a jump with the link cursor; its target kept.
                EXPECT_TRUE(f.Jump()) << where;
                TFontStyles want = tpl.Font.Style();
                want.Include(TFontStyle::fsUnderline);
                EXPECT_EQ(f.Style(), want) << where;
                // TColor keeps blue in the high byte, so 0xFF0000 is pure blue.
                EXPECT_EQ(f.Color(), static_cast<TColor>(0xFF0000)) << where;
                EXPECT_EQ(f.JumpCursor(), 101) << where;
                EXPECT_TRUE(tag == u"recipe:12" || tag == u"http://example.org/") << where;
            } else {
                EXPECT_FALSE(f.Jump()) << where;
                EXPECT_EQ(f.Style(), tpl.Font.Style()) << where;
                EXPECT_EQ(f.Color(), tpl.Font.Color()) << where;
                EXPECT_TRUE(f.IsEqual(tpl.Font, {})) << where << ": equal in every property";
            }
        }
    }

    TempDir Temp;
    String File;
    std::unique_ptr<TBrimlowMainForm> Main;
    // Borrowed from the main window, as is Style; the test deletes neither.
    TBookForm* Form = nullptr;
    TRVStyle* Style = nullptr;
    int TextA = 0, TextB = 0, Link = 0, ParaC = 0;
};

TEST_F(BookTemplatesTest, TemplatesFormatEveryPartAndLeaveDamagedPartsAlone) {
    AddRow(1, 1, u"Рецепт", {RichPart(0), RichPart(1), RichPart(2), RichPart(3)});
    // Damaged: bytes that are no document, and a picture of a class nobody knows (skipped on reading).
    std::string unknownClass = RichPart(9);
    const size_t at = unknownClass.find("TBitmap");
    ASSERT_NE(at, std::string::npos);
    // The new name has the same length as the old one, so the rest of the stream stays where it
    // was and only the class becomes unknown.
    unknownClass.replace(at, 7, "TBitmaq");
    // The third part of this row is whole and must still be formatted: a damaged part is left out
    // on its own and does not stop its row.
    AddRow(2, 1, u"Испорченный", {std::string("not a document at all"), unknownClass, RichPart(5), std::string()});
    AddRow(3, 0, u"Раздел", {RichPart(6), {}, {}, {}});
    const RowsImage before = Rows();

    Main->UpdateActions();
    ASSERT_TRUE(Main->Action("actTplAll")->isEnabled());
    Main->Action("actTplAll")->trigger();
    EXPECT_EQ(Main->StatusBarLabel->text(), QStringLiteral("Шаблон применен"));
    const RowsImage after = Rows();
    const TItemStyle* templates[] = {&Config->stDescr, &Config->stStruct, &Config->stCook, &Config->stComment};
    for (int k = 0; k < 4; ++k) ExpectFormatted(*Load(after.at(1).Parts[k]), *templates[k], Utf16ToUtf8(kFields[k]).c_str());
    ExpectFormatted(*Load(after.at(3).Parts[0]), Config->stDescr, "section");
    // The stored bytes are compared, not the loaded documents. Writing back what could be read of
    // these parts would lose the rest for good.
    EXPECT_EQ(after.at(2).Parts[0], before.at(2).Parts[0]) << "unreadable part rewritten";
    EXPECT_EQ(after.at(2).Parts[1], before.at(2).Parts[1]) << "part with a skipped picture rewritten";
    ExpectFormatted(*Load(after.at(2).Parts[2]), Config->stCook, "row 2 Cook");
    // Pictures and tables survive formatting.
    const auto doc = Load(after.at(1).Parts[0]);
    int pictures = 0, tables = 0;
    for (int i = 0; i < doc->ItemCount(); ++i) {
        pictures += doc->GetItem(i)->StyleNo == rvsnPicture;
        tables += doc->GetItem(i)->StyleNo == rvsnTable;
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(tables, 1);

    // Once formatted, formatting again adds no style and changes nothing.
    const int texts = Style->TextStyles().Count(), paras = Style->ParaStyles().Count();
    Form->TplAll();
    EXPECT_EQ(Style->TextStyles().Count(), texts);
    EXPECT_EQ(Style->ParaStyles().Count(), paras);
    EXPECT_EQ(Rows(), after);
    // A template equal to a style already there uses it: only its link form is new.
    Config->stDescr.Font.Assign(Style->TextStyles().Items(TextA));
    Form->TplAll();
    // The exact count also shows that the styles of the earlier Descr template stay in the sheet,
    // although that template has been replaced.
    EXPECT_EQ(Style->TextStyles().Count(), texts + 1);
    const auto descr = Load(Rows().at(1).Parts[0]);
    EXPECT_EQ(descr->GetItem(0)->StyleNo, TextA);
}

TEST_F(BookTemplatesTest, CurrentItemOnlyWhenItsRowIsTheSelectedNodes) {
    AddRow(1, 1, u"Первый", {RichPart(0), {}, {}, {}});
    AddRow(2, 1, u"Второй", {RichPart(1), {}, {}, {}});
    const RowsImage before = Rows();
    // Nothing selected: nothing formatted.
    Form->TreeView->setCurrentItem(nullptr);
    Form->TplCurrent();
    EXPECT_EQ(Rows(), before);
    // The selected item's row, whatever row another operation left current.
    Form->TreeView->setCurrentItem(Form->FindNodeByID(2));
    // Moves the table to row 1 while node 2 stays selected. Formatting whatever row is current
    // would change row 1, and the comparison of changed rows below would show it.
    Form->LocateID(1);
    Main->UpdateActions();
    Main->Action("actTplCurrent")->trigger();
    const RowsImage after = Rows();
    EXPECT_EQ(ChangedRows(before, after), (std::set<int32_t>{2}));
    ExpectFormatted(*Load(after.at(2).Parts[0]), Config->stDescr, "selected");
    // The edit page shows the formatted text.
    ASSERT_GT(Form->edDescr->RVData().ItemCount(), 0);
    EXPECT_TRUE(Style->TextStyles().Items(Form->edDescr->RVData().GetItem(0)->StyleNo).IsEqual(Config->stDescr.Font, {}));
}

TEST_F(BookTemplatesTest, NewRecipeIsWrittenThroughTheTemplates) {
    Form->NewRecipe();
    ASSERT_NE(Form->Selected(), nullptr);
    const int32_t id = Form->Selected()->Data()->ID;
    // Typed text takes the editor's current style; the stored parts were written by the templates, so
    // the template styles are in the book's sheet, stored with the book.
    const RowsImage rows = Rows();
    ASSERT_TRUE(rows.count(id));
    const int texts = Style->TextStyles().Count();
    // GetTextStyleNo serves as a probe: it would add a font that is missing, so an unchanged count
    // means that all four were there. The count must therefore be taken before the loop.
    for (const TItemStyle* t : {&Config->stDescr, &Config->stStruct, &Config->stCook, &Config->stComment})
        GetTextStyleNo(*Style, t->Font);
    EXPECT_EQ(Style->TextStyles().Count(), texts) << "template fonts were not added";
    // The stored sheet is read through a cursor of its own, so the check looks at the Settings row
    // and not at the styles in memory.
    TABSTable settings;
    settings.SetDatabaseName(Form->DB->DatabaseName());
    settings.SetTableName(u"Settings");
    settings.Open();
    settings.First();
    EXPECT_FALSE(static_cast<TBlobField*>(settings.FieldByName(u"Styles"))->AsBytes().empty());
}

TEST_F(BookTemplatesTest, StoppedAfterTwentyOfFiftyRowsKeepsThoseTwenty) {
    for (int i = 1; i <= 50; ++i) AddRow(i, 1, u"Рецепт", {RichPart(i), {}, {}, {}});
    const RowsImage before = Rows();
    QTimer stopper;
    // An interval of 0 fires each time the event loop gets a turn, so the condition is tested as
    // often as TplAll lets events through.
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // Visual is null while no progress window exists, and the timer may fire at such a moment.
        if (Visual && Visual->Progress->value() >= 20) Visual->btnStop->click();
    });
    stopper.start();
    // Does not return until the walk ends, so the stop can come only from the timer, through
    // events handled during the walk.
    Form->TplAll();
    stopper.stop();
    std::set<int32_t> first20;
    for (int i = 1; i <= 20; ++i) first20.insert(i);
    // Exactly rows 1 to 20 must differ. If events were handled less often than after each row, the
    // click would come late and rows beyond 20 would change as well.
    EXPECT_EQ(ChangedRows(before, Rows()), first20);
    EXPECT_FALSE(Form->Busy());
}

// --- pictures ---------------------------------------------------------------------------------------

constexpr const char* kJpegCheck = R"PY(
import sys
from PIL import Image
jpg, bmp = sys.argv[1], sys.argv[2]
K1 = [16,11,10,16,24,40,51,61, 12,12,14,19,26,58,60,55, 14,13,16,24,40,57,69,56, 14,17,22,29,51,87,80,62,
      18,22,37,56,68,109,103,77, 24,35,55,64,81,104,113,92, 49,64,78,87,103,121,120,101, 72,92,95,98,112,100,103,99]
K2 = [17,18,24,47,99,99,99,99, 18,21,26,66,99,99,99,99, 24,26,56,99,99,99,99,99, 47,66,99,99,99,99,99,99] + [99] * 32
scale = 200 - 2 * 85
def scaled(t):
    return [min(255, max(1, (v * scale + 50) // 100)) for v in t]
im = Image.open(jpg)
ref = Image.open(bmp).convert('RGB')
problems = []
if im.format != 'JPEG': problems.append('format ' + str(im.format))
if not (im.info.get('progressive') or im.info.get('progression')): problems.append('not progressive')
if im.size != ref.size: problems.append('size %s' % (im.size,))
q = im.quantization
if list(q.get(0, [])) != scaled(K1): problems.append('luminance table %s' % list(q.get(0, [])))
if list(q.get(1, [])) != scaled(K2): problems.append('chrominance table %s' % list(q.get(1, [])))
a, b = im.convert('RGB').tobytes(), ref.tobytes()
err = sum(abs(x - y) for x, y in zip(a, b)) / len(b)
if err > 3: problems.append('mean error %.2f' % err)
print('ok %.2f' % err if not problems else '; '.join(problems))
)PY";

TEST_F(BookTemplatesTest, BitmapsOfEveryRowBecomeProgressiveJpegs) {
    const QString bmpPath = ToQString(Temp.File("gradient.bmp"));
    ASSERT_TRUE(WriteBmpWithPython(bmpPath, 64, 48));
    std::unique_ptr<TGraphic> png = QtEncoded<TPngImage>("PNG", 5, 4);
    std::unique_ptr<TGraphic> jpg = QtEncoded<TJPEGImage>("JPG", 6, 5);
    // The bytes are copied now because both pictures are moved into the part below, after which
    // the pointers are empty.
    const std::string pngBytes(png->Data()), jpgBytes(jpg->Data());
    // The builder moves png and jpg out of the enclosing scope, so it can run only once. That is
    // why the finished bytes are reused for every row. Its items are 0 text, 1 bitmap, 2 PNG, 3
    // JPEG, 4 hot picture and 5 table, and the checks below use these indexes.
    const std::string part = PartRVF(*Style, [&](TRVRootData& d) {
        d.AddNL(u"до", 0, 0);
        auto pic = std::make_unique<TRVGraphicItemInfo>(&d, BitmapFromFile(bmpPath), TRVVAlign::rvvaMiddle);
        // The picture stays in the paragraph of the text before it.
        pic->ParaNo = -1;
        pic->Tag = TRVTag::FromString(u"метка");
        d.AddItemR("снимок", std::move(pic));
        auto p2 = std::make_unique<TRVGraphicItemInfo>(&d, std::move(png), TRVVAlign::rvvaBaseline);
        p2->ParaNo = -1;
        d.AddItemR("png", std::move(p2));
        auto p3 = std::make_unique<TRVGraphicItemInfo>(&d, std::move(jpg), TRVVAlign::rvvaBaseline);
        p3->ParaNo = -1;
        d.AddItemR("jpg", std::move(p3));
        // A hot picture and a picture in a table cell also hold bitmaps, but the conversion leaves
        // them as they are; the checks below expect TBitmap for both.
        auto hot = std::make_unique<TRVHotGraphicItemInfo>(&d, BitmapFromFile(bmpPath), TRVVAlign::rvvaBaseline);
        hot->ParaNo = 0;
        d.AddItemR("hot", std::move(hot));
        auto table = std::make_unique<TRVTableItemInfo>(1, 1, &d);
        table->GetCells(0, 0)->Clear();
        table->GetCells(0, 0)->AddItemR("cell", std::make_unique<TRVGraphicItemInfo>(table->GetCells(0, 0),
                                                                                     BitmapFromFile(bmpPath), TRVVAlign::rvvaBaseline));
        d.AddItemR({}, std::move(table));
    });
    for (int i = 1; i <= 3; ++i) AddRow(i, 1, u"С картинками", {part, {}, part, {}});
    const RowsImage before = Rows();
    Dialogs.Scripts.push_back({QStringLiteral("ConvertImagesForm"), {{QStringLiteral("rgScopeAll"), true}}, {}});
    Main->UpdateActions();
    Main->Action("actConvertImages")->trigger();
    ASSERT_FALSE(Dialogs.Messages.empty());
    // Two parts of three rows with one top-level bitmap each.
    EXPECT_EQ(Dialogs.Messages.back().Text,
              u"Конвертация картинок завершена\rДля уменьшения размера файла, сохраните его под новым именем.\rМеню "
              u"\"Файл -> Сохранить как...\".\rСконвертировано картинок: 6.");
    const RowsImage after = Rows();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(after.at(i).Parts[1], before.at(i).Parts[1]) << "empty part rewritten";
        for (int k : {0, 2}) {
            const auto doc = Load(after.at(i).Parts[k]);
            ASSERT_EQ(doc->ItemCount(), 6);
            const auto* pic = dynamic_cast<const TRVGraphicItemInfo*>(doc->GetItem(1));
            ASSERT_TRUE(pic && pic->Image);
            // The checks that follow use the picture as a JPEG, so a wrong class ends the test
            // here.
            ASSERT_STREQ(pic->Image->ClassName(), "TJPEGImage");
            // Only the image may be replaced: name, alignment and tag belong to the item and must
            // stay.
            EXPECT_EQ(pic->ItemText, "снимок");
            EXPECT_EQ(pic->VAlign, TRVVAlign::rvvaMiddle);
            EXPECT_EQ(String(pic->Tag.AsString()), u"метка");
            // Equal bytes show that the PNG and the JPEG were not encoded again, which for a JPEG
            // would cost quality.
            EXPECT_EQ(std::string(static_cast<const TRVGraphicItemInfo*>(doc->GetItem(2))->Image->Data()), pngBytes);
            EXPECT_EQ(std::string(static_cast<const TRVGraphicItemInfo*>(doc->GetItem(3))->Image->Data()), jpgBytes);
            EXPECT_STREQ(static_cast<const TRVGraphicItemInfo*>(doc->GetItem(4))->Image->ClassName(), "TBitmap");
            const auto* table = dynamic_cast<const TRVTableItemInfo*>(doc->GetItem(5));
            ASSERT_TRUE(table);
            EXPECT_STREQ(static_cast<const TRVGraphicItemInfo*>(table->GetCells(0, 0)->GetItem(0))->Image->ClassName(), "TBitmap");
            // The outside check runs once, since all six converted pictures come from the same
            // bitmap file.
            if (i == 1 && k == 0) {
                const QString jpgPath = ToQString(Temp.File("converted.jpg"));
                QFile out(jpgPath);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(pic->Image->Data().data(), static_cast<qint64>(pic->Image->Data().size()));
                // Closed before the tool starts, so that the whole picture is on disk when it is
                // read.
                out.close();
                const auto check = RunOutsideTool(QStringLiteral("/usr/bin/python3"),
                                                  {QStringLiteral("-c"), QString::fromUtf8(kJpegCheck), jpgPath, bmpPath});
                ASSERT_TRUE(check);
                EXPECT_TRUE(check->startsWith("ok")) << check->toStdString();
            }
        }
    }
    // Converting again changes nothing: the parts hold no bitmap that may be converted.
    Main->Action("actConvertImages")->trigger(); // no script: cancelled
    Dialogs.Scripts.push_back({QStringLiteral("ConvertImagesForm"), {{QStringLiteral("rgScopeAll"), true}}, {}});
    Main->Action("actConvertImages")->trigger();
    EXPECT_EQ(Rows(), after);
    EXPECT_TRUE(Dialogs.Messages.back().Text.ends_with(u"\rСконвертировано картинок: 0."));
}

// A picture whose bytes cannot be decoded is not left as a bare box: the view names it, its part and
// its recipe.
TEST_F(BookTemplatesTest, TheViewNamesAPictureItCannotDraw) {
    // A whole PNG whose compressed pixels are garbage (its chunk's check sum made to fit them).
    std::string bytes(QtEncoded<TPngImage>("PNG", 5, 4)->Data());
    // A PNG chunk is a four-byte length, a four-byte type, the data and a four-byte check sum. The
    // length therefore lies just before the name found here, and the data begins four bytes after
    // it.
    const size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The length is stored with the high byte first. The casts keep bytes of 0x80 and above from
    // turning negative and spoiling the sum.
    const uint32_t length = (uint8_t(bytes[idat - 4]) << 24) | (uint8_t(bytes[idat - 3]) << 16) | (uint8_t(bytes[idat - 2]) << 8) |
                            uint8_t(bytes[idat - 1]);
    // The length stays the same, so the chunks that follow are still found. The first byte becomes
    // 0x5A, whose low four bits are not the 8 that a zlib stream must have, so decompression fails
    // at once.
    for (uint32_t i = 0; i < length; ++i) bytes[idat + 4 + i] = static_cast<char>(0x5A ^ i);
    // The check sum covers the type and the data but not the length field, hence the start at the
    // name and length + 4 bytes.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + idat), length + 4);
    // Written with the high byte first: i = 0 stores the top eight bits and i = 3 the lowest.
    for (int i = 0; i < 4; ++i) bytes[idat + 4 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    const std::string part = PartRVF(*Style, [&](TRVRootData& d) {
        auto png = std::make_unique<TPngImage>();
        png->LoadFromBytes(bytes);
        auto pic = std::make_unique<TRVGraphicItemInfo>(&d, std::move(png), TRVVAlign::rvvaBaseline);
        pic->ParaNo = 0;
        d.AddItemR(StringToAnsi(u"фото"), std::move(pic)); // a picture's name is kept in the code page
    });
    // The broken picture is in the second part, which the notice calls «Состав».
    AddRow(1, 1, u"Пирог", {std::string(), part, std::string(), std::string()});
    AddRow(2, 1, u"Каша", {});
    Form->TreeView->setCurrentItem(Form->FindNodeByID(1));
    // isHidden reports the widget's own state. isVisible would also be false if a parent, such as
    // a page that is not current, were not shown.
    EXPECT_FALSE(Form->ViewNotice->isHidden());
    EXPECT_EQ(Form->ViewNotice->text(), QStringLiteral("Картинку «фото» в части «Состав» рецепта «Пирог» не удаётся показать: "
                                                       "она повреждена или записана в неизвестном формате."));
    // Selecting a recipe without pictures must take the notice away, or it would seem to speak of
    // the new recipe.
    Form->TreeView->setCurrentItem(Form->FindNodeByID(2));
    EXPECT_TRUE(Form->ViewNotice->isHidden());
}

TEST_F(BookTemplatesTest, CurrentRecipeConversionGoesThroughItsEditors) {
    const QString bmpPath = ToQString(Temp.File("g.bmp"));
    ASSERT_TRUE(WriteBmpWithPython(bmpPath, 16, 12));
    const std::string part = PartRVF(*Style, [&](TRVRootData& d) {
        auto pic = std::make_unique<TRVGraphicItemInfo>(&d, BitmapFromFile(bmpPath), TRVVAlign::rvvaBaseline);
        pic->ParaNo = 0;
        d.AddItemR("", std::move(pic));
    });
    AddRow(1, 1, u"Первый", {part, {}, {}, part});
    // Holds the same bitmap as the first recipe and must keep it, which shows that the conversion
    // is limited to the selected one.
    AddRow(2, 1, u"Второй", {part, {}, {}, {}});
    Form->TreeView->setCurrentItem(Form->FindNodeByID(1));
    const RowsImage before = Rows();
    // Scope 0 is the current recipe. Its parts 0 and 3 hold one bitmap each, which gives the 2 in
    // the status text below.
    Form->ConvertImagesIn(0);
    const RowsImage after = Rows();
    EXPECT_EQ(ChangedRows(before, after), (std::set<int32_t>{1}));
    for (int k : {0, 3}) {
        const auto doc = Load(after.at(1).Parts[k]);
        ASSERT_EQ(doc->ItemCount(), 1);
        EXPECT_STREQ(static_cast<const TRVGraphicItemInfo*>(doc->GetItem(0))->Image->ClassName(), "TJPEGImage");
    }
    EXPECT_EQ(Main->StatusBarLabel->text(), QStringLiteral("Конвертация картинок завершена. Сконвертировано картинок: 2."));
}

TEST_F(BookTemplatesTest, APictureAloneIsPastedAsJpegAndWithTextAsText) {
    AddRow(1, 1, u"Рецепт", {std::string(), {}, {}, {}});
    Form->TreeView->setCurrentItem(Form->FindNodeByID(1));
    ZIdodUvezEdit* ed = Form->edDescr;
    // Pasting needs an enabled editor, which is why a recipe was selected first.
    ASSERT_TRUE(ed->isEnabled());
    QImage shot(40, 30, QImage::Format_RGB32);
    shot.fill(QColor(200, 100, 50));
    auto* alone = new QMimeData;
    alone->setImageData(shot);
    // The clipboard takes ownership of the data object, so the test must not delete it and makes a
    // new one for the second paste.
    QApplication::clipboard()->setMimeData(alone);
    ed->PasteDef();
    int jpegs = 0, bitmaps = 0;
    for (int i = 0; i < ed->RVData().ItemCount(); ++i)
        if (const auto* p = dynamic_cast<const TRVGraphicItemInfo*>(ed->RVData().GetItem(i))) {
            // ClassName returns a C string; the view makes the comparison one of characters, not
            // of pointers.
            jpegs += std::string_view(p->Image->ClassName()) == "TJPEGImage";
            bitmaps += std::string_view(p->Image->ClassName()) == "TBitmap";
            EXPECT_EQ(p->Image->Width(), 40);
        }
    EXPECT_EQ(jpegs, 1);
    EXPECT_EQ(bitmaps, 0);
    EXPECT_TRUE(Form->isModified);

    auto* both = new QMimeData;
    both->setImageData(shot);
    both->setText(QStringLiteral("просто текст"));
    QApplication::clipboard()->setMimeData(both);
    // With both formats offered the text must win, so the only picture in the editor is still the
    // one from the first paste.
    ed->PasteDef();
    int pictures = 0;
    String text;
    for (int i = 0; i < ed->RVData().ItemCount(); ++i) {
        pictures += dynamic_cast<const TRVGraphicItemInfo*>(ed->RVData().GetItem(i)) != nullptr;
        // Style numbers from 0 up are texts. They are joined before the search, so it does not
        // matter whether the pasted words form an item of their own.
        if (ed->RVData().GetItem(i)->StyleNo >= 0) text += ed->RVData().GetItemTextW(i);
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_NE(text.find(u"просто текст"), String::npos);
}

} // namespace book_templates_test
} // namespace brimlow
