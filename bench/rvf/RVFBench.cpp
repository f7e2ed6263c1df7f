// RVF throughput and memory: builds two documents (10,000 recipe paragraphs in several text and
// paragraph styles with a few checkpoints and tags; 20 bitmaps of 200 KB between short paragraphs),
// then writes and reads each in text and binary RVF. Prints MB/s of RVF bytes written and read, and
// the peak heap that writing and reading took beyond what was in use before, as a multiple of the RVF
// size (heap bytes counted through the global allocation functions).
//
// Usage: rvf_bench [repetitions]
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

using namespace brimlow;

// --- heap accounting ------------------------------------------------------------------------------------

namespace {
std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

void* Allocate(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const int64_t now = gInUse += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {}
    return p;
}
void Release(void* p) {
    if (!p) return;
    gInUse -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
    double Seconds = 1e30; // the best of the repetitions
    int64_t PeakExtra = 0;  // heap above the level before the operation, at its highest
};

Measure Run(int repetitions, const std::function<void()>& op) {
    Measure m;
    for (int i = 0; i < repetitions; ++i) {
        const int64_t before = gInUse.load();
        gPeak = before;
        const auto t0 = Clock::now();
        op();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        m.Seconds = std::min(m.Seconds, s);
        m.PeakExtra = std::max(m.PeakExtra, gPeak.load() - before);
    }
    return m;
}

struct Document {
    TRVStyle Style;
    TRVRootData Doc{&Style};
    Document() { Doc.SetOptions(Doc.GetOptions() | TRVOption::rvoTagsArePChars); }
};

void FillParagraphs(Document& d, int paragraphs) {
    static const char16_t* const kWords[] = {u"Соль", u"перец", u"мука", u"масло", u"сахар", u"яйца",
                                             u"молоко", u"вода", u"лук", u"чеснок", u"200 г", u"по вкусу"};
    for (int i = 0; i < paragraphs; ++i) {
        std::u16string line;
        for (int w = 0; w < 8 + i % 9; ++w) line += std::u16string(kWords[(i * 7 + w * 3) % 12]) + u" ";
        const int style = i % 5;
        d.Doc.AddNLTag(line, style, i % 2, i % 50 == 0 ? TRVTag::FromString(u"link") : TRVTag());
        if (i % 3 == 0) d.Doc.AddNL(u"(см. примечание)", (style + 1) % 6, -1);
        if (i % 1000 == 0) d.Doc.SetCheckpointInfo(d.Doc.ItemCount() - 1, TRVTag(), u"раздел", false);
    }
}

void FillPictures(Document& d, int pictures) {
    // 24-bit rows of 768 bytes: 266 rows are 204,288 bytes of pixels.
    for (int i = 0; i < pictures; ++i) {
        d.Doc.AddNL(u"Шаг " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)), 0, 0);
        auto bitmap = TBitmap::FromPixels(256, 266, [i](int32_t x, int32_t y) { return TColor((x * 3 + y * 5 + i) & 0xFFFFFF); });
        auto item = std::make_unique<TRVGraphicItemInfo>(&d.Doc, std::move(bitmap), TRVVAlign::rvvaBaseline);
        item->ParaNo = 0;
        d.Doc.AddItemR({}, std::move(item));
    }
}

void Bench(const char* name, Document& source, int repetitions) {
    for (bool binary : {false, true}) {
        TRVFOptions options{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                            TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles};
        if (binary) options.Include(TRVFOption::rvfoSaveBinary);
        source.Doc.SetRVFOptions(options);
        std::string bytes;
        const Measure write = Run(repetitions, [&] {
            TRVMemoryStream s;
            if (!source.Doc.SaveRVFToStream(s, false, clNone, nullptr, nullptr)) std::abort();
            bytes.assign(s.View());
        });
        const Measure read = Run(repetitions, [&] {
            Document target;
            target.Doc.SetRVFOptions(options);
            TReadOnlyMemoryStream s(bytes);
            TColor color = clNone;
            if (!target.Doc.LoadRVFFromStream(s, color, nullptr, nullptr)) std::abort();
        });
        const double mb = static_cast<double>(bytes.size()) / 1e6;
        std::printf("%-22s %-6s %9.2f MB  write %8.1f MB/s  peak %5.2fx   read %8.1f MB/s  peak %5.2fx\n", name,
                    binary ? "binary" : "text", mb, mb / write.Seconds,
                    static_cast<double>(write.PeakExtra) / static_cast<double>(bytes.size()), mb / read.Seconds,
                    static_cast<double>(read.PeakExtra) / static_cast<double>(bytes.size()));
    }
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("RVF, best of %d; peak = heap taken beyond the level before, as a multiple of the RVF size\n",
                repetitions);
    {
        Document d;
        FillParagraphs(d, 10000);
        Bench("10,000 paragraphs", d, repetitions);
    }
    {
        Document d;
        FillPictures(d, 20);
        Bench("20 pictures of 200 KB", d, repetitions);
    }
    return 0;
}
