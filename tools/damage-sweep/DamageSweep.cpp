// damage-sweep [--books N] [--seed N] [--jobs N] [--keep DIR] [--lines DIR] [--only N] [--tally DIR]
//              [--child-seconds N]
// Makes books with the engine (40 Recipes rows with BLOB values of the sizes where their storage
// changes; plain, with every BLOB column compressed by zlib, bzip2 or PPM, and encrypted; at page sizes
// 512 and 4096), then N (20000) damaged copies of them: cut short, a page overwritten, one bit flipped,
// a field set to 0 or 1, two pages of a kind exchanged, a map bit cleared under a used page; each aimed
// at one structure (file header, encryption header, lock area, PFS, EAM, system directory, sessions
// file, table list, locks file, metadata, stored state, record, BLOB and index pages). Each damaged book,
// in a child process of its own (a crash or a hang is a finding, not the end of the sweep):
// - a multi-user session reads every row and closes: the file must stay byte for byte;
// - a single-user open reads every row and writes one change (a new row, or the first row rewritten);
//   an accepted write must leave every row that read before readable and unchanged, and the book
//   openable; a refused one must leave the file byte for byte and nothing beside it;
// - a copy of the damaged bytes is repaired in place; the rows it keeps are compared with the rows
//   written, and with the rows whose record page the damage left whole.
// Prints the counts, the write-rule violations by kind and by the structure hit, and the repairs that
// did not keep every row whose page was whole, by the structure hit and by the repair's own reason.
// --keep DIR keeps the first damaged book of every violation and shortfall class there; --lines DIR
// keeps each worker's lines (one a book) there as they are written, and --tally DIR counts such lines
// (of a run that was stopped, say) without running a book; --only N runs book N alone, in this
// process, and prints its line and the repair's log; --child-seconds N (120) is how long one book may
// take before it counts as a hang (a sanitizer build wants more for the PPM books). Exits 1 when a write rule
// was broken, a repair changed a row of a whole page, or a child crashed or hung. DAMAGE_SWEEP_TIMES in
// the environment prints how long each step of each book took.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Exceptions.h"
#include "testing/BookFile.h"
#include "testing/TempDir.h"

using namespace brimlow;
using testing::BookRecipe;

