// Tables: builds a 1,000-row x 5-column table with text in every cell, writes and reads it as text and
// binary RVF, inserts and deletes 100 rows in the middle, merges a 10 x 5 block and splits a cell into 5
// columns. Beside it, in the same run, Qt's QTextTable does the same work it has: building the table
// through a QTextCursor, insertRows/removeRows/mergeCells, writing the document as ODF and reading the
// same table back with setHtml. Each operation runs several times, ours and the peer's taking turns,
// and the best time counts. Prints times, MB/s of RVF and peak heap (every malloc of the process is
// counted, Qt's included; not available in sanitizer builds).
//
// Usage: table_bench [rounds]
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <QBuffer>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>

#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

using namespace brimlow;

// --- heap accounting: the process's mallocs --------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapCounted = false;
namespace {
// An AddressSanitizer build keeps the sanitizer's own allocator, so nothing is counted; these give
// Time the same calls to make and leave PeakExtra at 0.
void ResetPeak() {}
int64_t PeakAbove(int64_t) { return 0; }
int64_t InUse() { return 0; }
} // namespace
#else
constexpr bool kHeapCounted = true;
extern "C" {
// glibc's own allocator under its internal names. The replacements below must call these, since a
// call to malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
namespace {
// Sums of malloc_usable_size, which may exceed the size asked for; a live block reports the same
// size when it is added and when it is taken off, so the sum balances. Both atomics are
// constant-initialized, so allocations made before main can already use them.
std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};
// Raises the peak without a lock. When the exchange fails, peak is reloaded and compared again:
// with now = 500 and peak = 300, another thread storing 600 in between makes peak 600 and ends the
// loop.
void Count(void* p) {
    if (!p) return;
    const int64_t now = gInUse += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {}
}
// Must run while the block is still allocated, because its size is read from the block itself.
void Uncount(void* p) {
    if (p) gInUse -= static_cast<int64_t>(malloc_usable_size(p));
}
// Restarts the peak at the present level, not at zero, so that PeakAbove gives the growth since
// then.
void ResetPeak() { gPeak = gInUse.load(); }
int64_t PeakAbove(int64_t before) { return gPeak.load() - before; }
int64_t InUse() { return gInUse.load(); }
} // namespace
extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Count(p);
    return p;
}
// The product n * size is left to glibc, which returns null when it overflows; Count then adds
// nothing.
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Count(p);
    return p;
}
// The old block is taken off first, since its size cannot be read once glibc has moved or freed
// it. A block that moves therefore counts once, at its new size.
void* realloc(void* old, size_t n) {
    Uncount(old);
    void* p = __libc_realloc(old, n);
    // For n = 0 glibc frees old and returns null, so nothing is added back in that case.
    if (p) Count(p);
    else if (n && old) Count(old); // the old block stays when realloc fails
    return p;
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    Count(p);
    return p;
}
// Counting happens in memalign; a Count here or in posix_memalign would add the block twice.
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    *out = memalign(alignment, n);
    return *out ? 0 : 12;
}
void free(void* p) {
    Uncount(p);
    __libc_free(p);
}
}
#endif

namespace {

using Clock = std::chrono::steady_clock;
// main edits fixed places: rows 100 to 109, row 300 and the 100 rows from kRows / 2. A smaller
// grid needs those changed too.
constexpr int kRows = 1000, kCols = 5;

struct Measure {
    // Starts so high that the first round replaces it. The time keeps its lowest value and the
    // heap its highest, so the two may come from different rounds.
    double Seconds = 1e30;  // the best of the rounds
    int64_t PeakExtra = 0;  // heap above the level before the operation, at its highest
};

// Runs op once, timing it and noting its peak heap; setup (not timed) runs before.
void Time(Measure& m, const std::function<void()>& op) {
    // The level is noted and the peak reset before the clock starts, which keeps the bookkeeping
    // out of the time. What op leaves allocated counts as well as what it frees again.
    const int64_t before = InUse();
    ResetPeak();
    const auto t0 = Clock::now();
    op();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    m.Seconds = std::min(m.Seconds, s);
    m.PeakExtra = std::max(m.PeakExtra, PeakAbove(before));
}

// Ours and the peer fill their cells from here, so both hold the same text. Row 2, column 3 takes
// word (2 + 3) % 6 = 5 and gives "соль 23 г, шаг 3".
std::u16string CellText(int r, int c) {
    static const char16_t* const kWords[] = {u"мука", u"сахар", u"масло", u"молоко", u"яйца", u"соль"};
    return std::u16string(kWords[(r + c) % 6]) + u" " + Utf8ToUtf16(std::to_string(r * 10 + c)) + u" г, шаг " +
           Utf8ToUtf16(std::to_string(r + 1));
}

// --- ours ------------------------------------------------------------------------------------------------------

struct Ours {
    // Declared before Doc, so it is destroyed after the document that was given its address.
    TRVStyle Style;
    std::unique_ptr<TRVRootData> Doc;
    // Does not own the table; it must be set again whenever Doc is replaced, as Build and Read do.
    TRVTableItemInfo* Table = nullptr;

