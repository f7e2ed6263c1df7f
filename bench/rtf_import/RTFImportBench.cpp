// RTF import throughput beside two peers, in the same run:
//   - a generated 5 MB RTF of code-page-1251 recipe text (8-bit Cyrillic as \'xx, formatting changes
//     every few words, paragraphs of 10-20 words) and a 1,000-row, 5-column table;
//   - ours: read the file and import it with the options of the program's editors (styles added when
//     needed, 8-bit text kept 8-bit, hypertext styles), in process;
//   - peers: "unrtf --text FILE" and LibreOffice's "soffice --headless --convert-to txt", each as its
//     own process, the time of the same run on a tiny RTF subtracted (start-up and exit). LibreOffice's
//     start-up varies by a second or more from run to run, so a small file is converted several times
//     in one start (copies under other names) and the net time divided by the count.
// The programs take turns; each figure is the best of the runs. Prints seconds, MB/s and ratios.
// Then the export phase: the 5 MB document, imported once, is saved to a file as RTF, as RVF (binary,
// with its styles, as a book stores recipe texts) and as HTML (the page the program exports), the three
// taking turns; each save's least, median and greatest time, the file's size and the ratio of its best
// time to that of the HTML save.
//
// Usage: rtf_import_bench [runs] [--no-office] [--export-only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/Stream.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;


// Cyrillic recipe words in code page 1251, written as \'xx.
const char* const kWords[] = {"\\'d1\\'ee\\'eb\\'fc", "\\'ef\\'e5\\'f0\\'e5\\'f6", "\\'ec\\'f3\\'ea\\'e0",
                              "\\'ec\\'e0\\'f1\\'eb\\'ee", "\\'f1\\'e0\\'f5\\'e0\\'f0", "\\'ff\\'e9\\'f6\\'e0",
                              "\\'ec\\'ee\\'eb\\'ee\\'ea\\'ee", "\\'e2\\'ee\\'e4\\'e0", "\\'eb\\'f3\\'ea",
                              "\\'f7\\'e5\\'f1\\'ed\\'ee\\'ea", "200 \\'e3", "\\'ef\\'ee \\'e2\\'ea\\'f3\\'f1\\'f3"};

const char* const kHeader =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman;}"
    "{\\f1\\fswiss\\fcharset204 Arial;}}{\\colortbl;\\red0\\green0\\blue0;\\red192\\green0\\blue0;\\red0\\green0\\blue128;}"
    "\\paperw11906\\paperh16838\\margl1701\\margr850\\margt1134\\margb1134\r\n";

std::string TextRtf(size_t targetBytes) {
    std::string rtf = kHeader;
    for (int p = 0; rtf.size() < targetBytes; ++p) {
        rtf += p % 7 == 0 ? "\\pard\\plain\\f1\\fs28\\b\\qc " : "\\pard\\plain\\f0\\fs24\\qj\\fi567 ";
        const int words = 10 + p % 11;
        for (int w = 0; w < words; ++w) {
            if (w % 5 == 3) rtf += "{\\i ";
            if (w % 9 == 7) rtf += "{\\cf2 ";
            rtf += kWords[(p * 7 + w * 3) % 12];
            if (w % 9 == 7) rtf += "}";
            if (w % 5 == 3) rtf += "}";
            rtf += w + 1 < words ? " " : ".";
        }
        rtf += "\\par\r\n";
    }
    return rtf + "}";
}