namespace {

constexpr std::string_view kPassword = "damage-sweep";
constexpr size_t kFirstPage = 380; // page 0 starts here (headers before it)
constexpr int32_t kRows = 40;
constexpr int64_t kMaxRows = 20000;             // bounds of a read: far above what a book holds
constexpr int64_t kMaxBlobBytes = int64_t(8) << 20;
unsigned gChildSeconds = 120; // a child still running then is a hang (--child-seconds)

std::string FileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void PutBytes(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
void RemoveBeside(const std::string& file) {
    std::remove(FileSystemName(TABSRollbackJournal::PathFor(Utf8ToUtf16(file))).c_str());
    std::remove(FileSystemName(TABSRedoLog::PathFor(Utf8ToUtf16(file))).c_str());
}
// ----- the books written by the engine -----

// What the damage aims at: an area of the headers, or the pages of one type (page types 2..12).
enum class Part : uint8_t {
    FileHeader, CryptoHeader, LockArea, PFS, EAM, SystemDirectory, Sessions, TableList, Locks, Metadata, StoredState,
    Record, Blob, Index, Count
};
constexpr const char* kPartNames[] = {"file header", "encryption header", "lock area and last id", "PFS map",
                                      "EAM map", "system directory", "sessions file", "table list", "locks file",
                                      "metadata", "stored state", "record page", "BLOB page", "index page"};
static_assert(std::size(kPartNames) == size_t(Part::Count));
// The page type of a part of the page area; 0 for the header areas.
uint16_t PageTypeOf(Part part) {
    constexpr uint16_t types[] = {0, 0, 0, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    return types[size_t(part)];
}

struct BaseBook {
    std::string Name;
    int32_t PageSize = 0;
    bool Encrypted = false;
    std::string Bytes;
    std::vector<BookRecipe> Rows;            // as written, by ID - 1
    std::vector<int32_t> RecordPage;         // by ID - 1
    std::map<uint16_t, std::vector<int32_t>> PagesOfType;
};

testing::BookOpenOptions OpenOptions(bool multiUser = false) {
    testing::BookOpenOptions options;
    options.MultiUser = multiUser;
    options.Password = kPassword;
    return options;
}

uint16_t PageTypeAt(const std::string& bytes, size_t pageSize, size_t p) {
    const size_t at = kFirstPage + p * pageSize;
    if (at + 10 > bytes.size() || bytes.compare(at, 4, "ABSP") != 0) return 0;
    return uint16_t(uint8_t(bytes[at + 8]) | uint8_t(bytes[at + 9]) << 8);
}

BaseBook MakeBaseBook(const std::string& dir, const std::string& name, int32_t pageSize, std::string_view password,
                      const std::array<testing::BookFile::BlobCompression, 4>& columns) {
    BaseBook base;
    base.Name = name + std::to_string(pageSize);
    base.PageSize = pageSize;
    base.Encrypted = !password.empty();
    const std::string file = dir + "/" + base.Name + ".qbk";
    testing::BookFile::Create(Utf8ToUtf16(file), pageSize, password, columns);
    std::mt19937 rng(uint32_t(pageSize) * 7u + uint32_t(name.size()));
    const size_t d = size_t(pageSize) - 40;
    const size_t sizes[] = {0, 1, d - 25, d - 24, 2 * d - 32, 3000, 180, 12000};
    {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions());
        for (int32_t id = 1; id <= kRows; ++id) {
            BookRecipe r;
            r.ID = id;
            r.ParentID = id % 8 == 1 ? 0 : (id - 1) / 8 * 8 + 1;
            r.ItemType = id % 8 == 1 ? 0 : 1;
            r.Name = "recipe #" + std::to_string(id) + "#";
            r.Level = uint8_t(id % 3);
            r.SortCode = 1000 - id;
            for (int k = 0; k < 4; ++k)
                r.Blobs[k] = testing::RvfLike(rng, sizes[size_t(id + 3 * k) % std::size(sizes)]);
            base.RecordPage.push_back(book.Insert(r).PageNo);
            base.Rows.push_back(r);
        }
    }
    RemoveBeside(file);
    base.Bytes = FileBytes(file);
    for (size_t p = 0; kFirstPage + (p + 1) * size_t(pageSize) <= base.Bytes.size(); ++p)
        base.PagesOfType[PageTypeAt(base.Bytes, size_t(pageSize), p)].push_back(int32_t(p));
    return base;
}

// ----- damage -----

enum class Shape : uint8_t { Cut, Overwrite, BitFlip, Field, Exchange, MapBit, Count };
constexpr const char* kShapeNames[] = {"cut", "page overwritten", "bit flipped", "field set", "pages exchanged",
                                       "map bit cleared"};
static_assert(std::size(kShapeNames) == size_t(Shape::Count));

struct Damage {
    Shape How = Shape::Cut;
    Part Where = Part::Record;
    std::string Detail;
    std::string Bytes;
};

Damage MakeDamage(const BaseBook& base, std::mt19937& rng) {
    Damage d;
    d.Bytes = base.Bytes;
    std::string& b = d.Bytes;
    const size_t P = size_t(base.PageSize);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    // Shapes by weight: bit flips and overwrites most, cuts, fields, exchanges, map bits.
    static constexpr Shape kShapes[] = {Shape::Cut,     Shape::Cut,   Shape::Overwrite, Shape::Overwrite,
                                        Shape::BitFlip, Shape::BitFlip, Shape::BitFlip, Shape::Field,
                                        Shape::Field,   Shape::Exchange, Shape::MapBit};
    d.How = kShapes[pick(std::size(kShapes))];
    if (d.How == Shape::Cut) {
        const size_t at = kFirstPage + pick(b.size() - kFirstPage);
        b.resize(at);
        d.Detail = "to " + std::to_string(at) + " bytes";
        // Where the cut falls: the part of the page it cuts through.
        const uint16_t type = PageTypeAt(base.Bytes, P, (at - kFirstPage) / P);
        d.Where = Part::Record;
        for (size_t i = 0; i < size_t(Part::Count); ++i)
            if (PageTypeOf(Part(i)) == type && type != 0) d.Where = Part(i);
        return d;
    }
    if (d.How == Shape::MapBit) {
        // A used page's PFS bit cleared (PFS page 0 covers every page of these books).
        const auto& records = base.PagesOfType.at(10);
        const auto& blobs = base.PagesOfType.at(11);
        const std::vector<int32_t>& from = pick(2) == 0 ? records : blobs;
        const size_t page = size_t(from[pick(from.size())]);
        b[kFirstPage + 40 + page / 8] = char(uint8_t(b[kFirstPage + 40 + page / 8]) & ~(1u << (page % 8)));
        d.Where = Part::PFS;
        d.Detail = "page " + std::to_string(page);
        return d;
    }
    // The area aimed at: a header area, or one page of a type the book has.
    std::vector<Part> parts;
    for (size_t i = 0; i < size_t(Part::Count); ++i) {
        const uint16_t type = PageTypeOf(Part(i));
        const bool present = type == 0 || base.PagesOfType.count(type) > 0;
        if (present && (d.How != Shape::Exchange || (type != 0 && base.PagesOfType.at(type).size() >= 2)))
            parts.push_back(Part(i));
    }
    d.Where = parts[pick(parts.size())];
    size_t from = 0, to = 0;
    switch (d.Where) {
    case Part::FileHeader: from = 0, to = 76; break;
    case Part::CryptoHeader: from = 76, to = 356; break;
    case Part::LockArea: from = 356, to = 380; break;
    default: {
        const std::vector<int32_t>& pages = base.PagesOfType.at(PageTypeOf(d.Where));
        const size_t page = size_t(pages[pick(pages.size())]);
        from = kFirstPage + page * P;
        to = from + P;
        d.Detail = "page " + std::to_string(page);
        if (d.How == Shape::Exchange) {
            size_t other = page;
            while (other == page) other = size_t(pages[pick(pages.size())]);
            const std::string a = b.substr(from, P);
            b.replace(from, P, b, kFirstPage + other * P, P);
            b.replace(kFirstPage + other * P, P, a);
            d.Detail += " and " + std::to_string(other);
            return d;
        }
    }
    }
    if (d.How == Shape::Exchange) d.How = Shape::Overwrite; // a header area has nothing to exchange with
    switch (d.How) {
    case Shape::Overwrite: {
        const bool zeros = pick(4) == 0;
        for (size_t i = from; i < to; ++i) b[i] = zeros ? '\0' : char(rng());
        d.Detail += zeros ? " with zeros" : " with random bytes";
        break;
    }
    case Shape::BitFlip: {
        // Half of the flips fall in the first 64 bytes, where the headers and counts are.
        const size_t span = pick(2) == 0 ? std::min<size_t>(64, to - from) : to - from;
        const size_t at = from + pick(span);
        b[at] = char(uint8_t(b[at]) ^ (1u << pick(8)));
        d.Detail += " at " + std::to_string(at - from);
        break;
    }
    default: { // a 4-byte field in the first 64 bytes set to 0 or 1
        const size_t at = from + 4 * pick(std::min<size_t>(64, to - from) / 4);
        const char value = char(pick(2));
        b.replace(at, 4, std::string(1, value) + std::string(3, '\0'));
        d.Detail += " at " + std::to_string(at - from) + " := " + std::to_string(int(value));
        break;
    }
    }
    if (!d.Detail.empty() && d.Detail.front() == ' ') d.Detail.erase(0, 1);
    return d;
}

// ----- one damaged book -----

using ReadRow = testing::BookRowRead;
std::vector<ReadRow> ReadRows(testing::BookFile& book) { return testing::ReadWholeRows(book, kMaxRows, kMaxBlobBytes); }

bool HasRecipes(testing::BookFile& book) {
    std::vector<String> tables;
    book.Data().GetTablesList(tables);
    return std::find(tables.begin(), tables.end(), u"Recipes") != tables.end();
}

// Text of an error with its numbers made '#' and its file names 'FILE', so that errors of one kind
// count together.
std::string Kind(std::string text) {
    for (size_t at = text.find("'/"); at != std::string::npos; at = text.find("'/", at + 6)) {
        const size_t end = text.find('\'', at + 1);
        text.replace(at, end == std::string::npos ? std::string::npos : end + 1 - at, "'FILE'");
    }
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (c >= '0' && c <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += c;
        }
    }
    return out.size() > 160 ? out.substr(0, 160) : out;
}

struct Outcome {
    bool Opened = false;
    int64_t RowsRead = 0;
    std::string ReadViolation; // a session that only read changed the file
    std::string Write = "none";  // none, accepted, refused
    std::string WriteViolation;
    bool Repaired = false;
    std::string RepairReason; // why rows of whole pages were lost, or why the repair refused
    int32_t Whole = 0, Kept = 0, WholeKept = 0;
    int32_t Changed = 0;     // kept rows of whole record pages whose columns differ from the rows written
    int32_t BlobChanged = 0; // kept rows with a BLOB value (not null) that differs from the one written
    int32_t Extra = 0;       // kept rows that were never written (or kept twice)
    std::string Log;         // the repair's log
};

// A session that reads every row and closes (multi-user, as a second program would): nothing written.
void CheckReadOnly(const std::string& file, const std::string& before, Outcome& out) {
    try {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions(true), u"");
        if (HasRecipes(book)) {
            book.OpenTable(u"Recipes");
            (void)ReadRows(book);
        }
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const Exception&) { // refused: nothing may have changed either
    }
    if (FileBytes(file) != before) out.ReadViolation = "a session that only read changed the file";
    RemoveBeside(file);
    PutBytes(file, before);
}