    void Build() {
        Doc = std::make_unique<TRVRootData>(&Style);
        auto t = std::make_unique<TRVTableItemInfo>(kRows, kCols, Doc.get());
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) t->GetCells(r, c)->SetItemTextW(0, CellText(r, c));
        // Taken before the move, which leaves t null.
        Table = t.get();
        Doc->AddItemR({}, std::move(t));
    }
    std::string Write(bool binary) {
        // Set on each call, so a text write after a binary one does not inherit the binary option.
        Doc->SetRVFOptions(binary ? TRVFOptions{TRVFOption::rvfoSaveBinary} : TRVFOptions{});
        TMemoryStream s;
        if (!Doc->SaveRVFToStream(s, false, clNone, nullptr, nullptr)) std::fprintf(stderr, "write failed\n");
        return std::string(s.View());
    }
    void Read(const std::string& rvf) {
        auto doc = std::make_unique<TRVRootData>(&Style);
        TReadOnlyMemoryStream s(rvf);
        TColor color = clNone;
        if (!doc->LoadRVFFromStream(s, color, nullptr, nullptr)) std::fprintf(stderr, "read failed\n");
        // The old document lives until here: its destruction falls within the timed read, and the
        // peak holds the whole new document beside it.
        Doc = std::move(doc);
        // Build adds the table and nothing else to the document, so it comes back as item 0; the
        // cast relies on that.
        Table = static_cast<TRVTableItemInfo*>(Doc->GetItem(0));
        if (Table->RowCount() != kRows || Table->ColCount() != kCols) std::fprintf(stderr, "read a wrong grid\n");
    }
};

// --- the peer --------------------------------------------------------------------------------------------------

struct Peer {
    std::unique_ptr<QTextDocument> Doc;
    QTextTable* Table = nullptr;

    void Build() {
        Doc = std::make_unique<QTextDocument>();
        // Without this Qt would record undo steps for the edits and add their time and memory to
        // the peer's figures.
        Doc->setUndoRedoEnabled(false);
        QTextCursor cursor(Doc.get());
        Table = cursor.insertTable(kRows, kCols);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const std::u16string text = CellText(r, c);
                QTextCursor at = Table->cellAt(r, c).firstCursorPosition();
                // QChar and char16_t are both 16-bit UTF-16 units, so the text passes without
                // conversion; QString makes its own copy.
                at.insertText(QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
            }
    }
    QByteArray WriteOdf() {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextDocumentWriter writer(&buffer, "ODF");
        if (!writer.write(Doc.get())) std::fprintf(stderr, "ODF write failed\n");
        return bytes;
    }
    void ReadHtml(const QString& html) {
        auto doc = std::make_unique<QTextDocument>();
        doc->setUndoRedoEnabled(false);
        doc->setHtml(html);
        Doc = std::move(doc);
        Table = QTextCursor(Doc.get()).currentTable();
        // The new cursor stands at the document's start. If an empty block precedes the table
        // there is no current table there, and the next block is the table's first cell. Table
        // stays null when neither place is in a table.
        if (!Table) {
            QTextCursor c(Doc.get());
            c.movePosition(QTextCursor::NextBlock);
            Table = c.currentTable();
        }
    }
};

