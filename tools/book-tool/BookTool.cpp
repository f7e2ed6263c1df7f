// book-tool: looks into recipe book files, read through the storage engine (no window, no Qt).
//
//   book-tool dump FILE...
//       JSON lines: first {"styles": the style sheet stored in Settings.Styles (text and paragraph
//       styles with every published property, as {"text": [...], "para": [...]}), or null when none is
//       stored, "warnings": RVF warnings of reading it}; then one line per Recipes row in ascending ID
//       order: {"ID", "ParentID", "ItemType", "Mark", "Name", "Level", "SortCode", "parts": {"Descr",
//       "Struct", "Cook", "Comment": null for an empty value, else {"length": stored bytes, "ok": whether
//       the RVF was read whole, "warnings", "items": [the part's items as `rvf-tool dump` prints them,
//       pictures with the SHA-256 of their bytes]}}}.
//       Parts are read as the book window's editors read them: against the stored style sheet, style
//       numbers outside it read as 0 (a warning says so), string tags kept.
// A file that cannot be opened as a book, or whose rows cannot all be read (a read error, or fewer or
// more rows along idxID than the table counts), ends in a line {"error": message} and exit code 1.
// With several files each file's lines follow a line {"file": FILE}; the exit code is 1 when any failed.
//
//   book-tool check FILE...
//       The file check of a closed database file: one JSON line per file, {"file", "problems": [the
//       problems found, at most 100], "pages": TotalPageCount, "system", "unowned", "free",
//       "internal": pages of internal files, "records": {"pages", "records", "slots"}, "blobs":
//       {"pages", "bytes": of the values stored}, "page_indexes": pages of the record-page and
//       BLOB-page indexes, "indexes": {"leaves", "nodes", "entries", "bytes": of the leaf entries}}.
//       An encrypted book is checked only with its password: without one (or with a wrong one) its
//       pages cannot be read, and the check says so as a problem.
//       Exit code 1 when any file has a problem.
//
// Both take --password env:NAME|file:PATH (PasswordSource.h) before the files: the password of
// encrypted books. Exit code 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "PasswordSource.h"
#include "RVFItemJson.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSSecret.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "testing/BookFile.h"

using namespace brimlow;

namespace {

constexpr const char16_t* kPartNames[] = {u"Descr", u"Struct", u"Cook", u"Comment"};

// A document read as the book window's editors read parts and the hidden editor the style sheet.
struct Reader {
    TRVStyle Sheet;
    Reader() {
        Sheet.ResetTextStyles();
        Sheet.ResetParaStyles();
    }
    // Reads the RVF into a new document on the sheet; styles it carries replace the sheet's.
    bool Load(const std::string& bytes, TRVRootData& doc) {
        doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
        doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                      TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveBinary});
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        TColor color = clNone;
        return doc.LoadRVFFromStream(stream, color, nullptr, nullptr);
    }
};

int32_t FieldNo(testing::BookFile& book, StringView name) {
    const int32_t no = book.Cursor().FieldDefs.GetDefNumberByName(name);
    if (no < 0) throw Exception(u"no column " + String(name));
    return no;
}

std::string Int(int64_t v) { return std::to_string(v); }