// choice % 3: 0 inserts a row, 1 rewrites a value of the first readable row, 2 deletes that row.
void WriteOnce(const std::string& file, uint32_t choice, Outcome& out) {
    const std::string original = FileBytes(file);
    std::vector<ReadRow> before;
    std::optional<size_t> replaced; // the row rewritten or deleted
    bool deleted = false;
    BookRecipe written;
    bool refused = false;
    try {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions(), u"");
        out.Opened = true;
        if (!HasRecipes(book)) return;
        book.OpenTable(u"Recipes");
        before = ReadRows(book);
        out.RowsRead = int64_t(before.size());
        try {
            if (choice % 3 == 0 || before.empty()) {
                written.ID = 1000000 + int32_t(choice % 1000);
                written.Name = "written";
                std::mt19937 rng(choice);
                for (int k = 0; k < 4; ++k) written.Blobs[k] = testing::RvfLike(rng, size_t(k == 1 ? 5000 : 300));
                book.Insert(written);
            } else {
                TABSLocalCursor& c = book.Cursor();
                c.FIndexID = -1;
                c.FirstPosition = c.LastPosition = false;
                c.CurrentRecordID = before.front().Where;
                if (c.GetRecordBuffer(TABSGetRecordMode::grmCurrent) != TABSGetRecordResult::grrOK) return;
                replaced = 0;
                if (choice % 3 == 2) { // a write that only frees: the row's slot, its values, maybe pages
                    deleted = true;
                    if (!book.Table().DeleteRecord(&c)) refused = true;
                } else {
                    written = before.front().Values;
                    written.Blobs[1] = std::string(4000, 'w');
                    book.SetBlob(testing::kRecipesBlobFields[1], written.Blobs[1]);
                    if (!book.Post(false)) refused = true;
                }
            }
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const std::exception&) { // the write is refused
            refused = true;
        }
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const std::exception&) {
        if (!out.Opened) return; // the book is refused: nothing was tried
        refused = true;
    }
    out.Write = refused ? "refused" : "accepted";
    const std::string kind = !replaced ? " (insert)" : deleted ? " (delete)" : " (rewrite)";
    if (refused) {
        if (FileBytes(file) != original)
            out.WriteViolation = "a refused write changed the file" + kind;
        else if (testing::JournalOrLogBeside(Utf8ToUtf16(file)))
            out.WriteViolation = "a refused write left a journal or log beside the book" + kind;
        return;
    }
    std::multiset<std::string> left;
    const auto key = testing::BookRowText;
    try {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions());
        for (const ReadRow& row : ReadRows(book)) left.insert(key(row.Values));
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const Exception&) {
        out.WriteViolation = "an accepted write left a book that no longer opens" + kind;
        return;
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (replaced && i == *replaced) continue;
        const auto it = left.find(key(before[i].Values));
        if (it == left.end()) {
            out.WriteViolation = "an accepted write lost or changed a row that read before" + kind;
            return;
        }
        left.erase(it);
    }
    if (deleted && left.count(key(before[*replaced].Values)))
        out.WriteViolation = "an accepted delete left its row" + kind;
}

