// Fuzz target: the input is a database file. The engine opens it, lists its tables and reads each one
// whole: every record in physical order with every BLOB value through a BLOB stream, then every index
// in its order both ways; it does so in a session that may write, in one that only reads and in one
// that shares the book with other processes, and each of them must leave the file byte for byte as it
// was (a session that only reads writes nothing). Then it writes one change into the book (the last
// input byte chooses: a new recipe, the first readable one rewritten, or the first readable one
// deleted, a write that only frees pages), with values large enough to take pages from the free
// space, closes it, opens it again and reads Recipes once more: every row that read back whole before
// the write must still be there unchanged (the rewritten or deleted one excepted; a deleted one must
// be gone), an accepted new row must read back as written, and a book that opened before must open
// after. A write the engine refuses (an
// error, or a post it turns down) must leave the file byte for byte as it was before the open that
// made it, and no journal or redo log beside it. The file checker runs over the book before the write
// and after it: a book it passed must pass again. Last, a copy of the input is repaired in place, as
// the book window repairs a damaged book (a table that cannot be copied as it stands, or a file whose
// header is damaged, is read from its pages): a repair that finishes must leave a book the file check
// passes and the engine reads whole. Each process works in a scratch folder of its own, removed when
// the process ends (a finding ends it at once and keeps the folder with the input).
// Engine errors (and the platform's stream and conversion errors) are the normal way to refuse a
// damaged file or a write into it; crashes, sanitizer reports, hangs, out-of-memory answers, huge
// allocations and rows lost or changed by a write are findings. The seeds are small books the engine
// writes (plain, with compressed BLOB columns, encrypted), each also with its header overwritten, (at
// 512) with the table list cut inside an entry, and in every shape of testing/DamagedBooks.h: a low
// used end, two record pages exchanged, a map bit cleared under a whole page, a damaged owner field,
// cut short, the Encrypted flag over a zero crypto header, a damaged system directory (the inputs keep
// their length, so these are where the repair's reading from the pages starts).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "FuzzTarget.h"

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Exceptions.h"
#include "testing/BookFile.h"
#include "testing/DamagedBooks.h"

using namespace brimlow;

