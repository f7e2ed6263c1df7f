// Damaged books opened through the book window, a table of damage (the file cut at 30, 50, 70 and 90 %
// of its size; blocks overwritten in the header, in the pages of the tree's table, in a record page
// under its intact header, in a recipe's text) on a book of 512-byte pages (as New makes it) and one of
// 4096-byte pages (as Save As writes it); and every byte past the signature overwritten. Each ends either
// in an opened book that keeps every item whose record page is still in the file and whose repair report
// agrees with what the book then holds, item by item and part by part, against the book as it was
// written (a book whose tree's table is lost whole opens without its items, and its report says so); or,
// when nothing of the book is left to read, in an error that says no book could be read, with the file
// left as it was. Either way the tree agrees with what the user is told: an item it cannot place as its
// row says is named.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "BookRowsSupport.h"
#include "app/BookTables.h"
#include "app/EngineDialogs.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/core/CodePage.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace damaged_books_test {

using namespace brimlow::testing;

constexpr const char16_t* kPartNames[] = {u"«Описание»", u"«Состав»", u"«Приготовление»", u"«Примечание»"};

// A book as it was written: its rows and its style sheet's bytes.
struct Truth {
    RowsImage Rows;
    std::string Styles;
};

Truth ReadTruth(const String& file) {
    OpenBook book(file, u"TruthDB", false);
    Truth t;
    t.Rows = book.Rows();
    book.Settings->First();
    t.Styles = static_cast<TBlobField*>(book.Settings->FieldByName(u"Styles"))->AsBytes();
    return t;
}

// What a repair report's text says, read back from its lines.
struct ReportClaims {
    int64_t Before = -1; // -1: "неизвестно"
    int64_t After = -1;
    bool StylesKept = false;
    bool StylesNeverSet = false;
    bool NothingLost = false;
    std::set<String> LostNames;
    int64_t LostUnnamed = 0;
    std::set<std::pair<String, String>> LostParts; // (part words, item name)
    int64_t MorePartsLost = 0;
    std::set<String> Orphans;
};

// The «…» names of a text, in order.
std::vector<String> Quoted(const String& text) {
    std::vector<String> out;
    for (size_t at = text.find(u'«'); at != String::npos; at = text.find(u'«', at + 1)) {
        const size_t end = text.find(u'»', at);
        if (end == String::npos) break;
        out.push_back(text.substr(at + 1, end - at - 1));
    }
    return out;
}

int64_t NumberAfter(const String& text, const String& marker) {
    const size_t at = text.find(marker);
    if (at == String::npos) return -1;
    int64_t n = 0;
    bool any = false;
    for (size_t i = at + marker.size(); i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, any = true)
        n = n * 10 + (text[i] - u'0');
    return any ? n : -1;
}

ReportClaims ReadClaims(const String& text) {
    ReportClaims c;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\r', start);
        if (end == String::npos) end = text.size();
        const String line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(u"Разделы и рецепты: было ")) {
            c.Before = NumberAfter(line, u"было ");
            c.After = NumberAfter(line, u"осталось ");
        } else if (line.starts_with(u"Оформление текстов книги: ")) {
            c.StylesKept = line.ends_with(u"сохранилось.");
            c.StylesNeverSet = line.ends_with(u"не было задано.");
        } else if (line == u"Данные не потеряны.") {
            c.NothingLost = true;
        } else if (line.starts_with(u"– все разделы и рецепты книги (")) {
            // Every item, by name where the damaged file showed it, and counted where the count is known.
            for (const String& n : Quoted(line)) c.LostNames.insert(n);
            c.LostUnnamed = std::max<int64_t>(0, NumberAfter(line, u"книги (") - static_cast<int64_t>(c.LostNames.size()));
        } else if (line.starts_with(u"– разделы и рецепты (")) {
            for (const String& n : Quoted(line)) c.LostNames.insert(n);
        } else if (line.find(u"названия которых прочитать не удалось: ") != String::npos) {
            c.LostUnnamed = NumberAfter(line, u"не удалось: ");
        } else if (line.starts_with(u"– часть ")) {
            const std::vector<String> q = Quoted(line);
            if (q.size() >= 2) c.LostParts.insert({u"«" + q[0] + u"»", q[1]});
        } else if (line.starts_with(u"– и ещё частей")) {
            c.MorePartsLost = NumberAfter(line, u": ");
        } else if (line.starts_with(u"– разделы, в которых лежали ")) {
            for (const String& n : Quoted(line)) c.Orphans.insert(n);
        }
    }
    return c;
}