// The ratio is the peer's time over ours, so above 1 means ours is faster: 20 ms against 50 ms
// prints 2.50x.
void Print(const char* what, const Measure& ours, const Measure& peer, const char* peerWhat) {
    std::printf("%-26s %9.2f ms %9.1f MB heap   | %-22s %9.2f ms %9.1f MB heap   | ratio %5.2fx\n", what,
                ours.Seconds * 1e3, static_cast<double>(ours.PeakExtra) / 1e6, peerWhat, peer.Seconds * 1e3,
                static_cast<double>(peer.PeakExtra) / 1e6, peer.Seconds / ours.Seconds);
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, whose constructor picks the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    RegisterRVItemTypes();
    // atoi gives 0 for text that is no number, which becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    // Kept outside the loop to gather the best over the rounds, while both documents are built
    // afresh in each round because the edits change their grids.
    Measure build, writeText, writeBinary, readText, readBinary, insertRows, deleteRows, merge, split;
    Measure qBuild, qOdf, qHtml, qInsertRows, qRemoveRows, qMerge;
    size_t textSize = 0, binarySize = 0, odfSize = 0, htmlSize = 0;
    for (int round = 0; round < rounds; ++round) {
        Ours ours;
        Peer peer;
        Time(build, [&] { ours.Build(); });
        Time(qBuild, [&] { peer.Build(); });
        std::string text, binary;
        Time(writeText, [&] { text = ours.Write(false); });
        Time(writeBinary, [&] { binary = ours.Write(true); });
        QByteArray odf;
        Time(qOdf, [&] { odf = peer.WriteOdf(); });
        textSize = text.size();
        binarySize = binary.size();
        odfSize = static_cast<size_t>(odf.size());
        // Needs the bytes written above. The binary read comes last, so the edits below work on
        // the table it loaded.
        Time(readText, [&] { ours.Read(text); });
        Time(readBinary, [&] { ours.Read(binary); });
        const QString html = peer.Doc->toHtml();
        // QString's size counts UTF-16 units of two bytes each.
        htmlSize = static_cast<size_t>(html.size()) * 2;
        Time(qHtml, [&] { peer.ReadHtml(html); });
        if (!peer.Table || peer.Table->rows() != kRows) std::fprintf(stderr, "the peer read no table back\n");
        Time(insertRows, [&] { ours.Table->InsertRows(kRows / 2, 100, -1, false); });
        Time(qInsertRows, [&] { peer.Table->insertRows(kRows / 2, 100); });
        // Removes the rows just inserted, so the grid is back at kRows for the merge and the
        // split.
        Time(deleteRows, [&] { ours.Table->DeleteRows(kRows / 2, 100, false); });
        Time(qRemoveRows, [&] { peer.Table->removeRows(kRows / 2, 100); });
        // Ours takes the column count before the row count, Qt the row count first; both merge 10
        // rows by 5 columns.
        Time(merge, [&] { ours.Table->MergeCells(100, 0, kCols, 10, true); });
        Time(qMerge, [&] { peer.Table->mergeCells(100, 0, 10, kCols); });
        // Splitting one cell into 5 adds 4 grid columns, 5 + 4 = 9, which the check below expects.
        // It has no peer, as QTextTable splits only cells that already span several.
        Time(split, [&] { ours.Table->Rows().SplitCellVertically(300, 2, 5); });
        if (ours.Table->GetCells(100, 0)->RowSpan != 10 || ours.Table->ColCount() != kCols + 4)
            std::fprintf(stderr, "unexpected grid after merge and split\n");
    }

    std::printf("table: %d rows x %d columns, text in every cell; best of %d rounds%s\n", kRows, kCols, rounds,
                kHeapCounted ? "" : " (heap not counted in this build)");
    Print("build", build, qBuild, "build");
    // Both RVF writes stand against the same ODF figure, and both reads against the same setHtml
    // figure.
    Print("RVF write (text)", writeText, qOdf, "ODF write");
    Print("RVF write (binary)", writeBinary, qOdf, "ODF write");
    Print("RVF read (text)", readText, qHtml, "setHtml");
    Print("RVF read (binary)", readBinary, qHtml, "setHtml");
    Print("insert 100 rows", insertRows, qInsertRows, "insertRows");
    Print("delete 100 rows", deleteRows, qRemoveRows, "removeRows");
    Print("merge 10 x 5", merge, qMerge, "mergeCells");
    std::printf("%-26s %9.2f ms %9.1f MB heap\n", "split a cell into 5 columns", split.Seconds * 1e3,
                static_cast<double>(split.PeakExtra) / 1e6);
    // Decimal megabytes over the best time: 3,000,000 bytes in 0.05 s give 60 MB/s.
    auto mbs = [](size_t bytes, const Measure& m) { return static_cast<double>(bytes) / 1e6 / m.Seconds; };
    std::printf("RVF text %.2f MB: write %.1f MB/s, read %.1f MB/s; binary %.2f MB: write %.1f MB/s, read %.1f MB/s\n",
                static_cast<double>(textSize) / 1e6, mbs(textSize, writeText), mbs(textSize, readText),
                static_cast<double>(binarySize) / 1e6, mbs(binarySize, writeBinary), mbs(binarySize, readBinary));
    std::printf("peer: ODF %.2f MB (%.1f MB/s), HTML %.2f MB as UTF-16 (%.1f MB/s)\n", static_cast<double>(odfSize) / 1e6,
                mbs(odfSize, qOdf), static_cast<double>(htmlSize) / 1e6, mbs(htmlSize, qHtml));

    // The slower of text and binary must meet the target: reads of 20 and 30 ms need a peer of at
    // least 60 ms.
    const double readWorst = std::max(readText.Seconds, readBinary.Seconds);
    const double writeWorst = std::max(writeText.Seconds, writeBinary.Seconds);
    const bool ok = build.Seconds * 2 <= qBuild.Seconds && readWorst * 2 <= qHtml.Seconds && writeWorst < qOdf.Seconds &&
                    insertRows.Seconds <= qInsertRows.Seconds && deleteRows.Seconds <= qRemoveRows.Seconds &&
                    merge.Seconds <= qMerge.Seconds;
    std::printf("targets (build and read at least 2x the peer, write faster, structure no slower): %s\n",
                ok ? "met" : "NOT met");
    // The exit code follows the time targets alone; heap figures, the split and messages on stderr
    // do not change it.
    return ok ? 0 : 1;
}