int Dump(const char* fileName, const std::string& password) {
    try {
        testing::BookOpenOptions options;
        options.Password = TABSSecretText(password);
        testing::BookFile book(Utf8ToUtf16(fileName), options, u"Settings");
        Reader reader;
        std::string styles = "null", warnings;
        if (book.Cursor().GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
            const std::string bytes = book.GetBlob(FieldNo(book, u"Styles"));
            if (!bytes.empty()) {
                TRVRootData doc(&reader.Sheet);
                const bool ok = reader.Load(bytes, doc);
                warnings = tools::WarningNames(doc.GetRVFWarnings());
                if (!ok) warnings += std::string(warnings.empty() ? "" : ", ") + "unreadable";
                styles = tools::StyleSheetJson(reader.Sheet);
            }
        }
        std::printf("{\"styles\":%s,\"warnings\":%s}\n", styles.c_str(), tools::JsonText(Utf8ToUtf16(warnings)).c_str());

        book.OpenTable(u"Recipes");
        TABSLocalCursor& c = book.Cursor();
        const int32_t id = FieldNo(book, u"ID"), parentID = FieldNo(book, u"ParentID"), itemType = FieldNo(book, u"ItemType"),
                      mark = FieldNo(book, u"Mark"), name = FieldNo(book, u"Name"), level = FieldNo(book, u"Level"),
                      sortCode = FieldNo(book, u"SortCode");
        int32_t parts[4];
        for (int k = 0; k < 4; ++k) parts[k] = FieldNo(book, kPartNames[k]);
        const int64_t stored = book.Table().InternalGetRecordCount(&c);
        int64_t walked = 0;
        c.FIndexID = book.IndexID(u"idxID");
        c.FirstPosition = true;
        TABSGetRecordResult read;
        while ((read = c.GetRecordBuffer(TABSGetRecordMode::grmNext)) == TABSGetRecordResult::grrOK) {
            ++walked;
            std::string line = "{\"ID\":" + Int(book.Get<int32_t>(id)) + ",\"ParentID\":" + Int(book.Get<int32_t>(parentID)) +
                               ",\"ItemType\":" + Int(book.Get<int16_t>(itemType)) + ",\"Mark\":" +
                               Int(book.Get<int16_t>(mark)) + ",\"Name\":" + tools::JsonText(AnsiToString(book.GetString(name))) +
                               ",\"Level\":" + Int(book.Get<uint8_t>(level)) + ",\"SortCode\":" +
                               Int(book.Get<int32_t>(sortCode)) + ",\"parts\":{";
            for (int k = 0; k < 4; ++k) {
                line += std::string(k ? "," : "") + tools::JsonText(kPartNames[k]) + ":";
                const std::string bytes = book.GetBlob(parts[k]);
                if (bytes.empty()) {
                    line += "null";
                    continue;
                }
                TRVRootData doc(&reader.Sheet);
                const bool ok = reader.Load(bytes, doc);
                std::string items = "[";
                tools::ForEachItemJson(reader.Sheet, doc, [&](const std::string& item) {
                    items += (items.size() > 1 ? "," : "") + item;
                });
                line += "{\"length\":" + Int(static_cast<int64_t>(bytes.size())) + ",\"ok\":" + (ok ? "true" : "false") +
                        ",\"warnings\":" + tools::JsonText(Utf8ToUtf16(tools::WarningNames(doc.GetRVFWarnings()))) +
                        ",\"items\":" + items + "]}";
            }
            std::puts((line + "}}").c_str());
        }
        if (read != TABSGetRecordResult::grrEOF)
            throw Exception(u"Recipes: the row after " + IntToStr(walked) + u" rows along idxID cannot be read");
        if (walked != stored)
            throw Exception(u"Recipes: idxID gives " + IntToStr(walked) + u" rows, the table counts " + IntToStr(stored));
    } catch (const std::exception& e) {
        std::printf("{\"error\":%s}\n", tools::JsonText(Utf8ToUtf16(e.what())).c_str());
        return 1;
    }
    return 0;
}

int Check(const char* fileName, const std::string& password) {
    TABSDatabaseCheckReport r = CheckDatabaseFile(Utf8ToUtf16(fileName), password);
    // Without the password an encrypted book's pages read as noise: a check of what is stored clear
    // only is no check of the book.
    if (!r.ContentChecked && password.empty())
        r.Problems.insert(r.Problems.begin(), "the book is encrypted: it cannot be checked without its password (--password)");
    const TABSPageCensus& c = r.Census;
    std::string problems;
    for (const std::string& p : r.Problems) problems += (problems.empty() ? "" : ",") + tools::JsonText(Utf8ToUtf16(p));
    std::printf("{\"file\":%s,\"problems\":[%s],\"pages\":%d,\"system\":%d,\"unowned\":%d,\"free\":%d,\"internal\":%d,"
                "\"records\":{\"pages\":%d,\"records\":%lld,\"slots\":%lld},\"blobs\":{\"pages\":%d,\"bytes\":%lld},"
                "\"page_indexes\":%d,\"indexes\":{\"leaves\":%d,\"nodes\":%d,\"entries\":%lld,\"bytes\":%lld}}\n",
                tools::JsonText(Utf8ToUtf16(fileName)).c_str(), problems.c_str(), r.TotalPageCount, r.SystemPageCount,
                r.UnownedPageCount, c.FreePages, c.InternalFilePages, c.RecordPages, static_cast<long long>(c.Records),
                static_cast<long long>(c.RecordSlots), c.BlobPages, static_cast<long long>(c.BlobValueBytes), c.PageIndexPages,
                c.IndexLeafPages, c.IndexNodePages, static_cast<long long>(c.IndexEntries),
                static_cast<long long>(c.IndexEntryBytes));
    return r.Ok() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    RegisterRVItemTypes();
    const char* const usage = "usage: book-tool dump|check [--password env:NAME|file:PATH] FILE...\n";
    if (argc < 2 || (std::strcmp(argv[1], "dump") != 0 && std::strcmp(argv[1], "check") != 0)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const bool dump = std::strcmp(argv[1], "dump") == 0;
    std::string password;
    std::vector<const char*> files;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--password" || arg.starts_with("--password=")) {
            const std::string_view source = arg == "--password" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(11);
            String text;
            std::string error;
            if (!tools::ReadPasswordSource(source, text, error)) {
                std::fprintf(stderr, "book-tool: %s\n", error.c_str());
                return 2;
            }
            WipeBytes(password.data(), password.size());
            password = StringToAnsi(text);
            tools::WipePassword(text);
        } else if (!arg.empty() && arg[0] == '-') {
            std::fputs(usage, stderr);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    int result = 0;
    for (const char* file : files) {
        if (dump && files.size() > 1) std::printf("{\"file\":%s}\n", tools::JsonText(Utf8ToUtf16(file)).c_str());
        if ((dump ? Dump(file, password) : Check(file, password)) != 0) result = 1;
    }
    WipeBytes(password.data(), password.size());
    return result;
}