// Checks that the tree and what the user was told agree: every node lies under the section its row
// names; every node shown at the top level although its row names a parent, and every node read before
// its section (by the rows' Level and SortCode), is named in the text (or counted past the names listed).
// Whether any node is so placed.
bool ExpectTreeAgreesWith(const QTreeWidget& tree, const RowsImage& rows, const String& text) {
    bool any = false;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it) {
        const TTreeNode* node = AsNode(*it);
        const TNodeData* data = node->Data();
        const String name = FromQString(node->text(0));
        bool named = true;
        if (const TTreeNode* parent = node->ParentNode()) {
            EXPECT_EQ(parent->Data()->ID, data->ParentID) << Utf16ToUtf8(name);
            EXPECT_EQ(parent->Data()->ItemType, TBookItemType::biSection) << Utf16ToUtf8(name);
            const auto row = rows.find(data->ID), above = rows.find(parent->Data()->ID);
            if (row != rows.end() && above != rows.end() &&
                std::pair(row->second.Level, row->second.SortCode) < std::pair(above->second.Level, above->second.SortCode))
                named = false;
        } else if (data->ParentID != 0) {
            named = false;
        }
        if (named) continue;
        any = true;
        EXPECT_TRUE(text.find(u"«" + name + u"»") != String::npos || text.find(u" и ещё ") != String::npos)
            << Utf16ToUtf8(name) << " is not named in: " << Utf16ToUtf8(text);
    }
    return any;
}

class DamagedBooksTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1000, 700);
        Main->show();
        Dialogs.DefaultAnswer = true;
    }
    void TearDown() override {
        Main.reset();
        AppTest::TearDown();
    }
    void CloseAll() {
        Main->actCloseAllClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // A book of three sections of three recipes each, every part with its own text, made through the
    // window (512-byte pages), and its copy written by Save As (4096-byte pages).
    void MakeBooks(const String& small, const String& big) {
        Dialogs.FileNames = {small};
        Main->actFileNewClick();
        TBookForm* f = Main->ActiveBookForm();
        ASSERT_NE(f, nullptr);
        ZIdodUvezEdit* editors[] = {f->edDescr, f->edStruct, f->edCook, f->edComment};
        for (int s = 0; s < 3; ++s) {
            // Beside the last section: at the top level.
            if (s > 0) f->TreeView->setCurrentItem(f->TreeView->topLevelItem(s - 1));
            f->NewSection();
            f->NameEdit->setText(QStringLiteral("Раздел %1").arg(s));
            f->PageControl1->setCurrentIndex(0);
            editors[0]->setFocus();
            ASSERT_TRUE(editors[0]->InsertText(u"Про раздел " + IntToStr(s)));
            const int section = f->TreeView->topLevelItemCount() - 1;
            for (int r = 0; r < 3; ++r) {
                f->TreeView->setCurrentItem(f->TreeView->topLevelItem(section));
                f->NewRecipe();
                f->NameEdit->setText(QStringLiteral("Рецепт %1-%2").arg(s).arg(r));
                for (int k = 0; k < 4; ++k) {
                    f->PageControl1->setCurrentIndex(k);
                    editors[k]->setFocus();
                    String text;
                    for (int i = 0; i < 30; ++i) text += u"Текст" + IntToStr(s * 100 + r * 10 + k) + u" ";
                    ASSERT_TRUE(editors[k]->InsertText(text));
                }
            }
        }
        f->Save();
        Dialogs.FileNames = {big};
        f->SaveAs();
        CloseAll();
    }

    std::unique_ptr<TBrimlowMainForm> Main;
};

