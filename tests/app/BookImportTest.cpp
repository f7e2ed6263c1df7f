// The import of older-format books, end to end: files written by tools/oldbook-gen (versions 1 to 6)
// converted through the main window, the new book read back with tools/book-tool and compared item by
// item with the generator's manifest; damaged and hostile files in a helper process with an allocation
// limit; deep chains; names that must not be written over.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/core/Files.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
#include "platform/graphics/PictureConverter.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVParaInfo.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace book_import_test {

using namespace brimlow::testing;

const char* const kPartNames[] = {"Descr", "Struct", "Cook", "Comment"};

std::string Generator() { return SourceDir() + "/tools/oldbook-gen/oldbook-gen"; }

// Runs the generator with these arguments; true when it succeeded.
bool Generate(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/python3", Generator()});
    args.push_back("--rvf-tool");
    args.push_back(HelperProgram("RVF_TOOL"));
    return RunChildProcess(args) == 0;
}

// Every line a program writes.
std::vector<std::string> OutputLines(std::vector<std::string> args) {
    ChildProcess child(std::move(args));
    std::vector<std::string> lines;
    if (!child.Started()) return lines;
    for (std::string line; !(line = child.ReadLine()).empty();) lines.push_back(line);
    child.Finish();
    return lines;
}

// book-tool dump: the style sheet line and the rows by ID.
struct Dump {
    QJsonObject Head;
    std::map<int, QJsonObject> Rows;
    std::vector<int> Order; // IDs in the dump's order
};

// Several books in one run of the tool (its start-up is most of a small book's time), in the order given.
std::vector<Dump> DumpBooks(const std::vector<std::string>& files) {
    std::vector<std::string> args = {HelperProgram("BOOK_TOOL"), "dump"};
    args.insert(args.end(), files.begin(), files.end());
    // One file's lines come alone; several files' lines each follow a {"file": ...} line.
    std::vector<Dump> dumps(files.size() == 1 ? 1 : 0);
    for (const std::string& line : OutputLines(args)) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (files.size() > 1 && o.contains(QStringLiteral("file"))) {
            dumps.emplace_back();
            continue;
        }
        if (dumps.empty()) break;
        Dump& d = dumps.back();
        if (o.contains(QStringLiteral("styles")) || o.contains(QStringLiteral("error"))) d.Head = o;
        else {
            d.Rows[o[QStringLiteral("ID")].toInt()] = o;
            d.Order.push_back(o[QStringLiteral("ID")].toInt());
        }
    }
    EXPECT_EQ(dumps.size(), files.size()) << "the tool stopped early";
    dumps.resize(files.size());
    return dumps;
}

Dump DumpBook(const String& file) { return DumpBooks({Utf16ToUtf8(file)})[0]; }

QJsonObject ReadJsonFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return QJsonDocument::fromJson(f.readAll()).object();
}

std::string PathBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Temporary files a conversion may have left in the folder: a new file beside a book ("<book>." and six
// letters or digits, perhaps with "-journal" or "-log"), or a ".tmp" file.
int LeftoverTemporaries(const std::string& folder) {
    static const std::regex beside(R"(.*\.[A-Za-z0-9]{6}(-journal|-log)?|.*\.tmp)");
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (std::regex_match(e.path().filename().string(), beside)) ++n;
    return n;
}

std::string Bits(const TFontInfo& f) {
    std::string bits;
    if (f.Style().Contains(TFontStyle::fsBold)) bits += "B";
    if (f.Style().Contains(TFontStyle::fsItalic)) bits += "I";
    if (f.Style().Contains(TFontStyle::fsUnderline)) bits += "U";
    if (f.Style().Contains(TFontStyle::fsStrikeOut)) bits += "S";
    return bits;
}

// The dumped items of a part grouped into paragraphs (an item that starts one carries "align").
std::vector<std::vector<QJsonObject>> ItemsByParagraph(const QJsonArray& items) {
    std::vector<std::vector<QJsonObject>> out;
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        if (out.empty() || item.contains(QStringLiteral("align"))) out.emplace_back();
        out.back().push_back(item);
    }
    return out;
}

class BookImportTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->show();
        Dialogs.DefaultAnswer = true;
    }
    void TearDown() override {
        Main.reset();
        AppTest::TearDown();
    }
    // Converts the older file through the main window into newBook; the window made.
    TBookForm* Import(const std::string& oldFile, const String& newBook) {
        Dialogs.FileNames = {newBook};
        Main->LoadFile(FromFileSystemName(oldFile));
        return Main->BookForms().empty() ? nullptr : Main->BookForms().front(); // the front one: the newest
    }
    void CloseAll() {
        Main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Messages other than the conversion question.
    std::vector<THeadlessDialogs::TMessage> Shown() const {
        std::vector<THeadlessDialogs::TMessage> out;
        for (const auto& m : Dialogs.Messages)
            if (m.Type != TMsgDlgType::mtConfirmation) out.push_back(m);
        return out;
    }

    TempDir Temp;
    std::unique_ptr<TBrimlowMainForm> Main;
};