std::string TableRtf(int rows, int columns) {
    std::string rtf = kHeader;
    for (int r = 0; r < rows; ++r) {
        rtf += "\\trowd\\trgaph108\\trleft-108";
        for (int c = 1; c <= columns; ++c)
            rtf += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
                   std::to_string(c * 1800);
        rtf += "\r\n";
        for (int c = 0; c < columns; ++c)
            rtf += std::string("\\pard\\plain\\intbl\\f0\\fs24 ") + kWords[(r + c) % 12] + " " + std::to_string(r * columns + c) +
                   "\\cell ";
        rtf += "\\row\r\n";
    }
    return rtf + "\\pard\\plain\\f0\\fs24\\par}";
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A document with the options of the program's editors.
struct Doc {
    TRVStyle Style;
    TRVRootData Data{&Style};
    Doc() { Data.SetOptions(Data.GetOptions() | TRVOption::rvoTagsArePChars); }
};

// Our import of the file: read and imported into a fresh document (or into `into` when given).
double Ours(const std::string& path, int& items, Doc* into = nullptr) {
    const auto t0 = Clock::now();
    const std::string bytes = ReadFile(path);
    Doc fresh;
    TRVRootData& doc = into ? into->Data : fresh.Data;
    TRVRTFReaderProperties& p = *doc.GetRTFReadProperties();
    p.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    p.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    p.SetUnicodeMode(TRVReaderUnicode::rvruMixed);
    p.SetUseHypertextStyles(true);
    TReadOnlyMemoryStream s(bytes);
    if (doc.LoadRTFFromStream(s) != TRVRTFErrorCode::rtf_ec_OK) {
        std::fprintf(stderr, "import failed\n");
        std::exit(1);
    }
    const double seconds = Seconds(t0);
    items = doc.ItemCount();
    return seconds;
}

// A command's wall time; -1 when it fails.
double Command(const std::string& command) {
    const auto t0 = Clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = Seconds(t0);
    return rc == 0 ? seconds : -1;
}

int64_t FileSize(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<int64_t>(f.tellg()) : -1;
}

// One save of the document to a file; -1 when it fails.
enum class SaveKind { RTF, RVF, HTML };
double Save(TRVRootData& doc, SaveKind kind, const std::string& path) {
    const String name = Utf8ToUtf16(path);
    const auto t0 = Clock::now();
    bool ok = false;
    switch (kind) {
    case SaveKind::RTF: ok = doc.SaveRTF(name, false, clNone, nullptr); break;
    case SaveKind::RVF:
        doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                      TRVFOption::rvfoSaveBinary, TRVFOption::rvfoSaveTextStyles,
                                      TRVFOption::rvfoSaveParaStyles});
        ok = doc.SaveRVF(name, false, clNone, nullptr, nullptr);
        break;
    case SaveKind::HTML: {
        TColor current = clNone;
        int imgSaveNo = 0;
        ok = doc.SaveHTMLEx(name, u"Recipe", u"page", u"", u"", u"cp",
                            TRVSaveOptions{TRVSaveOption::rvsoImageSizes, TRVSaveOption::rvsoUTF8}, clNone, current,
                            imgSaveNo, 0, 0, 0, 0, nullptr);
        break;
    }
    }
    const double seconds = Seconds(t0);
    return ok ? seconds : -1;
}