// The offset of the page (of pageSize bytes, pages after the 380-byte header) that holds the byte at.
size_t PageOf(size_t at, size_t pageSize) { return 380 + (at - 380) / pageSize * pageSize; }

void Overwrite(std::string& bytes, size_t from, size_t count, uint32_t seed) {
    for (size_t i = 0; i < count && from + i < bytes.size(); ++i) bytes[from + i] = static_cast<char>((seed + i) * 2654435761u >> 13);
}

// The first place of a text in the file: as 8-bit text (code page 1251) or as UTF-16.
size_t Find(const std::string& bytes, const String& text) {
    const std::string ansi = StringToMultiByte(1251, text);
    if (const size_t at = bytes.find(ansi); at != std::string::npos) return at;
    std::string wide;
    for (char16_t c : text) wide += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes.find(wide);
}

// The offset of the record page (page type 10) of the file that holds an item's name; npos when none.
size_t RecordPageOf(const std::string& bytes, const String& name, size_t pageSize) {
    const std::string ansi = StringToMultiByte(1251, name);
    for (size_t at = bytes.find(ansi); at != std::string::npos; at = bytes.find(ansi, at + 1)) {
        const size_t page = PageOf(at, pageSize);
        if (bytes.compare(page, 4, "ABSP") == 0 && bytes[page + 8] == 10 && bytes[page + 9] == 0) return page;
    }
    return std::string::npos;
}