TEST_F(BookImportTest, EveryVersionImportsItemByItemAsTheGeneratorWroteIt) {
    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string old = Temp.Path() + "/old" + std::to_string(version) + ".tbk";
        const std::string manifestFile = old + ".json";
        ASSERT_TRUE(Generate({"sample", std::to_string(version), old, "--manifest", manifestFile}));
        const String book = Temp.File("new" + std::to_string(version) + ".qbk");
        Dialogs.Messages.clear();
        TBookForm* form = Import(old, book);
        ASSERT_NE(form, nullptr);

        // Versions below 6 ask first, naming the file with its path; 6 converts without a question.
        std::vector<String> questions;
        for (const auto& m : Dialogs.Messages)
            if (m.Type == TMsgDlgType::mtConfirmation) questions.push_back(m.Text);
        if (version < 6) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_NE(questions[0].find(u"\"" + FromFileSystemName(old) + u"\" был создан"), String::npos);
        } else {
            EXPECT_TRUE(questions.empty());
        }
        EXPECT_TRUE(Shown().empty()) << Utf16ToUtf8(Shown().empty() ? String() : Shown()[0].Text);
        EXPECT_TRUE(form->HasBook());
        EXPECT_EQ(form->FileName(), book);
        // The first item is selected and shown, with its edit page; the name proposed was the older
        // file's with the book's extension.
        ASSERT_TRUE(form->Selected());
        EXPECT_EQ(form->Selected(), AsNode(form->TreeView->topLevelItem(0)));
        EXPECT_TRUE(form->PageControl->isTabVisible(form->PageControl->indexOf(form->TabEdit)));
        EXPECT_EQ(form->NameEdit->text(), form->Selected()->text(0));
        EXPECT_EQ(Dialogs.FileDialogs.back().FileName, FromFileSystemName(Temp.Path() + "/old" + std::to_string(version) + ".qbk"));
        // An item whose section comes later in the file stands at the top level.
        ASSERT_NE(form->FindNodeByID(5), nullptr);
        EXPECT_EQ(form->FindNodeByID(5)->parent(), nullptr);
        EXPECT_EQ(LeftoverTemporaries(Temp.Path()), 0);
        CloseAll();

        const QJsonObject manifest = ReadJsonFile(manifestFile);
        const Dump dump = DumpBook(book);
        ASSERT_FALSE(dump.Head.contains(QStringLiteral("error")));
        EXPECT_TRUE(dump.Head[QStringLiteral("styles")].isObject()); // the style sheet is stored
        const QJsonArray rows = manifest[QStringLiteral("rows")].toArray();
        ASSERT_EQ(dump.Rows.size(), static_cast<size_t>(rows.size()));
        for (const QJsonValue& rv : rows) {
            const QJsonObject want = rv.toObject();
            const int id = want[QStringLiteral("ID")].toInt();
            SCOPED_TRACE("ID " + std::to_string(id));
            ASSERT_EQ(dump.Rows.count(id), 1u);
            const QJsonObject got = dump.Rows.at(id);
            for (const char* column : {"ParentID", "ItemType", "Mark", "Name", "Level", "SortCode"})
                EXPECT_EQ(got[QLatin1String(column)], want[QLatin1String(column)]) << column;
            const QJsonArray wantParts = want[QStringLiteral("parts")].toArray();
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(kPartNames[k]);
                const QJsonValue gotPart = got[QStringLiteral("parts")].toObject()[QLatin1String(kPartNames[k])];
                if (wantParts[k].isNull()) {
                    // Nothing stored, or (versions 3 and 4, written again) a document without items.
                    EXPECT_TRUE(gotPart.isNull() || gotPart.toObject()[QStringLiteral("items")].toArray().isEmpty());
                    continue;
                }
                ASSERT_TRUE(gotPart.isObject());
                EXPECT_TRUE(gotPart.toObject()[QStringLiteral("ok")].toBool());
                const QJsonObject wp = wantParts[k].toObject();
                const auto paragraphs = ItemsByParagraph(gotPart.toObject()[QStringLiteral("items")].toArray());
                const QJsonArray wantParas = wp[QStringLiteral("paragraphs")].toArray();
                ASSERT_EQ(paragraphs.size(), static_cast<size_t>(wantParas.size()));
                const TItemStyle* templ = nullptr;
                if (wp.contains(QStringLiteral("template"))) templ = &Config->ItemStyle(2 * k + 1);
                for (size_t p = 0; p < paragraphs.size(); ++p) {
                    const QJsonArray wantRuns = wantParas[static_cast<int>(p)].toArray();
                    ASSERT_EQ(paragraphs[p].size(), static_cast<size_t>(wantRuns.size())) << "paragraph " << p;
                    for (size_t r = 0; r < paragraphs[p].size(); ++r) {
                        const QJsonObject item = paragraphs[p][r];
                        const QJsonObject run = wantRuns[static_cast<int>(r)].toObject();
                        if (run.contains(QStringLiteral("picture"))) {
                            EXPECT_EQ(item[QStringLiteral("kind")].toString(), QStringLiteral("picture"));
                            EXPECT_EQ(item[QStringLiteral("sha256")], run[QStringLiteral("picture")]);
                            continue;
                        }
                        EXPECT_EQ(item[QStringLiteral("text")], run[QStringLiteral("text")]);
                        if (templ) {
                            // Version 1: one paragraph per line in the part's template, font and paragraph.
                            EXPECT_EQ(item[QStringLiteral("font")].toString(), ToQString(templ->Font.FontName()));
                            EXPECT_EQ(item[QStringLiteral("size")].toInt(), templ->Font.Size());
                            EXPECT_EQ(item[QStringLiteral("bits")].toString().toStdString(), Bits(templ->Font));
                            static const char* const kAlign[] = {"left", "right", "center", "justify"};
                            EXPECT_EQ(item[QStringLiteral("align")].toString(),
                                      QLatin1String(kAlign[static_cast<int>(templ->Para.Alignment())]));
                            EXPECT_EQ(item[QStringLiteral("left")].toInt(), templ->Para.LeftIndent());
                            EXPECT_EQ(item[QStringLiteral("right")].toInt(), templ->Para.RightIndent());
                        } else if (run.contains(QStringLiteral("tag"))) {
                            EXPECT_EQ(item[QStringLiteral("tag")], run[QStringLiteral("tag")]);
                            EXPECT_TRUE(item[QStringLiteral("bits")].toString().contains(QLatin1Char('U')));
                        } else {
                            EXPECT_EQ(item[QStringLiteral("font")], run[QStringLiteral("font")]);
                            EXPECT_EQ(item[QStringLiteral("size")], run[QStringLiteral("size")]);
                            EXPECT_EQ(item[QStringLiteral("bits")], run[QStringLiteral("bits")]);
                        }
                    }
                }
            }
        }
        Main = std::make_unique<TBrimlowMainForm>();
    }
}