// The first line of the repair's log that tells of a loss, as a kind.
std::string LossLine(const std::string& log) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("could not") != std::string::npos || line.find("Problem occured") != std::string::npos ||
            line.find("cannot") != std::string::npos || line.find("not imported") != std::string::npos)
            return Kind(line);
    return "the log names no loss";
}

void RepairCopy(const std::string& file, const std::string& bytes, const BaseBook& base, Outcome& out) {
    // The rows whose record page the damage left whole, counted before the repair (a refused repair
    // loses them all).
    const size_t P = size_t(base.PageSize);
    std::vector<bool> whole(static_cast<size_t>(kRows));
    for (int32_t i = 0; i < kRows; ++i) {
        const size_t at = kFirstPage + size_t(base.RecordPage[size_t(i)]) * P;
        whole[size_t(i)] = at + P <= bytes.size() && bytes.compare(at, P, base.Bytes, at, P) == 0;
        out.Whole += whole[size_t(i)];
    }
    RemoveBeside(file);
    std::remove((file + ".bak").c_str());
    PutBytes(file, bytes);
    std::string log;
    try {
        TABSDatabase db;
        db.SetDatabaseName(u"DamageSweepRepair");
        db.SetDatabaseFileName(Utf8ToUtf16(file));
        db.SetSilentMode(true);
        if (base.Encrypted) db.SetPassword(Utf8ToUtf16(kPassword));
        log = Utf16ToUtf8(db.RepairDatabase());
        out.Log = log;
        out.Repaired = true;
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const std::exception& e) {
        out.RepairReason = "refused: " + Kind(e.what());
        return;
    }
    try {
        testing::BookFile book(Utf8ToUtf16(file), OpenOptions(), u"");
        if (HasRecipes(book)) {
            book.OpenTable(u"Recipes");
            std::set<int32_t> seen;
            for (const ReadRow& row : ReadRows(book)) {
                const BookRecipe& r = row.Values;
                if (r.ID < 1 || r.ID > kRows || !seen.insert(r.ID).second) {
                    ++out.Extra; // a slot the damage marked used, or a row read twice
                    continue;
                }
                // A value that could not be read is null; a value whose pages the damage changed may
                // differ where nothing checks it (an uncompressed column of a clear book).
                BookRecipe expected = base.Rows[size_t(r.ID - 1)], columns = r;
                bool blobChanged = false;
                for (int k = 0; k < 4; ++k) {
                    blobChanged |= !r.Blobs[k].empty() && r.Blobs[k] != expected.Blobs[k];
                    columns.Blobs[k].clear();
                    expected.Blobs[k].clear();
                }
                if (!(columns == expected)) {
                    out.Changed += whole[size_t(r.ID - 1)]; // a row of a page the damage hit may differ
                    continue;
                }
                out.BlobChanged += blobChanged;
                ++out.Kept;
                out.WholeKept += whole[size_t(r.ID - 1)];
            }
        }
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const std::exception& e) {
        out.RepairReason = "the repaired book does not read: " + Kind(e.what());
        return;
    }
    if (out.WholeKept < out.Whole) out.RepairReason = LossLine(log);
}