namespace {

// The input being run, kept beside the scratch file when a finding ends the run.
std::string gInput;
const std::string& ScratchFile();

[[noreturn]] void Finding(const char* what) {
    const std::string kept = ScratchFile() + ".finding";
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << gInput;
    std::fprintf(stderr, "finding: %s (input kept in %s)\n", what, kept.c_str());
    std::abort();
}

// Every open and the repair give this password: an encrypted seed is written with it, so the fuzzer
// reaches the decrypted pages (a book without encryption ignores it).
constexpr std::string_view kPassword = "book-fuzz";

testing::BookOpenOptions OpenOptions() {
    testing::BookOpenOptions options;
    options.Password = kPassword;
    return options;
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

// The process's scratch folder, made at the first use and removed with what it holds when the process
// exits (a finding aborts, which keeps it).
struct ScratchFolder {
    std::string Path;
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/book-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

const std::string& ScratchFile() {
    static const ScratchFolder folder;
    static const std::string file = folder.Path + "/input.qbk";
    if (folder.Path.empty()) {
        std::fprintf(stderr, "book-fuzz: cannot make a scratch folder\n");
        std::abort();
    }
    return file;
}

std::string FileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a journal or redo log with content is left beside the book.
bool LeftBeside(const std::string& file) { return testing::JournalOrLogBeside(Utf8ToUtf16(file)); }

// Whether the open table has the columns of Recipes (only such a table gets the write).
bool HasRecipesColumns(testing::BookFile& book) {
    TABSFieldDefs expected;
    testing::DefineRecipesFields(expected);
    const TABSFieldDefs& found = book.Cursor().FieldDefs;
    if (found.Count() != expected.Count()) return false;
    for (int32_t i = 0; i < found.Count(); ++i) {
        const TABSFieldDef& a = *found.GetFieldDef(i);
        const TABSFieldDef& b = *expected.GetFieldDef(i);
        if (a.BaseFieldType != b.BaseFieldType || a.MemoryDataSize != b.MemoryDataSize) return false;
    }
    return true;
}

// A row of Recipes that read back whole (its columns and every BLOB value, each value at most
// kMaxBlobBytes), where it stands, and its bytes for comparing.
struct ReadRow {
    TABSPageItemID Where{};
    testing::BookRecipe Values;
    std::string Bytes;
};

std::string RowBytes(const testing::BookRecipe& r) { return testing::BookRowText(r); }

// The rows in physical order; rows that cannot be read are left out.
std::vector<ReadRow> ReadableRows(testing::BookFile& book) {
    std::vector<ReadRow> rows;
    for (testing::BookRowRead& row : testing::ReadWholeRows(book, kMaxRecords, kMaxBlobBytes))
        rows.push_back({row.Where, row.Values, RowBytes(row.Values)});
    return rows;
}

// Values of the written row: sizes that take a BLOB page's room and a chain of pages of their own.
void FillWritten(testing::BookRecipe& r, uint8_t choice) {
    std::mt19937 rng(choice);
    const size_t sizes[4] = {200, 5000, 1, 900};
    for (int k = 0; k < 4; ++k) r.Blobs[k] = testing::RvfLike(rng, sizes[k]);
}

void RemoveBeside(const std::string& file) {
    std::remove(FileSystemName(TABSRollbackJournal::PathFor(Utf8ToUtf16(file))).c_str());
    std::remove(FileSystemName(TABSRedoLog::PathFor(Utf8ToUtf16(file))).c_str());
}

// Writes one change into Recipes (choice % 3: 0 inserts a row, 1 rewrites the values of the first
// readable one, 2 deletes it), then reads the book again: every row that read back before must still
// read back unchanged, the written row as written when the write was accepted, and a deleted row no
// longer.
void WriteOneChange(const std::string& file, uint8_t choice) {
    std::vector<ReadRow> before;
    bool accepted = false;
    bool refused = false; // the engine turned the write down (or the open that was to make it)
    std::string refusal;  // why
    std::optional<size_t> replaced; // the row the change rewrote or deleted
    const bool deleting = choice % 3 == 2;
    testing::BookRecipe written;
    const std::string original = FileBytes(file);
    try {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions(), u"");
        std::vector<String> tables;
        book.Data().GetTablesList(tables);
        if (std::find(tables.begin(), tables.end(), u"Recipes") == tables.end()) return;
        book.OpenTable(u"Recipes");
        if (!HasRecipesColumns(book)) return;
        before = ReadableRows(book);
        try {
            if (choice % 3 == 0 || before.empty()) {
                written.ID = 2000000000 + choice;
                written.Name = "written " + std::to_string(choice);
                FillWritten(written, choice);
                book.Insert(written);
            } else {
                TABSLocalCursor& c = book.Cursor();
                c.FIndexID = -1;
                c.FirstPosition = false;
                c.LastPosition = false;
                c.CurrentRecordID = before.front().Where;
                if (c.GetRecordBuffer(TABSGetRecordMode::grmCurrent) != TABSGetRecordResult::grrOK) return;
                replaced = 0;
                written = before.front().Values;
                if (deleting) {
                    if (!book.Table().DeleteRecord(&c)) {
                        refused = true;
                        refusal = "the delete was turned down";
                    }
                } else {
                    FillWritten(written, choice);
                    for (int k = 0; k < 4; ++k) book.SetBlob(testing::kRecipesBlobFields[k], written.Blobs[k]);
                    if (!book.Post(false)) {
                        refused = true;
                        refusal = "the post was turned down";
                    }
                }
            }
            accepted = !refused;
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception& e) { // the write is refused: the book must be as it was
            refused = true;
            refusal = e.what();
        }
    } catch (const EOutOfMemory&) {
        Finding("out of memory on a damaged file");
    } catch (const Exception& e) {
        refused = true;
        refusal = e.what();
    }
    if (refused) {
        const std::string now = FileBytes(file);
        if (now != original) {
            size_t first = 0, changed = 0;
            const size_t common = std::min(now.size(), original.size());
            while (first < common && now[first] == original[first]) ++first;
            for (size_t i = first; i < common; ++i) changed += now[i] != original[i];
            std::fprintf(stderr, "refused by: %s\nsize %zu -> %zu, %zu bytes changed from offset %zu\n", refusal.c_str(),
                         original.size(), now.size(), changed, first);
            Finding("a refused write changed the file");
        }
        if (LeftBeside(file)) Finding("a refused write left a journal or redo log beside the book");
    }
    if (before.empty() && !accepted) return; // the book did not open, or has no row to keep
    std::vector<ReadRow> after;
    bool writtenByID = false; // the written row, found through idxID (a walk along the file may stop before it)
    const bool deleted = accepted && deleting && replaced;
    try {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions());
        after = ReadableRows(book);
        if (accepted && !deleted) {
            try {
                if (book.FindID(written.ID)) {
                    testing::BookRecipe found = book.Current(false);
                    for (int k = 0; k < 4; ++k) found.Blobs[k] = book.GetBlob(testing::kRecipesBlobFields[k], kMaxBlobBytes);
                    writtenByID = found == written;
                }
            } catch (const EOutOfMemory&) {
                throw;
            } catch (const Exception&) { // the index cannot be read: the walk along the file decides
            }
        }
    } catch (const EOutOfMemory&) {
        Finding("out of memory on a damaged file");
    } catch (const Exception& e) {
        std::fprintf(stderr, "after the write: %s\n", e.what());
        Finding("a write left a book that opened before unable to open");
    }
    std::multiset<std::string> left;
    for (const ReadRow& row : after) left.insert(row.Bytes);
    const auto take = [&](const std::string& bytes) {
        const auto it = left.find(bytes);
        if (it == left.end()) return false;
        left.erase(it);
        return true;
    };
    for (size_t i = 0; i < before.size(); ++i) {
        if (replaced && i == *replaced) continue;
        if (!take(before[i].Bytes)) Finding("a write lost or changed a row that read back before it");
    }
    if (deleted) {
        // Rows may repeat: the deleted one is gone when the rows left hold one copy fewer of it.
        if (left.count(before[*replaced].Bytes) >=
            size_t(std::count_if(before.begin(), before.end(), [&](const ReadRow& r) { return r.Bytes == before[*replaced].Bytes; })))
            Finding("an accepted delete left its row");
    } else if (accepted && !take(RowBytes(written)) && !writtenByID) {
        Finding("an accepted write does not read back");
    }
    if (!accepted && replaced && !take(before[*replaced].Bytes))
        Finding("a refused write changed the row it was to rewrite");
}

// Opens the file with the engine (in a session of the given modes) and reads every table; answers the
// number of records read. Engine errors are the normal answer to a damaged file and end the read
// quietly.
int64_t ReadEveryTable(const std::string& file, const testing::BookOpenOptions& options = OpenOptions()) {
    int64_t records = 0;
    try {
        testing::BookFile book(Utf8ToUtf16(file), options, u"");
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

// Repairs a copy of the input in place. Engine errors are the normal answer to a file the repair cannot
// read; a repair that finishes must leave a consistent book.
void RepairCopy(const std::string& input) {
    static const bool started = [] {
        ABSEngineStartup();
        return true;
    }();
    (void)started;
    std::string copy = ScratchFile();
    copy.replace(copy.rfind('/') + 1, std::string::npos, "repaired.qbk");
    const String name = Utf8ToUtf16(copy);
    RemoveBeside(copy);
    std::remove((copy + ".bak").c_str());
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    try {
        TABSDatabase db;
        db.SetDatabaseName(u"FuzzRepair");
        db.SetDatabaseFileName(name);
        db.SetSilentMode(true);
        db.SetPassword(Utf8ToUtf16(kPassword));
        (void)db.RepairDatabase();
    } catch (const EOutOfMemory&) {
        Finding("out of memory repairing a damaged file");
    } catch (const Exception&) { // the repair refused the file
        return;
    }
    const TABSDatabaseCheckReport check = CheckDatabaseFile(name);
    if (!check.Ok()) {
        std::fprintf(stderr, "file check after the repair: %s\n", check.Problems.empty() ? "" : check.Problems.front().c_str());
        Finding("a repair left a book that the file check finds a problem in");
    }
    (void)ReadEveryTable(copy);
}

} // namespace

namespace brimlow::fuzz {

// A book is pages at fixed offsets: edits that shift them make files the engine refuses at once.
bool KeepInputLength() { return true; }

// Books written by the engine: Recipes with values of the sizes where their storage changes, at page
// sizes 512 and 4096; stored plainly, with each BLOB column compressed by another coder (zlib, bzip2,
// PPM, none), and encrypted with the target's password.
std::vector<std::string> SeedInputs() {
    std::vector<std::string> seeds;
    std::string dir = ScratchFile();
    dir.resize(dir.rfind('/'));
    std::mt19937 rng(13);
    using A = TABSCompressionAlgorithm;
    using Blobs = std::array<testing::BookFile::BlobCompression, 4>;
    const Blobs plain{};
    const Blobs compressed{{{A::acaZLIB, 6}, {A::acaBZIP, 9}, {A::acaPPM, 5}, {A::acaNone, 0}}};
    struct Kind {
        const char* Name;
        std::string_view Password;
        const Blobs* Columns;
    };
    const Kind kinds[] = {{"plain", {}, &plain}, {"compressed", {}, &compressed}, {"encrypted", kPassword, &plain}};
    for (const Kind& kind : kinds) {
        for (int32_t pageSize : {512, 4096}) {
            const std::string file = dir + "/seed-" + kind.Name + "-" + std::to_string(pageSize) + ".qbk";
            std::remove(file.c_str());
            testing::BookFile::Create(Utf8ToUtf16(file), pageSize, kind.Password, *kind.Columns);
            {
                testing::BookFile book(Utf8ToUtf16(file), OpenOptions());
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
            const std::string book{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            seeds.push_back(book);
            for (const testing::BookDamage shape : testing::kBookDamages) {
                std::string damaged = book;
                if (testing::DamageBook(damaged, shape)) seeds.push_back(std::move(damaged));
            }
            std::string header = book;
            for (size_t i = 16; i < 512 && i < header.size(); ++i) header[i] = static_cast<char>(rng());
            seeds.push_back(header);
            // The table list's chain cut inside an entry: its pages past the first overwritten (at 512 the
            // list of two tables spans two pages; at 4096 it has one, and this seed is not made).
            std::string list = book;
            bool first = true, cut = false;
            for (size_t at = 380; at + 10 <= list.size(); at += size_t(pageSize))
                if (book.compare(at, 4, "ABSP") == 0 && book[at + 8] == 6 && book[at + 9] == 0 &&
                    !std::exchange(first, false)) {
                    for (size_t i = at; i < at + size_t(pageSize) && i < list.size(); ++i)
                        list[i] = static_cast<char>(rng());
                    cut = true;
                }
            if (cut) seeds.push_back(list);
            std::remove(file.c_str());
        }
    }
    return seeds;
}

} // namespace brimlow::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = ScratchFile();
    gInput.assign(reinterpret_cast<const char*>(data), size);
    RemoveBeside(file); // what an earlier input's writes left beside its book
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Sessions that only read: one that may write, one that asked only to read, one that shares the
    // book; none may change a byte.
    for (int mode = 0; mode < 3; ++mode) {
        testing::BookOpenOptions options = OpenOptions();
        options.ReadOnly = mode == 1;
        options.MultiUser = mode == 2;
        (void)ReadEveryTable(file, options);
        if (FileBytes(file) != gInput) {
            std::fprintf(stderr, "session mode %d\n", mode);
            Finding("a session that only read changed the file");
        }
        RemoveBeside(file);
    }
    const bool consistent = CheckDatabaseFile(Utf8ToUtf16(file)).Ok();
    WriteOneChange(file, size > 0 ? data[size - 1] : 0);
    const TABSDatabaseCheckReport after = CheckDatabaseFile(Utf8ToUtf16(file));
    if (consistent && !after.Ok()) {
        std::fprintf(stderr, "file check after the write: %s\n", after.Problems.empty() ? "" : after.Problems.front().c_str());
        Finding("a write left a book that the file check passed with a problem");
    }
    RepairCopy(gInput);
    return 0;
}