TEST_F(BookImportTest, UnknownVersionsRefusalAndCancelledNameCreateNothing) {
    struct Case {
        const char* rule;
        std::string bytes;
        bool answer;           // the conversion question's answer
        bool giveName;         // the save dialog confirmed
        const char16_t* error;   // nullptr: no error
        const char16_t* caption; // of the window left, when no error; nullptr: no window stays
    };
    const std::string v1 = std::string("TRAVOSK\x01\x00", 9) + std::string("\0\0\0\0", 4);
    const Case cases[] = {
        {"version 0", std::string("TRAVOSK\x00\x00", 9) + std::string(4, '\0'), true, true, u"Неизвестная версия файла", u"Новая книга"},
        {"version 7", std::string("TRAVOSK\x07\x00", 9) + std::string(4, '\0'), true, true, u"Неизвестная версия файла", u"Новая книга"},
        {"No to the question cancels quietly", v1, false, true, nullptr, nullptr},
        {"the name dialog cancelled", v1, true, false, nullptr, u"old.tbk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string old = Temp.Path() + "/old.tbk";
        std::ofstream(old, std::ios::binary | std::ios::trunc) << c.bytes;
        Dialogs.Messages.clear();
        Dialogs.DefaultAnswer = c.answer;
        Dialogs.FileNames = {};
        if (c.giveName) Dialogs.FileNames = {Temp.File("new.qbk")};
        Main->LoadFile(FromFileSystemName(old));
        const auto shown = Shown();
        if (c.error) {
            // The message names the file; no empty window stays.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].Text, u"Не удалось открыть файл \"" + FromFileSystemName(old) + u"\".\r" + c.error);
            EXPECT_TRUE(Main->BookForms().empty());
        } else if (!c.caption) {
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(Main->BookForms().empty());
        } else {
            EXPECT_TRUE(shown.empty());
            ASSERT_EQ(Main->BookForms().size(), 1u);
            EXPECT_FALSE(Main->BookForms().front()->HasBook());
            EXPECT_EQ(Main->BookForms().front()->windowTitle(), ToQString(c.caption));
        }
        EXPECT_FALSE(std::filesystem::exists(Temp.Path() + "/new.qbk"));
        EXPECT_EQ(LeftoverTemporaries(Temp.Path()), 0);
        EXPECT_EQ(PathBytes(old), c.bytes);
        Main = std::make_unique<TBrimlowMainForm>();
    }
}

TEST_F(BookImportTest, TheOlderFileAndOpenBooksAreNeverWrittenOver) {
    const std::string old = Temp.Path() + "/old.tbk";
    ASSERT_TRUE(Generate({"raw", "6", old, "--count", "2", "--items", "1:0,2:1"}));
    const std::string before = PathBytes(old);
    // The older file itself, through a symbolic link.
    ASSERT_EQ(::symlink(old.c_str(), (Temp.Path() + "/link.qbk").c_str()), 0);
    TBookForm* form = Import(old, Temp.File("link.qbk"));
    EXPECT_EQ(form, nullptr); // the window without a book is gone
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_NE(Shown()[0].Text.find(u"конвертируемого файла"), String::npos);
    EXPECT_EQ(PathBytes(old), before);
    EXPECT_TRUE(std::filesystem::is_symlink(Temp.Path() + "/link.qbk"));

    // A book another window has open.
    Dialogs.Messages.clear();
    TBookForm* first = Import(old, Temp.File("first.qbk"));
    ASSERT_TRUE(first && first->HasBook()) << (Shown().empty() ? std::string() : Utf16ToUtf8(Shown()[0].Text));
    const std::string firstBytes = PathBytes(Temp.Path() + "/first.qbk");
    const std::string copy = Temp.Path() + "/copy.tbk";
    std::filesystem::copy_file(old, copy);
    Import(copy, Temp.File("first.qbk"));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(Shown()[0].Text.ends_with(u"Файл " + Temp.File("first.qbk") + u" уже открыт!")) << Utf16ToUtf8(Shown()[0].Text);
    EXPECT_EQ(PathBytes(Temp.Path() + "/first.qbk"), firstBytes);
    EXPECT_EQ(LeftoverTemporaries(Temp.Path()), 0);
}

// A book name that cannot be created (here a folder's) is refused with the system's reason in Russian,
// and nothing of the converted book stays.
TEST_F(BookImportTest, ANameThatCannotBeCreatedIsRefusedWithTheSystemsReason) {
    const std::string old = Temp.Path() + "/old.tbk";
    ASSERT_TRUE(Generate({"raw", "6", old, "--count", "2", "--items", "1:0,2:1"}));
    const String folder = Temp.File("Папка.qbk");
    ASSERT_TRUE(std::filesystem::create_directory(FileSystemName(folder)));
    EXPECT_EQ(Import(old, folder), nullptr);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].Text, u"Не удалось открыть файл \"" + FromFileSystemName(old) + u"\".\rНе удалось создать файл \"" +
                                   folder + u"\": Это каталог.");
    EXPECT_TRUE(std::filesystem::is_directory(FileSystemName(folder)));
    EXPECT_EQ(LeftoverTemporaries(Temp.Path()), 0);
}

