// qbk-dump [--read-only] [--multi-user] [--password env:NAME|file:PATH] FILE: prints a database file
// through the engine as JSON lines. The file is opened single-user for writing unless --read-only (it
// writes nothing either way; a writer puts a crashed commit's log in place first) or --multi-user
// (beside other multi-user openers) is given; --password opens an encrypted file (PasswordSource.h).
// Exit codes: 0, 1 for a file or row that cannot be read, 2 for a usage error.
//   per table: {"table", "TableID", "fields": [{"name", "type", "size"}], "indexes": [{"name",
//     "columns", "unique", "primary", "root"}], "records"}
//   per row, in physical order: {"table", "record": [page, item], "values": {non-BLOB fields by name,
//     null when null}, "blobs": {BLOB fields by name: null, or {"length" (uncompressed), "sha256" (of
//     the uncompressed bytes), and "small": [page, item] or "large": {"first", "data", "list"}}}}
// A damaged file or table (also a row that cannot be read, or fewer or more rows than the table
// counts) ends in a line {"error": message} and exit code 1.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PasswordSource.h"
#include "Sha256.h"
#include "dbengine/storage/ABSBlobHandles.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "testing/BookFile.h"
#include "testing/JsonText.h"

using namespace brimlow;

namespace {

std::string Json(std::string_view utf8) { return testing::JsonString(utf8); }

std::string Json(StringView utf16) { return Json(Utf16ToUtf8(utf16)); }

std::string PageList(const std::vector<int32_t>& pages) {
    std::string out = "[";
    for (size_t i = 0; i < pages.size(); ++i) out += (i ? "," : "") + std::to_string(pages[i]);
    return out + "]";
}

// A non-BLOB value of the current record in JSON.
std::string Value(const testing::BookFile& book, int32_t f) {
    const TABSFieldDef& def = book.Field(f);
    const uint8_t* at = book.Buffer() + def.MemoryOffset;
    if (ABSGetBit(f, book.Buffer())) return "null";
    switch (def.BaseFieldType) {
    case TABSBaseFieldType::bftSignedInt8: return std::to_string(LoadLE<int8_t>(at));
    case TABSBaseFieldType::bftSignedInt16: return std::to_string(LoadLE<int16_t>(at));
    case TABSBaseFieldType::bftSignedInt32: return std::to_string(LoadLE<int32_t>(at));
    case TABSBaseFieldType::bftSignedInt64: return std::to_string(LoadLE<int64_t>(at));
    case TABSBaseFieldType::bftUnsignedInt8: return std::to_string(LoadLE<uint8_t>(at));
    case TABSBaseFieldType::bftUnsignedInt16: return std::to_string(LoadLE<uint16_t>(at));
    case TABSBaseFieldType::bftUnsignedInt32: return std::to_string(LoadLE<uint32_t>(at));
    case TABSBaseFieldType::bftLogical: return at[0] ? "true" : "false";
    case TABSBaseFieldType::bftDouble: {
        const double v = LoadLE<double>(at);
        if (!std::isfinite(v)) return "null";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
    case TABSBaseFieldType::bftChar:
    case TABSBaseFieldType::bftVarchar: {
        const auto* text = reinterpret_cast<const char*>(at);
        return Json(AnsiToString(std::string_view(text, strnlen(text, static_cast<size_t>(def.MemoryDataSize)))));
    }
    default: { // other types as the hex of their memory bytes
        std::string hex = "\"";
        char buf[4];
        for (int32_t i = 0; i < def.MemoryDataSize; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", at[i]);
            hex += buf;
        }
        return hex + "\"";
    }
    }
}

std::string Blob(testing::BookFile& book, int32_t f) {
    if (ABSGetBit(f, book.Buffer())) return "null";
    const TABSPageItemID ref = LoadPageItemID({book.Buffer() + book.Field(f).MemoryOffset, 6}, 0);
    const std::string bytes = book.GetBlob(f);
    std::string out = "{\"length\":" + std::to_string(bytes.size()) + ",\"sha256\":\"" + tools::Sha256Hex(bytes) + "\",";
    TABSDiskBlobManager& blobs = *book.Table().BlobManager();
    const int32_t session = book.Session().SessionID;
    if (blobs.IsLarge(session, ref)) {
        std::vector<int32_t> data, list;
        blobs.LargeValuePages(session, ref.PageNo, data, list);
        out += "\"large\":{\"first\":" + std::to_string(ref.PageNo) + ",\"data\":" + PageList(data) +
               ",\"list\":" + PageList(list) + "}}";
    } else {
        out += "\"small\":[" + std::to_string(ref.PageNo) + "," + std::to_string(ref.PageItemNo) + "]}";
    }
    return out;
}

void DumpTable(testing::BookFile& book, const String& name) {
    book.OpenTable(name);
    TABSLocalCursor& c = book.Cursor();
    TABSDiskTableData& table = book.Table();
    std::string line = "{\"table\":" + Json(name) + ",\"TableID\":" + std::to_string(table.TableID()) + ",\"fields\":[";
    for (int32_t i = 0; i < c.FieldDefs.Count(); ++i) {
        const TABSFieldDef& d = book.Field(i);
        line += std::string(i ? "," : "") + "{\"name\":" + Json(d.Name) + ",\"type\":" +
                Json(ABSAdvancedFieldTypeName(d.AdvancedFieldType)) + ",\"size\":" + std::to_string(d.FieldSize) + "}";
    }
    line += "],\"indexes\":[";
    const TABSIndexDefs& indexes = table.IndexManager()->IndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        const TABSIndexDef& d = *indexes.GetIndexDef(i);
        line += std::string(i ? "," : "") + "{\"name\":" + Json(d.Name) + ",\"columns\":[";
        for (int32_t k = 0; k < d.ColumnCount(); ++k) line += std::string(k ? "," : "") + Json(d.GetColumn(k).FieldName);
        line += std::string("],\"unique\":") + (d.Unique ? "true" : "false") + ",\"primary\":" +
                (d.Primary ? "true" : "false") + ",\"root\":" + std::to_string(d.RootPageNo) + "}";
    }
    const int64_t stored = table.InternalGetRecordCount(&c);
    line += "],\"records\":" + std::to_string(stored) + "}";
    std::puts(line.c_str());
    c.FIndexID = -1;
    c.FirstPosition = true;
    int64_t walked = 0;
    TABSGetRecordResult read;
    while ((read = c.GetRecordBuffer(TABSGetRecordMode::grmNext)) == TABSGetRecordResult::grrOK) {
        ++walked;
        std::string row = "{\"table\":" + Json(name) + ",\"record\":[" + std::to_string(c.CurrentRecordID.PageNo) + "," +
                          std::to_string(c.CurrentRecordID.PageItemNo) + "],\"values\":{";
        std::string blobs = "\"blobs\":{";
        bool firstValue = true, firstBlob = true;
        for (int32_t i = 0; i < c.FieldDefs.Count(); ++i) {
            const TABSFieldDef& d = book.Field(i);
            if (ABSIsBlobBaseFieldType(d.BaseFieldType)) {
                blobs += std::string(firstBlob ? "" : ",") + Json(d.Name) + ":" + Blob(book, i);
                firstBlob = false;
            } else {
                row += std::string(firstValue ? "" : ",") + Json(d.Name) + ":" + Value(book, i);
                firstValue = false;
            }
        }
        row += "}," + blobs + "}}";
        std::puts(row.c_str());
    }
    if (read != TABSGetRecordResult::grrEOF)
        throw Exception(name + u": the row after " + IntToStr(walked) + u" rows cannot be read");
    if (walked != stored)
        throw Exception(name + u": " + IntToStr(walked) + u" rows read, the table counts " + IntToStr(stored));
}

} // namespace

