// Fuzz target: the input is a database file. The engine opens it, lists its tables and reads each one
// whole: every record in physical order with every BLOB value through a BLOB stream, then every index
// in its order both ways; then the file checker runs over it. Engine errors (and the platform's stream
// and conversion errors) are the normal way to refuse a damaged file; crashes, sanitizer reports,
// hangs, out-of-memory answers and huge allocations are findings. The seeds are small books the engine
// writes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "FuzzTarget.h"

#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Exceptions.h"
#include "testing/BookFile.h"

using namespace brimlow;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// Bounds of one read, far above what a seed holds, so that a damaged count cannot make it run long.
constexpr int64_t kMaxRecords = 20000;
constexpr int64_t kMaxBlobBytes = int64_t(8) << 20;
constexpr size_t kMaxTables = 16;

int64_t ReadTable(testing::BookFile& book, const String& name) {
    book.OpenTable(name);
    TABSLocalCursor& c = book.Cursor();
    std::vector<int32_t> blobFields;
    for (int32_t i = 0; i < c.FieldDefs.Count(); ++i)
        if (ABSIsBlobBaseFieldType(c.FieldDefs.GetFieldDef(i)->BaseFieldType)) blobFields.push_back(i);
    int64_t records = 0;
    (void)book.Table().InternalGetRecordCount(&c);
    c.FIndexID = -1;
    c.FirstPosition = true;
    while (records < kMaxRecords && c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        ++records;
        for (int32_t f : blobFields) (void)book.GetBlob(f, kMaxBlobBytes);
    }
    const TABSIndexDefs& indexes = book.Table().IndexManager()->IndexDefs();
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < indexes.Count(); ++i) ids.push_back(indexes.Item(i)->ObjectID);
    for (int32_t id : ids)
        for (bool forward : {true, false}) {
            c.FIndexID = id;
            c.FirstPosition = forward;
            c.LastPosition = !forward;
            int64_t n = 0;
            while (n < kMaxRecords &&
                   c.GetRecordBuffer(forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior) ==
                       TABSGetRecordResult::grrOK)
                ++n;
            records += n;
        }
    c.FIndexID = -1;
    return records;
}

const std::string& ScratchFile() {
    static const std::string file = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/book-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) Finding("no scratch folder");
        return pattern + "/input.qbk";
    }();
    return file;
}

// Opens the file with the engine and reads every table; answers the number of records read. Engine
// errors are the normal answer to a damaged file and end the read quietly.
int64_t ReadEveryTable(const std::string& file) {
    int64_t records = 0;
    try {
        testing::BookFile book(Utf8ToUtf16(file), false, u"");
        std::vector<String> tables;
        book.Data().GetTablesList(tables);
        if (tables.size() > kMaxTables) tables.resize(kMaxTables);
        for (const String& name : tables) {
            try {
                records += ReadTable(book, name);
            } catch (const EOutOfMemory&) {
                throw;
            } catch (const Exception&) { // the table is damaged: the others are still read
            }
        }
    } catch (const EOutOfMemory&) {
        Finding("out of memory on a damaged file");
    } catch (const Exception&) { // the file is refused
    }
    return records;
}

} // namespace

namespace brimlow::fuzz {

// Books written by the engine: Recipes with values of the sizes where their storage changes, at page
// sizes 512 and 4096.
std::vector<std::string> SeedInputs() {
    std::vector<std::string> seeds;
    std::string dir = ScratchFile();
    dir.resize(dir.rfind('/'));
    std::mt19937 rng(13);
    for (int32_t pageSize : {512, 4096}) {
        const std::string file = dir + "/seed-" + std::to_string(pageSize) + ".qbk";
        std::remove(file.c_str());
        testing::BookFile::Create(Utf8ToUtf16(file), pageSize);
        {
            testing::BookFile book(Utf8ToUtf16(file));
            const int32_t d = pageSize - 40;
            const size_t sizes[] = {0, 1, size_t(d - 25), size_t(d - 24), size_t(2 * d - 32), 3000};
            for (int32_t i = 0; i < 6; ++i) {
                testing::BookRecipe r;
                r.ID = 6 - i;
                r.ParentID = i / 2;
                r.Name = "recipe " + std::to_string(i);
                r.Level = static_cast<uint8_t>(i % 3);
                r.SortCode = i;
                for (int k = 0; k < 4; ++k) {
                    r.Blobs[k].resize(sizes[(i + k) % 6]);
                    for (char& ch : r.Blobs[k]) ch = static_cast<char>('a' + rng() % 26);
                }
                book.Insert(r);
            }
        }
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(file.c_str());
    }
    return seeds;
}

} // namespace brimlow::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = ScratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)ReadEveryTable(file);
    (void)CheckDatabaseFile(Utf8ToUtf16(file));
    return 0;
}