TEST_F(BookImportTest, ItemsWithoutIdentifierGetTheEnginesAndKeepTheirPlace) {
    const std::string old = Temp.Path() + "/noid.tbk";
    ASSERT_TRUE(Generate({"raw", "6", old, "--count", "3", "--items", "0:0,0:0,4:0"}));
    TBookForm* form = Import(old, Temp.File("noid.qbk"));
    ASSERT_TRUE(form && form->HasBook());
    EXPECT_TRUE(Shown().empty());
    ASSERT_EQ(form->TreeView->topLevelItemCount(), 3);
    std::vector<int32_t> treeIDs;
    for (int i = 0; i < 3; ++i) treeIDs.push_back(AsNode(form->TreeView->topLevelItem(i))->Data()->ID);
    CloseAll();
    const Dump dump = DumpBook(Temp.File("noid.qbk"));
    ASSERT_EQ(dump.Rows.size(), 3u);
    EXPECT_EQ(dump.Rows.count(0), 0u); // no row keeps ID 0
    EXPECT_EQ(dump.Rows.count(4), 1u);
    // The tree's nodes carry the IDs the rows got, in file order (SortCode 0, 1, 2).
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(dump.Rows.count(treeIDs[i]), 1u);
        EXPECT_EQ(dump.Rows.at(treeIDs[i])[QStringLiteral("SortCode")].toInt(), i);
    }
}

TEST_F(BookImportTest, AChainDeeperThanTheLevelColumnContinuesAtTheTopLevel) {
    const std::string old = Temp.Path() + "/chain.tbk";
    ASSERT_TRUE(Generate({"chain", "6", old, "300"}));
    TBookForm* form = Import(old, Temp.File("chain.qbk"));
    ASSERT_TRUE(form && form->HasBook());
    EXPECT_TRUE(Shown().empty());
    CloseAll();
    const Dump dump = DumpBook(Temp.File("chain.qbk"));
    ASSERT_EQ(dump.Rows.size(), 301u);
    // Sections 1..256 hang one under the other at levels 0..255; 257 would be at 256: it starts again
    // at the top level (the second top-level item), and the rest follow it.
    for (int id = 1; id <= 301; ++id) {
        SCOPED_TRACE(id);
        const QJsonObject row = dump.Rows.at(id);
        EXPECT_EQ(row[QStringLiteral("ParentID")].toInt(), id - 1);
        EXPECT_EQ(row[QStringLiteral("Level")].toInt(), id <= 256 ? id - 1 : id - 257);
        EXPECT_EQ(row[QStringLiteral("SortCode")].toInt(), id == 257 ? 1 : 0);
    }
}