TEST_F(DamagedBooksTest, EveryRepairReportAgreesWithTheBookItLeaves) {
    TempDir temp;
    const String small = temp.File("small.qbk"), big = temp.File("big.qbk");
    MakeBooks(small, big);
    TEngineDialogs engine;

    struct Damage {
        const char* Rule;
        std::function<void(std::string&, size_t pageSize)> Apply;
        // The page sizes at which a book must open: some part of it is still readable. (A file that
        // keeps an item's record page must open in any case; one refused says why and stays as it was.)
        std::set<size_t> MustOpen = {512, 4096};
        bool UnwrittenRowsShow = false;
    };
    const Damage damages[] = {
        // 4096: the tree's table is lost whole (its definitions are past the cut), the style sheet's
        // table is there: the book opens without its items. 512: the table list is cut inside the style
        // sheet's entry, the definitions of both tables are left: the book opens without its items.
        {"cut at 30 %", [](std::string& b, size_t) { b.resize(b.size() * 30 / 100); }},
        {"cut at 50 %", [](std::string& b, size_t) { b.resize(b.size() * 50 / 100); }},
        {"cut at 70 %", [](std::string& b, size_t) { b.resize(b.size() * 70 / 100); }},
        {"cut at 90 %", [](std::string& b, size_t) { b.resize(b.size() * 90 / 100); }},
        {"blocks of the header overwritten (past the signature)", [](std::string& b, size_t) { Overwrite(b, 16, 496, 1); }},
        {"nothing of the book readable: every byte past the signature overwritten",
         [](std::string& b, size_t) { Overwrite(b, 16, b.size(), 3); }, {}},
        {"the tree's table: the pages of three recipes' rows overwritten",
         [](std::string& b, size_t pageSize) {
             std::vector<size_t> pages;
             for (const char16_t* name : {u"Рецепт 1-0", u"Рецепт 1-2", u"Рецепт 2-1"}) {
                 const size_t at = Find(b, name);
                 ASSERT_NE(at, std::string::npos) << Utf16ToUtf8(name);
                 pages.push_back(PageOf(at, pageSize));
             }
             for (size_t page : pages) Overwrite(b, page, pageSize, static_cast<uint32_t>(page));
         }},
        // The engine reads the bytes as records (a record carries no check of its own): rows that were
        // never written show in place of those that were there, and the window names every one it cannot
        // place as its row says.
        {"the tree's table: a section's record page overwritten under its intact header and slot map",
         [](std::string& b, size_t pageSize) {
             const size_t page = RecordPageOf(b, u"Раздел 1", pageSize);
             ASSERT_NE(page, std::string::npos);
             Overwrite(b, page + 48, pageSize - 48, 11);
         },
         {512, 4096}, true},
        {"a recipe's text: the page of its preparation overwritten",
         [](std::string& b, size_t pageSize) {
             const size_t at = Find(b, u"Текст112 Текст112");
             ASSERT_NE(at, std::string::npos);
             Overwrite(b, PageOf(at, pageSize), pageSize, 7);
         }},
    };
    for (const auto& [book, pageSize] : {std::pair{small, size_t(512)}, std::pair{big, size_t(4096)}}) {
        const Truth truth = ReadTruth(book);
        ASSERT_EQ(truth.Rows.size(), 12u);
        ASSERT_FALSE(truth.Styles.empty());
        const std::string good = FileBytes(book);
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.Rule) + ", pages of " + std::to_string(pageSize));
            std::string bytes = good;
            d.Apply(bytes, pageSize);
            // The items whose record page is still in the file, byte for byte: a repair keeps each of them.
            size_t mustKeep = 0;
            for (const auto& [id, row] : truth.Rows) {
                const size_t page = RecordPageOf(good, row.Name, pageSize);
                ASSERT_NE(page, std::string::npos) << Utf16ToUtf8(row.Name);
                if (page + pageSize <= bytes.size() && bytes.compare(page, pageSize, good, page, pageSize) == 0) ++mustKeep;
            }
            TempDir folder;
            const String file = folder.File("Книга.qbk");
            WriteFile(file, bytes);
            Dialogs.Messages.clear();
            Main->LoadFile(file);
            TBookForm* form = Main->ActiveBookForm();
            const auto report = std::find_if(Dialogs.Messages.begin(), Dialogs.Messages.end(),
                                             [](const auto& m) { return m.Text.starts_with(u"Файл книги «Книга.qbk»"); });
            if (d.MustOpen.count(pageSize)) {
                EXPECT_NE(form, nullptr) << "a book of which a part is readable opens";
            }
            if (d.MustOpen.empty()) {
                EXPECT_EQ(form, nullptr) << "a file with nothing of the book is refused";
            }
            if (!form) {
                // Refused: no item's record is left, the message says no book could be read, and the
                // file is as it was.
                EXPECT_EQ(mustKeep, 0u);
                ASSERT_EQ(Dialogs.Messages.size(), 1u);
                EXPECT_EQ(Dialogs.Messages[0].Text, u"Не удалось открыть файл \"" + file +
                                                        u"\".\rФайл повреждён: книгу из него прочитать не удалось. Файл оставлен как был.");
                EXPECT_EQ(FileBytes(file), bytes);
                continue;
            }
            // What the book holds now, against the book as it was written.
            const RowsImage rows = ReadRows(form->DB->DatabaseName(), "<unreadable>");
            std::set<int32_t> lost;
            std::set<std::pair<String, String>> changedParts;
            for (const auto& [id, row] : truth.Rows) {
                const auto now = rows.find(id);
                if (now == rows.end()) {
                    lost.insert(id);
                    continue;
                }
                for (int k = 0; k < 4; ++k)
                    if (now->second.Parts[k] != row.Parts[k]) changedParts.insert({kPartNames[k], row.Name});
            }
            if (!d.UnwrittenRowsShow) {
                EXPECT_EQ(rows.size() + lost.size(), truth.Rows.size()) << "no rows that were not written";
            }
            EXPECT_GE(rows.size(), mustKeep) << "every item whose record page remains is kept";
            int nodes = 0;
            for (QTreeWidgetItemIterator it(form->TreeView); *it; ++it) ++nodes;
            EXPECT_EQ(nodes, form->TblRecipes->RecordCount()) << "every row once in the tree";
            form->TblSettings->First();
            const bool stylesKept = static_cast<TBlobField*>(form->TblSettings->FieldByName(u"Styles"))->AsBytes() == truth.Styles;
            // The report (of the repair, or of an opening without one) names every item the tree shows
            // otherwise than its row says, and the tree puts no item under another section than its row's.
            const auto said = std::find_if(Dialogs.Messages.begin(), Dialogs.Messages.end(), [](const auto& m) {
                return m.Text.starts_with(u"Файл книги «Книга.qbk»") || m.Text.starts_with(u"В книге «Книга.qbk»");
            });
            const bool misplaced = ExpectTreeAgreesWith(*form->TreeView, rows, said == Dialogs.Messages.end() ? String() : said->Text);

            if (report == Dialogs.Messages.end()) {
                // Opened without a repair: nothing is gone (but what the engine reads in place of rows
                // that were overwritten), and each damaged part is named over the view when its item is
                // shown; a warning names the items the tree places otherwise than their rows say.
                if (!d.UnwrittenRowsShow) {
                    EXPECT_TRUE(lost.empty());
                }
                EXPECT_TRUE(stylesKept);
                for (const auto& [id, row] : truth.Rows) {
                    if (!rows.count(id) || rows.at(id).Name != row.Name) continue; // not the row written
                    form->TreeView->setCurrentItem(form->FindNodeByID(id));
                    bool damagedHere = false;
                    for (int k = 0; k < 4; ++k) damagedHere = damagedHere || changedParts.count({kPartNames[k], row.Name});
                    const String notice = FromQString(form->ViewNotice->text());
                    EXPECT_EQ(!form->ViewNotice->isHidden(), damagedHere) << Utf16ToUtf8(row.Name);
                    for (int k = 0; k < 4; ++k) {
                        if (changedParts.count({kPartNames[k], row.Name})) {
                            EXPECT_NE(notice.find(kPartNames[k]), String::npos) << Utf16ToUtf8(notice);
                        }
                    }
                }
                EXPECT_EQ(Dialogs.Messages.size(), misplaced ? 1u : 0u);
                if (misplaced) {
                    EXPECT_EQ(said, Dialogs.Messages.begin());
                    EXPECT_EQ(said->Type, TMsgDlgType::mtWarning);
                }
                CloseAll();
                continue;
            }
            const ReportClaims claims = ReadClaims(report->Text);
            SCOPED_TRACE(Utf16ToUtf8(report->Text));
            EXPECT_EQ(claims.After, static_cast<int64_t>(rows.size()));
            if (claims.Before >= 0) {
                EXPECT_EQ(claims.Before, static_cast<int64_t>(truth.Rows.size()));
                EXPECT_EQ(static_cast<int64_t>(claims.LostNames.size()) + claims.LostUnnamed, static_cast<int64_t>(lost.size()));
            }
            for (const String& name : claims.LostNames) {
                bool wasLost = false;
                for (int32_t id : lost) wasLost = wasLost || truth.Rows.at(id).Name == name;
                EXPECT_TRUE(wasLost) << Utf16ToUtf8(name);
            }
            // Every part that differs from what was written is named (or counted past the listed ones),
            // and no part that is whole.
            for (const auto& part : claims.LostParts)
                EXPECT_TRUE(changedParts.count(part)) << Utf16ToUtf8(part.first + u" " + part.second);
            EXPECT_EQ(static_cast<int64_t>(claims.LostParts.size()) + claims.MorePartsLost,
                      static_cast<int64_t>(changedParts.size()));
            EXPECT_EQ(claims.StylesKept, stylesKept);
            EXPECT_FALSE(claims.StylesNeverSet) << "the book had its formatting";
            for (const String& orphan : claims.Orphans) {
                bool shownAtTop = false;
                for (int i = 0; i < form->TreeView->topLevelItemCount(); ++i)
                    shownAtTop = shownAtTop || form->TreeView->topLevelItem(i)->text(0) == ToQString(orphan);
                EXPECT_TRUE(shownAtTop) << Utf16ToUtf8(orphan);
            }
            EXPECT_EQ(claims.NothingLost, claims.Before >= 0 && lost.empty() && changedParts.empty() && stylesKept &&
                                              claims.Orphans.empty() && !misplaced);
            EXPECT_EQ(report->Type, claims.NothingLost ? TMsgDlgType::mtInformation : TMsgDlgType::mtWarning);
            // A copy of the damaged file is kept beside the book.
            EXPECT_EQ(FileBytes(file + u".bak"), bytes);
            CloseAll();
        }
    }
}

} // namespace damaged_books_test
} // namespace brimlow