// One line per book: the fields below, tab-separated.
std::string Line(size_t index, const BaseBook& base, const Damage& d, const Outcome& o) {
    std::ostringstream s;
    s << index << '\t' << base.Name << '\t' << kShapeNames[size_t(d.How)] << '\t' << kPartNames[size_t(d.Where)] << '\t'
      << d.Detail << '\t' << o.Opened << '\t' << o.RowsRead << '\t' << o.ReadViolation << '\t' << o.Write << '\t'
      << o.WriteViolation << '\t' << o.Repaired << '\t' << o.Whole << '\t' << o.Kept << '\t' << o.WholeKept << '\t'
      << o.Changed << '\t' << o.RepairReason << '\t' << o.BlobChanged << '\t' << o.Extra << '\n';
    return s.str();
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            f.push_back(cur);
            cur.clear();
        } else if (c != '\n') {
            cur += c;
        }
    }
    f.push_back(cur);
    return f;
}

// Reads, writes and repairs one damaged book in this process; answers its line. With outcome, the
// outcome is also handed back.
std::string CheckBook(const std::string& dir, size_t index, const BaseBook& base, const Damage& damage, uint32_t choice,
                      Outcome* outcome) {
    Outcome o;
    std::string line;
    try {
        const std::string file = dir + "/book.qbk";
        RemoveBeside(file);
        PutBytes(file, damage.Bytes);
        const bool timed = std::getenv("DAMAGE_SWEEP_TIMES") != nullptr;
        auto t0 = std::chrono::steady_clock::now();
        auto lap = [&](const char* what) {
            if (!timed) return;
            const auto t = std::chrono::steady_clock::now();
            std::fprintf(stderr, "book %zu %s: %.3f s\n", index, what, std::chrono::duration<double>(t - t0).count());
            t0 = t;
        };
        CheckReadOnly(file, damage.Bytes, o);
        lap("read-only session");
        WriteOnce(file, choice, o);
        lap("write");
        RepairCopy(dir + "/repaired.qbk", damage.Bytes, base, o);
        lap("repair");
    } catch (const std::exception& e) {
        o.WriteViolation = "out of memory or an unexpected error: " + Kind(e.what());
    }
    if (outcome) *outcome = o;
    return Line(index, base, damage, o);
}