// Damaged and hostile files in the helper, with at most 64 MB per allocation: each ends in the
// expected message, keeps exactly the complete items, and leaves no temporary file.
TEST_F(BookImportTest, DamagedFilesEndInTheirMessageKeepingCompleteItems) {
    struct Case {
        std::string rule;
        std::string file;
        std::string message; // "" none
        int rows;            // -1: no book
    };
    std::vector<Case> cases;
    const std::string readError = "Ошибка чтения файла.|Возможно файл был поврежден.";
    for (int version : {1, 6}) {
        const std::string whole = Temp.Path() + "/whole" + std::to_string(version) + ".tbk";
        ASSERT_TRUE(Generate({"raw", std::to_string(version), whole, "--count", "2", "--items", "7:0,8:7"}));
        const std::string bytes = PathBytes(whole);
        const size_t itemSize = (bytes.size() - 13) / 2;
        for (size_t n = 0; n <= bytes.size(); ++n) {
            Case c{"version " + std::to_string(version) + " prefix " + std::to_string(n),
                   Temp.Path() + "/p" + std::to_string(version) + "_" + std::to_string(n) + ".tbk", "", -1};
            std::ofstream(c.file, std::ios::binary) << bytes.substr(0, n);
            const size_t complete = n < 13 ? 0 : (n - 13) / itemSize;
            if (n < 7) c.message = "Неизвестный формат файла";
            else if (n < 13) c.message = readError, c.rows = n < 9 ? -1 : 0;
            else if (n == bytes.size()) c.rows = 2;
            else if ((n - 13) % itemSize == 0)
                c.message = "Ожидалось 2 элементов, а загружено " + std::to_string(complete) + ".|Возможно файл поврежден.",
                c.rows = static_cast<int>(complete);
            else c.message = readError, c.rows = static_cast<int>(complete);
            cases.push_back(c);
        }
    }
    const std::string header6("TRAVOSK\x06\x00", 9);
    auto crafted = [&](const std::string& rule, const std::string& bytes, const std::string& message, int rows) {
        Case c{rule, Temp.Path() + "/c" + std::to_string(cases.size()) + ".tbk", message, rows};
        std::ofstream(c.file, std::ios::binary) << bytes;
        cases.push_back(c);
    };
    const std::string item = std::string("\x01\x07\0\0\0\0\0\0\0", 9);
    crafted("count 2^31-1", header6 + std::string("\xff\xff\xff\x7f", 4) + item + std::string(16 + 4 + 8, '\0'),
            "Ожидалось 2147483647 элементов, а загружено 1.|Возможно файл поврежден.", 1);
    crafted("count -1", header6 + std::string("\xff\xff\xff\xff", 4) + item + std::string(28, '\0'), readError, 0);
    crafted("a name of 2^31-1 bytes", header6 + std::string("\x01\0\0\0", 4) + item + std::string("\xff\xff\xff\x7f", 4) +
            std::string(64, 'x'), readError, 0);
    crafted("a part of 2^31-1 bytes", header6 + std::string("\x01\0\0\0", 4) + item + std::string(4, '\0') +
            std::string("\xff\xff\xff\x7f", 4) + std::string(64, 'x'), readError, 0);
    crafted("a part of -1 bytes is empty", header6 + std::string("\x01\0\0\0", 4) + item + std::string(4, '\0') +
            std::string("\xff\xff\xff\xff", 4) + std::string(12 + 8, '\0'), "", 1);
    crafted("item type 2", header6 + std::string("\x01\0\0\0", 4) + "\x02" + item.substr(1) + std::string(28, '\0'), readError, 0);
    const std::string repeated = Temp.Path() + "/repeated.tbk";
    ASSERT_TRUE(Generate({"raw", "6", repeated, "--count", "3", "--items", "7:0,7:0,9:0"}));
    cases.push_back({"a repeated ID", repeated, "*", 1});

    std::vector<std::string> args = {"/usr/bin/env", "ASAN_OPTIONS=max_allocation_size_mb=64:allocator_may_return_null=0:intercept_tls_get_addr=0",
                                     HelperProgram("IMPORT")};
    for (size_t i = 0; i < cases.size(); ++i) {
        args.push_back(cases[i].file);
        args.push_back(Temp.Path() + "/out" + std::to_string(i) + ".qbk");
    }
    const std::vector<std::string> lines = OutputLines(args);
    std::vector<std::string> books;
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].rows >= 0) books.push_back(Temp.Path() + "/out" + std::to_string(i) + ".qbk");
    const std::vector<Dump> dumps = DumpBooks(books);
    size_t nextDump = 0;
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.rule);
        std::vector<std::string> messages;
        bool book = false;
        for (; at < lines.size() && lines[at] != "done"; ++at) {
            if (lines[at].starts_with("message ") && !lines[at].starts_with("message confirmation"))
                messages.push_back(lines[at].substr(lines[at].find(' ', 8) + 1));
            if (lines[at].starts_with("book ")) book = true;
        }
        ASSERT_LT(at, lines.size()) << "the helper stopped early";
        ++at;
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0]);
        } else if (c.message == "*") {
            EXPECT_EQ(messages.size(), 1u);
        } else {
            // A failure that ends the open names the file; one shown while importing does not.
            ASSERT_EQ(messages.size(), 1u);
            const std::string named = "Не удалось открыть файл \"" + c.file + "\".|";
            EXPECT_EQ(messages[0].starts_with(named) ? messages[0].substr(named.size()) : messages[0], c.message);
        }
        const std::string out = Temp.Path() + "/out" + std::to_string(i) + ".qbk";
        if (c.rows < 0) {
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        EXPECT_TRUE(book);
        const Dump& dump = dumps[nextDump++];
        EXPECT_EQ(dump.Rows.size(), static_cast<size_t>(c.rows));
        // After a read error the style sheet is not stored; after other endings it is.
        EXPECT_EQ(dump.Head[QStringLiteral("styles")].isNull(), c.message == readError);
    }
    EXPECT_EQ(LeftoverTemporaries(Temp.Path()), 0);
}

} // namespace book_import_test
} // namespace brimlow