struct Best {
    double Value = 1e30;
    void Add(double v) {
        if (v >= 0) Value = std::min(Value, v);
    }
    bool Valid() const { return Value < 1e29; }
};

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool office = true, importPhase = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-office") == 0) office = false;
        else if (std::strcmp(argv[i], "--export-only") == 0) importPhase = false;
        else runs = std::max(1, std::atoi(argv[i]));
    }
    char tmpl[] = "/tmp/rtf-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    struct File {
        const char* Name;
        std::string Path;
        size_t Size;
    };
    File files[] = {{"5 MB text, code page 1251", dir + "/text.rtf", 0}, {"1,000x5 table", dir + "/table.rtf", 0}};
    const std::string contents[] = {TextRtf(5 << 20), TableRtf(1000, 5)};
    for (int i = 0; i < 2; ++i) {
        std::ofstream(files[i].Path, std::ios::binary) << contents[i];
        files[i].Size = contents[i].size();
    }
    const std::string tiny = dir + "/tiny.rtf";
    std::ofstream(tiny, std::ios::binary) << kHeader << "x\\par}";
    const bool haveUnrtf = Command("unrtf --version > /dev/null 2>&1") >= 0;
    office = office && Command("soffice --version > /dev/null 2>&1") >= 0;
    auto unrtf = [&](const std::string& f) { return Command("unrtf --text '" + f + "' > /dev/null 2>&1"); };
    auto soffice = [&](const std::string& files) {
        return Command("soffice --headless --norestore -env:UserInstallation=file://" + dir +
                       "/profile --convert-to txt:Text --outdir '" + dir + "/out' " + files + " > /dev/null 2>&1");
    };
    // Small files go to LibreOffice as this many copies in one start.
    auto officeCopies = [](const File& f) { return f.Size < (2u << 20) ? 5 : 1; };
    std::string officeArgs[2];
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < officeCopies(files[i]); ++c) {
            const std::string copy = dir + "/copy" + std::to_string(i) + "-" + std::to_string(c) + ".rtf";
            std::ofstream(copy, std::ios::binary) << contents[i];
            officeArgs[i] += " '" + copy + "'";
        }
    }
    if (office && importPhase) soffice("'" + tiny + "'"); // the first start makes the profile

    if (importPhase) std::printf("RTF import, best of %d runs taking turns (peers: the time of a tiny file subtracted)\n", runs);
    for (int fi = 0; importPhase && fi < 2; ++fi) {
        const File& f = files[fi];
        Best ours, peer1, peer1Tiny, peer2, peer2Tiny;
        int items = 0;
        for (int r = 0; r < runs; ++r) {
            ours.Add(Ours(f.Path, items));
            if (haveUnrtf) {
                peer1Tiny.Add(unrtf(tiny));
                peer1.Add(unrtf(f.Path));
            }
            if (office) {
                peer2Tiny.Add(soffice("'" + tiny + "'"));
                peer2.Add(soffice(officeArgs[fi]));
            }
        }
        const double mb = static_cast<double>(f.Size) / 1e6;
        std::printf("%-26s %6.2f MB, %d items: ours %7.3f s %8.1f MB/s\n", f.Name, mb, items, ours.Value, mb / ours.Value);
        if (peer1.Valid() && peer1Tiny.Valid()) {
            const double net = std::max(1e-6, peer1.Value - peer1Tiny.Value);
            std::printf("%28s unrtf --text %7.3f s (%.3f s on a tiny file): ours %.1fx as fast\n", "", net, peer1Tiny.Value,
                        net / ours.Value);
        }
        if (peer2.Valid() && peer2Tiny.Valid()) {
            const int copies = officeCopies(f);
            const double net = std::max(1e-6, peer2.Value - peer2Tiny.Value) / copies;
            std::printf("%28s LibreOffice  %7.3f s (%.3f s on a tiny file, %d cop%s in one start): ours %.1fx as fast\n", "",
                        net, peer2Tiny.Value, copies, copies == 1 ? "y" : "ies", net / ours.Value);
        }
    }

    // Export phase.
    Doc doc;
    int items = 0;
    Ours(files[0].Path, items, &doc);
    struct Kind {
        const char* Name;
        SaveKind What;
        std::string Path;
        std::vector<double> Times;
    };
    Kind kinds[] = {{"RTF", SaveKind::RTF, dir + "/out.rtf", {}},
                    {"RVF", SaveKind::RVF, dir + "/out.rvf", {}},
                    {"HTML", SaveKind::HTML, dir + "/out.html", {}}};
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < 3; ++k) {
            Kind& kind = kinds[(k + r) % 3];
            const double t = Save(doc.Data, kind.What, kind.Path);
            if (t < 0) {
                std::fprintf(stderr, "%s save failed\n", kind.Name);
                return 1;
            }
            kind.Times.push_back(t);
        }
    for (Kind& k : kinds) std::sort(k.Times.begin(), k.Times.end());
    std::printf("Export of the 5 MB document (%d items) to a file, %d runs taking turns (min / median / max)\n", items,
                runs);
    const double htmlBest = kinds[2].Times.front();
    for (const Kind& k : kinds)
        std::printf("  %-4s %7.3f / %7.3f / %7.3f s  %9lld bytes  best %5.2fx the HTML save's best\n", k.Name,
                    k.Times.front(), k.Times[k.Times.size() / 2], k.Times.back(),
                    static_cast<long long>(FileSize(k.Path)), k.Times.front() / htmlBest);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