// Runs one damaged book in a child process; answers its line (a crash or a hang makes one of its own).
std::string RunBook(const std::string& dir, size_t index, uint32_t seed, const std::vector<BaseBook>& bases) {
    const BaseBook& base = bases[index % bases.size()];
    std::mt19937 rng(seed * 2654435761u + uint32_t(index));
    const Damage damage = MakeDamage(base, rng);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(gChildSeconds);
        const std::string line = CheckBook(dir, index, base, damage, uint32_t(rng()), nullptr);
        const char* p = line.data();
        for (size_t left = line.size(); left > 0;) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (line.empty()) {
        Outcome o;
        const bool hang = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
        o.WriteViolation = hang ? "a hang (over " + std::to_string(gChildSeconds) + " s)" : "a crash";
        line = Line(index, base, damage, o);
    }
    return line;
}

struct Tally {
    std::map<std::string, size_t> Counts;
    std::map<std::string, std::string> Example; // class -> the first book index of it
    void Add(const std::string& what, const std::string& example) {
        if (Counts[what]++ == 0) Example[what] = example;
    }
    void Print(const char* title) const {
        std::printf("%s\n", title);
        if (Counts.empty()) std::printf("    (none)\n");
        std::vector<std::pair<size_t, std::string>> sorted;
        for (const auto& [k, n] : Counts) sorted.emplace_back(n, k);
        std::sort(sorted.rbegin(), sorted.rend());
        for (const auto& [n, k] : sorted)
            std::printf("    %6zu  %s  (first: book %s)\n", n, k.c_str(), Example.at(k).c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    size_t books = 20000;
    uint32_t seed = 1;
    int jobs = 3;
    std::string keep;
    std::optional<size_t> only;
    std::string lines; // where the workers write their lines (a folder of its own; else a scratch one)
    std::string tallyOnly; // a folder of lines to count, with no book run
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--only") only = size_t(std::atoll(argv[i + 1]));
        else if (a == "--books") books = size_t(std::atoll(argv[i + 1]));
        else if (a == "--seed") seed = uint32_t(std::atoll(argv[i + 1]));
        else if (a == "--jobs") jobs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--keep") keep = argv[i + 1];
        else if (a == "--lines") lines = argv[i + 1];
        else if (a == "--tally") tallyOnly = argv[i + 1];
        else if (a == "--child-seconds") gChildSeconds = unsigned(std::max(1, std::atoi(argv[i + 1])));
        else {
            std::fprintf(stderr, "damage-sweep: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: damage-sweep [--books N] [--seed N] [--jobs N] [--keep DIR] [--lines DIR] "
                             "[--only N] [--tally DIR] [--child-seconds N]\n");
        return 2;
    }
    ABSEngineStartup();
    testing::TempDir dir;
    const std::string root = Utf16ToUtf8(dir.File(""));
    const std::string linesDir = !tallyOnly.empty() ? tallyOnly : !lines.empty() ? lines : root;
    std::vector<BaseBook> bases;
    if (tallyOnly.empty()) {
        using A = TABSCompressionAlgorithm;
        using Columns = std::array<testing::BookFile::BlobCompression, 4>;
        const Columns plain{};
        const Columns zlib{{{A::acaZLIB, 6}, {A::acaZLIB, 6}, {A::acaZLIB, 6}, {A::acaZLIB, 6}}};
        const Columns bzip{{{A::acaBZIP, 9}, {A::acaBZIP, 9}, {A::acaBZIP, 9}, {A::acaBZIP, 9}}};
        const Columns ppm{{{A::acaPPM, 5}, {A::acaPPM, 5}, {A::acaPPM, 5}, {A::acaPPM, 5}}};
        for (int32_t pageSize : {512, 4096}) {
            bases.push_back(MakeBaseBook(root, "plain", pageSize, {}, plain));
            bases.push_back(MakeBaseBook(root, "zlib", pageSize, {}, zlib));
            bases.push_back(MakeBaseBook(root, "bzip2-", pageSize, {}, bzip));
            bases.push_back(MakeBaseBook(root, "ppm", pageSize, {}, ppm));
            bases.push_back(MakeBaseBook(root, "encrypted", pageSize, kPassword, plain));
        }
    }
    if (only) {
        // One book in this process: its line and the repair's log (and the damaged book in --keep).
        const BaseBook& base = bases[*only % bases.size()];
        std::mt19937 rng(seed * 2654435761u + uint32_t(*only));
        const Damage damage = MakeDamage(base, rng);
        Outcome o;
        const std::string line = CheckBook(root, *only, base, damage, uint32_t(rng()), &o);
        std::printf("%s%s\n", line.c_str(), o.Log.c_str());
        if (!keep.empty()) {
            std::filesystem::create_directories(keep);
            PutBytes(keep + "/book" + std::to_string(*only) + "-" + base.Name + ".qbk", damage.Bytes);
        }
        return 0;
    }
    // Workers share the books by index; each writes its lines to a file of its own.
    std::filesystem::create_directories(linesDir);
    std::vector<pid_t> workers;
    for (int w = 0; w < jobs && tallyOnly.empty(); ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string own = root + "/worker" + std::to_string(w);
            std::filesystem::create_directories(own);
            std::ofstream out(linesDir + "/lines" + std::to_string(w), std::ios::trunc);
            for (size_t i = size_t(w); i < books; i += size_t(jobs)) {
                out << RunBook(own, i, seed, bases);
                out.flush();
            }
            ::_exit(0);
        }
        workers.push_back(pid);
    }
    for (pid_t pid : workers) ::waitpid(pid, nullptr, 0);

    size_t total = 0, failedBooks = 0, opened = 0, accepted = 0, refused = 0, repaired = 0, short1 = 0, shortWhole = 0;
    int64_t whole = 0, wholeKept = 0, kept = 0, changed = 0;
    Tally violations, violationParts, shortByPart, shortByReason, changedBy, blobChangedBy, extraBy;
    Tally refusedRepairs;
    std::set<std::string> keepIndexes;
    for (const auto& entry : std::filesystem::directory_iterator(linesDir)) {
        if (entry.path().filename().string().rfind("lines", 0) != 0) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> f = Split(line);
            if (f.size() < 18) continue;
            ++total;
            const std::string& index = f[0];
            const std::string example = index + ", " + f[1] + ", " + f[4];
            const std::string what = f[2] + " / " + f[3];
            opened += f[5] == "1";
            accepted += f[8] == "accepted";
            refused += f[8] == "refused";
            failedBooks += !f[7].empty() || !f[9].empty();
            for (const std::string& v : {f[7], f[9]})
                if (!v.empty()) {
                    violations.Add(v, example);
                    violationParts.Add(v + " <- " + what, example);
                }
            const int32_t w1 = std::atoi(f[11].c_str()), k = std::atoi(f[12].c_str()), wk = std::atoi(f[13].c_str()),
                          c = std::atoi(f[14].c_str());
            whole += w1, kept += k, wholeKept += wk, changed += c;
            short1 += k < w1; // a refused repair keeps none
            if (f[10] == "1") {
                ++repaired;
                if (std::atoi(f[16].c_str()) > 0) blobChangedBy.Add(what, example);
                if (std::atoi(f[17].c_str()) > 0) extraBy.Add(what, example);
                if (c > 0) {
                    changedBy.Add("a repair changed a row of a whole page <- " + what, example);
                }
            }
            if (wk < w1) {
                ++shortWhole;
                shortByPart.Add(f[3], example);
                shortByReason.Add(f[3] + ": " + f[15], example);
            }
            if (f[10] != "1") refusedRepairs.Add(f[15], example);
        }
    }
    std::printf("damage-sweep: %zu damaged books (seed %u) of 10 books written by the engine (%d rows each)\n", total,
                seed, kRows);
    std::printf("opened for writing: %zu; writes tried: %zu (accepted %zu, refused %zu)\n", opened, accepted + refused,
                accepted, refused);
    violations.Print("write and read rule violations, by kind:");
    violationParts.Print("the same, by kind and damage:");
    std::printf("repairs: %zu finished, %zu refused; rows on whole record pages %lld, of them kept %lld (none where "
                "the repair refused); rows kept in all %lld; rows of whole pages kept changed %lld\n",
                repaired, total - repaired, static_cast<long long>(whole), static_cast<long long>(wholeKept),
                static_cast<long long>(kept), static_cast<long long>(changed));
    std::printf("repairs that kept fewer rows than had whole pages: %zu (refused ones included; that lost a row whose "
                "page was whole: %zu)\n",
                short1, shortWhole);
    shortByPart.Print("repairs that lost rows of whole pages (a refused one loses them all), by structure hit:");
    shortByReason.Print("the same, by structure hit and the repair's reason:");
    changedBy.Print("repairs that changed a row whose record page was whole:");
    blobChangedBy.Print("repairs that kept a BLOB value the damage changed (nothing checks it), by damage:");
    extraBy.Print("repairs that kept rows never written (slots the damage marked used, or a row twice), by damage:");
    refusedRepairs.Print("repairs refused, by reason:");
    if (!keep.empty() && tallyOnly.empty()) {
        std::filesystem::create_directories(keep);
        // The first book of every class.
        for (const Tally* t : {&violationParts, &shortByReason, &changedBy, &blobChangedBy, &extraBy, &refusedRepairs})
            for (const auto& [what, example] : t->Example) keepIndexes.insert(example.substr(0, example.find(',')));
        for (const std::string& index : keepIndexes) {
            const size_t i = size_t(std::atoll(index.c_str()));
            const BaseBook& base = bases[i % bases.size()];
            std::mt19937 rng(seed * 2654435761u + uint32_t(i));
            PutBytes(keep + "/book" + index + "-" + base.Name + ".qbk", MakeDamage(base, rng).Bytes);
        }
        std::printf("kept %zu damaged books in %s\n", keepIndexes.size(), keep.c_str());
    }
    std::printf("%zu passed, %zu failed\n", total - failedBooks, failedBooks);
    const bool bad = failedBooks > 0 || changed > 0;
    return bad ? 1 : 0;
}