namespace brimlow {
namespace book_import_test {

using namespace brimlow::testing;

// book-tool dump of a book whose rows cannot all be read along idxID (the slot of row 6 on its record
// page marked empty, so the index names a record that is not there): an error line and exit code 1,
// never a dump of rows 1 to 5 that looks complete. A record page is a 40-byte header, then the slot
// bitmap (bit 0 of its first byte: slot 0); at 512-byte pages a Recipes row fills a page alone.
// book-tool check counts the sound book's pages (31 Recipes pages of one slot, the Settings page of
// trunc(471 / 9.125) = 51 slots) and names the damage with exit code 1.
TEST_F(BookImportTest, BookToolReportsRowsItCannotReadAsAnError) {
    const String file = Temp.File("unreadable.qbk");
    BookFile::Create(file, 512);
    {
        BookFile book(file);
        for (int32_t id = 1; id <= 31; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "item " + std::to_string(id) + ".";
            book.Insert(r);
        }
    }
    const std::string path = FileSystemName(file);
    auto check = [&](int& exitCode) {
        ChildProcess tool({HelperProgram("BOOK_TOOL"), "check", path});
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(tool.ReadLine())).object();
        exitCode = tool.Finish();
        return o;
    };
    int exitCode = -1;
    const QJsonObject sound = check(exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(sound[QStringLiteral("problems")].toArray().isEmpty());
    const QJsonObject records = sound[QStringLiteral("records")].toObject();
    EXPECT_EQ(records[QStringLiteral("pages")].toInt(), 32);
    EXPECT_EQ(records[QStringLiteral("records")].toInt(), 32);
    EXPECT_EQ(records[QStringLiteral("slots")].toInt(), 31 + 51);
    EXPECT_EQ(sound[QStringLiteral("indexes")].toObject()[QStringLiteral("entries")].toInt(), 31);
    std::string bytes = PathBytes(path);
    const size_t name = bytes.find("item 6.");
    ASSERT_NE(name, std::string::npos);
    const size_t slotBits = 380 + (name - 380) / 512 * 512 + 40;
    ASSERT_EQ(bytes[slotBits] & 1, 1);
    bytes[slotBits] = static_cast<char>(bytes[slotBits] & ~1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ChildProcess tool({HelperProgram("BOOK_TOOL"), "dump", path});
    std::vector<std::string> lines;
    for (std::string line; !(line = tool.ReadLine()).empty();) lines.push_back(line);
    EXPECT_EQ(tool.Finish(), 1);
    ASSERT_EQ(lines.size(), 7u) << "the style sheet line, rows 1 to 5, the error";
    EXPECT_EQ(lines.back().rfind("{\"error\":", 0), 0u) << lines.back();
    EXPECT_FALSE(check(exitCode)[QStringLiteral("problems")].toArray().isEmpty());
    EXPECT_EQ(exitCode, 1);
}

// book-tool check of an encrypted book: without its password (--password file:PATH) the pages cannot
// be read, which is a problem of the check (never a clean report of no records); with it the book is
// checked whole, and a wrong one is a problem too.
TEST_F(BookImportTest, BookToolChecksAnEncryptedBookOnlyWithItsPassword) {
    const String file = Temp.File("secret.qbk");
    BookFile::Create(file, 512, "pass word");
    {
        BookOpenOptions options;
        options.Password = "pass word";
        BookFile book(file, options);
        for (int32_t id = 1; id <= 3; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "item " + std::to_string(id);
            book.Insert(r);
        }
    }
    const std::string right = Temp.Path() + "/right.txt", wrong = Temp.Path() + "/wrong.txt";
    std::ofstream(right) << "pass word\n";
    std::ofstream(wrong) << "another\n";
    const struct {
        std::vector<std::string> password;
        int exitCode;
        int records; // -1: not counted
        const char* rule;
    } cases[] = {
        {{}, 1, -1, "no password"},
        {{"--password", "file:" + wrong}, 1, -1, "a wrong password"},
        {{"--password", "file:" + right}, 0, 3 + 1, "the password: Recipes and Settings rows"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {HelperProgram("BOOK_TOOL"), "check"};
        args.insert(args.end(), c.password.begin(), c.password.end());
        args.push_back(FileSystemName(file));
        ChildProcess tool(args);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(tool.ReadLine())).object();
        EXPECT_EQ(tool.Finish(), c.exitCode) << c.rule;
        const QJsonArray problems = o[QStringLiteral("problems")].toArray();
        EXPECT_EQ(problems.isEmpty(), c.exitCode == 0) << c.rule;
        if (c.password.empty() && !problems.isEmpty()) {
            EXPECT_TRUE(problems[0].toString().contains(QStringLiteral("encrypted"))) << c.rule;
        }
        if (c.records >= 0) {
            EXPECT_EQ(o[QStringLiteral("records")].toObject()[QStringLiteral("records")].toInt(), c.records) << c.rule;
        }
    }
}

// The converted book keeps the older file's identifiers, so the links between its recipes still lead
// to their targets: a click on the link in the view selects the recipe it names (RTF and RVF parts).
TEST_F(BookImportTest, LinksSelectTheirTargetsAfterAnImport) {
    for (int version = 2; version <= 6; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string old = Temp.Path() + "/links" + std::to_string(version) + ".tbk";
        ASSERT_TRUE(Generate({"sample", std::to_string(version), old}));
        TBookForm* form = Import(old, Temp.File("links" + std::to_string(version) + ".qbk"));
        ASSERT_TRUE(form && form->HasBook());
        form->TreeView->setCurrentItem(form->FindNodeByID(70001));
        int link = -1;
        for (int id = 0; id < 100 && link < 0; ++id) {
            TCustomRVData* data = nullptr;
            int itemNo = -1;
            if (form->Viewer->GetJumpPointLocation(id, data, itemNo) && data &&
                data->GetItemTag(itemNo).AsString() == u"recipe:70003")
                link = id;
        }
        ASSERT_GE(link, 0) << "the view shows the link";
        form->ViewerJump(form->Viewer, link);
        EXPECT_EQ(form->TreeView->currentItem(), form->FindNodeByID(70003));
        EXPECT_EQ(form->PageControl->currentWidget(), form->TabView);
        EXPECT_TRUE(Shown().empty()) << Utf16ToUtf8(Shown().front().Text);
        CloseAll();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->show();
    }
}

// Export of an imported recipe with two pictures, a link to another recipe and Cyrillic text: HTML with
// its pictures beside it, RTF and text, each checked by tests/app/data/check_export.py against the
// generator's manifest (html5lib for the page, a small RTF text reader and LibreOffice's text of the RTF,
// code page 1251 for the text file); the recipe link is plain text in the page and the RTF.
TEST_F(BookImportTest, ExportWritesTheComposedRecipeAsHtmlRtfAndText) {
    const std::string old = Temp.Path() + "/sample.tbk";
    ASSERT_TRUE(Generate({"sample", "6", old, "--manifest", old + ".json"}));
    TBookForm* form = Import(old, Temp.File("book.qbk"));
    ASSERT_TRUE(form && form->HasBook());
    // Pictures that are no JPEG become JPEG files through the platform's converter, as in the program.
    InstallPictureConverter();
    struct Uninstall {
        ~Uninstall() { SetPictureConverter(nullptr); }
    } uninstall;
    std::filesystem::create_directory(Temp.Path() + "/out");

    // Nothing selected: no dialog, nothing written.
    form->TreeView->setCurrentItem(nullptr);
    Dialogs.FileDialogs.clear();
    form->Export(1);
    EXPECT_TRUE(Dialogs.FileDialogs.empty());

    form->TreeView->setCurrentItem(form->FindNodeByID(70001));
    const struct {
        int kind;
        const char* typed;    // the name given to the dialog
        const char* written;  // the file that must exist then
        const char16_t* filter;
    } kinds[] = {{1, "Борщ", "Борщ.html", u"Файлы HTML (*.html,*.htm)|*.html;*.htm|Все файлы (*.*)|*.*"},
                 {2, "Борщ.rtf", "Борщ.rtf", u"RichText (*.rtf)|*.rtf|Все файлы (*.*)|*.*"},
                 {3, "Борщ", "Борщ.txt", u"Текстовые документы (*.txt)|*.txt|Все файлы (*.*)|*.*"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        Dialogs.FileDialogs.clear();
        Dialogs.Messages.clear();
        Dialogs.FileNames = {Temp.File(std::string("out/") + k.typed)};
        form->Export(k.kind);
        ASSERT_EQ(Dialogs.FileDialogs.size(), 1u);
        EXPECT_EQ(Dialogs.FileDialogs[0].FileName, u"Борщ"); // proposed: the node's text
        EXPECT_EQ(Dialogs.FileDialogs[0].Filter, k.filter);
        EXPECT_TRUE(Dialogs.Messages.empty());
        EXPECT_TRUE(std::filesystem::exists(Temp.Path() + "/out/" + k.written));
    }
    // LibreOffice reads the RTF file too: its text of it is checked as well.
    const char* office = nullptr;
    for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (std::filesystem::exists(candidate)) office = candidate;
    ASSERT_NE(office, nullptr) << "LibreOffice is missing: scripts/setup --test installs libreoffice-writer-nogui";
    ASSERT_EQ(RunChildProcess({"/usr/bin/timeout", "300", office, "--headless", "--norestore", "--nolockcheck",
                               "-env:UserInstallation=file://" + Temp.Path() + "/office-profile", "--convert-to",
                               "txt:Text (encoded):UTF8", "--outdir", Temp.Path() + "/office",
                               Temp.Path() + "/out/Борщ.rtf"}),
              0);
    const std::vector<std::string> lines =
        OutputLines({"/usr/bin/python3", SourceDir() + "/tests/app/data/check_export.py", old + ".json", "70001",
                     Temp.Path() + "/out/Борщ.html", Temp.Path() + "/out/Борщ.rtf", Temp.Path() + "/out/Борщ.txt",
                     Temp.Path() + "/office/Борщ.txt"});
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_EQ(all, "ok\n");
    // The page is UTF-8, whatever code pages the recipe's text styles have.
    EXPECT_NE(PathBytes(Temp.Path() + "/out/Борщ.html").find("charset=UTF-8"), std::string::npos);

    // A name typed on the edit page just before exporting is in the file; the name proposed for the
    // file has no colon and no question mark.
    form->StartEditing();
    form->NameEdit->setText(QStringLiteral("Борщ: как?"));
    Dialogs.FileDialogs.clear();
    Dialogs.FileNames = {Temp.File("out/renamed")};
    form->Export(3);
    ASSERT_EQ(Dialogs.FileDialogs.size(), 1u);
    EXPECT_EQ(Dialogs.FileDialogs[0].FileName, u"Борщ как");
    EXPECT_NE(PathBytes(Temp.Path() + "/out/renamed.txt").find("\xc1\xee\xf0\xf9: \xea\xe0\xea?"), std::string::npos);

    // A writer that cannot write (no such folder) ends in an error box.
    Dialogs.Messages.clear();
    Dialogs.FileNames = {Temp.File("missing/folder/Борщ.txt")};
    form->Export(3);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].Type, TMsgDlgType::mtError);
    EXPECT_NE(Shown()[0].Text.find(u"Не удалось сохранить файл"), String::npos);
}

} // namespace book_import_test
} // namespace brimlow