int main(int argc, char** argv) {
    testing::BookOpenOptions options;
    std::string file;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--read-only") {
            options.ReadOnly = true;
        } else if (arg == "--multi-user") {
            options.MultiUser = true;
        } else if (arg == "--password" || arg.starts_with("--password=")) {
            const std::string_view source = arg == "--password" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(11);
            String password;
            std::string error;
            if (!tools::ReadPasswordSource(source, password, error)) {
                std::fprintf(stderr, "qbk-dump: %s\n", error.c_str());
                return 2;
            }
            std::string bytes = StringToAnsi(password);
            options.Password = TABSSecretText(bytes);
            WipeBytes(bytes.data(), bytes.size());
            tools::WipePassword(password);
        } else if (file.empty() && !arg.empty() && arg[0] != '-') {
            file = arg;
        } else {
            usage = true;
        }
    }
    if (usage || file.empty()) {
        std::fputs("usage: qbk-dump [--read-only] [--multi-user] [--password env:NAME|file:PATH] FILE\n", stderr);
        return 2;
    }
    try {
        testing::BookFile book(Utf8ToUtf16(file), options, u"");
        std::vector<String> tables;
        book.Data().GetTablesList(tables);
        for (const String& name : tables) DumpTable(book, name);
    } catch (const std::exception& e) {
        std::printf("{\"error\":%s}\n", Json(std::string_view(e.what())).c_str());
        return 1;
    }
    return 0;
}