namespace brimlow {
namespace book_import_test {

using namespace brimlow::testing;

// Parts that lost a picture (a picture class no release knows) or whose RTF did not read to its end are
// counted in one information box at the end; the book keeps every item and what was read of them.
TEST_F(BookImportTest, LostPicturesAndPartialRtfAreCountedInOneInformationBox) {
    struct Case {
        int version;
        std::string from, to; // a same-length change of the generated file
        const char16_t* text;
    };
    const Case cases[] = {
        {3, "TPngImage", "TQqqImage",
         u"Конвертация завершена с потерями.\rТекстов, в которых не удалось прочитать рисунки или объекты: 1."},
        {2, "\\par\n}", "\\par\n ", u"Конвертация завершена с потерями.\rТекстов RTF, прочитанных не полностью: 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string old = Temp.Path() + "/lossy" + std::to_string(c.version) + ".tbk";
        ASSERT_TRUE(Generate({"sample", std::to_string(c.version), old}));
        std::string bytes = PathBytes(old);
        const size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, c.from.size(), c.to);
        for (size_t more; (more = bytes.find(c.from, at)) != std::string::npos && c.version == 3;)
            bytes.replace(more, c.from.size(), c.to); // every mention of the class
        std::ofstream(old, std::ios::binary | std::ios::trunc) << bytes;
        Dialogs.Messages.clear();
        TBookForm* form = Import(old, Temp.File("lossy" + std::to_string(c.version) + ".qbk"));
        ASSERT_TRUE(form && form->HasBook());
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0].Type, TMsgDlgType::mtInformation);
        EXPECT_EQ(Shown()[0].Text, c.text);
        EXPECT_EQ(form->NodeList.Count(), 6);
        Main = std::make_unique<TBrimlowMainForm>();
    }
}

} // namespace book_import_test
} // namespace brimlow
