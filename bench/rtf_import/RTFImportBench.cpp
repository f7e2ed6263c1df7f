// RTF import throughput beside two peers, in the same run:
//   - a generated 5 MB RTF of code-page-1251 recipe text (8-bit Cyrillic as \'xx, formatting changes
//     every few words, paragraphs of 10-20 words) and a 1,000-row, 5-column table;
//   - ours: read the file and import it with the options of the program's editors (styles added when
//     needed, 8-bit text kept 8-bit, hypertext styles), in process, timed alone and together with
//     writing the document as plain text (the work the peers do; the time set against theirs);
//   - peers, each as its own process converting the file to plain text: "unrtf --text FILE" (the time
//     of the same run on a tiny RTF subtracted: its start-up and exit take milliseconds; its text
//     output keeps only the low byte of a character beyond ASCII, so it runs with a copy of its text
//     settings that writes such a character as a numeric reference, decoded to UTF-8 before the
//     outputs are compared) and
//     LibreOffice's "soffice --headless --convert-to txt" (UTF-8). LibreOffice's start-up alone takes
//     seconds and varies by a second or more from run to run, so its times are printed as they are,
//     with the tiny file's beside them, and no ratio.
// The converters may read the same RTF differently, so beside each time stands how alike the outputs
// are: ours as plain text against each peer's, as the share of words both have (2 x the words
// in common / the words of both, counted as multisets of whitespace-separated words). A ratio is
// printed only where the outputs agree (at least 90 % of the words alike): otherwise the two did
// different work, and the line says so.
// The programs take turns; each figure is the best of the runs. Prints seconds, MB/s, ratios and the
// similarity.
// Then the export phase: the 5 MB document, imported once, is saved to a file as RTF, as RVF (binary,
// with its styles, as a book stores recipe texts) and as HTML (the page the program exports), the three
// taking turns; each save's least, median and greatest time, the file's size and the ratio of its best
// time to that of the HTML save.
//
// Usage: rtf_import_bench [runs] [--no-office] [--quick] [--export-only] [--dump DIR] (--quick: one run,
// no LibreOffice; --export-only: the export phase alone; --dump writes each program's text of each file
// into DIR, to see where they differ)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// Imports RTF into the document with the options of the program's editors; ends the program when the
// import fails.
void Import(TRVRootData& doc, const std::string& bytes) {
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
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
}

// Our import of the file: read and imported into a fresh document.
double Ours(const std::string& path, int& items) {
    const auto t0 = Clock::now();
    const std::string bytes = ReadFile(path);
    TRVStyle style;
    TRVRootData doc(&style);
    Import(doc, bytes);
    const double seconds = Seconds(t0);
    items = doc.ItemCount();
    return seconds;
}

// Our import as plain text (UTF-8), as the peers convert it.
std::string OursAsText(const std::string& path) {
    TRVStyle style;
    TRVRootData doc(&style);
    Import(doc, ReadFile(path));
    TMemoryStream out;
    doc.SaveTextToStream(u"", out, 80, false, false, true, false);
    const auto* units = static_cast<const uint8_t*>(out.Memory());
    String text;
    for (int64_t i = 0; i + 1 < out.Size(); i += 2) text.push_back(static_cast<char16_t>(units[i] | units[i + 1] << 8));
    return Utf16ToUtf8(text);
}

// 2 x the words both texts have / the words of both (multisets of whitespace-separated words).
double WordSimilarity(const std::string& a, const std::string& b) {
    const auto words = [](const std::string& text) {
        std::map<std::string, int64_t> counts;
        int64_t total = 0;
        std::istringstream in(text);
        for (std::string w; in >> w;) ++counts[w], ++total;
        return std::pair{counts, total};
    };
    const auto [ca, na] = words(a);
    const auto [cb, nb] = words(b);
    int64_t common = 0;
    for (const auto& [w, n] : ca)
        if (const auto it = cb.find(w); it != cb.end()) common += std::min(n, it->second);
    return na + nb == 0 ? 1.0 : 2.0 * static_cast<double>(common) / static_cast<double>(na + nb);
}

// unrtf's text output as plain UTF-8 text: its banner lines ("###" and the line of dashes before the
// body) dropped and its numeric references "&#N;" decoded.
std::string UnrtfPlainText(const std::string& output) {
    std::string text;
    std::istringstream in(output);
    bool body = false;
    for (std::string line; std::getline(in, line);) {
        if (!body) {
            body = line.rfind("-----", 0) == 0;
            if (body || line.rfind("###", 0) == 0 || line.empty()) continue;
            body = true;
        }
        for (size_t i = 0; i < line.size();) {
            const size_t end = line.compare(i, 2, "&#") == 0 ? line.find(';', i) : std::string::npos;
            if (end != std::string::npos && end > i + 2 && end - i <= 9 &&
                line.find_first_not_of("0123456789", i + 2) == end) {
                const auto code = static_cast<char32_t>(std::strtoul(line.c_str() + i + 2, nullptr, 10));
                text += Utf16ToUtf8(code < 0x10000 ? String(1, static_cast<char16_t>(code)) : String(u"?"));
                i = end + 1;
            } else {
                text += line[i++];
            }
        }
        text += '\n';
    }
    return text;
}

// Below this share of words alike the converters did different work and no ratio is printed.
constexpr double kAlikeForRatio = 0.9;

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
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-office") == 0) office = false;
        else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) dump = argv[++i];
        else if (std::strcmp(argv[i], "--quick") == 0) office = false, runs = 1;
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
    const std::string unrtfOut = dir + "/unrtf.txt";
    // unrtf's own text settings with numeric references for characters beyond ASCII, in a folder
    // searched before its own.
    std::string unrtfSettings;
    if (haveUnrtf) {
        const std::string installed = ReadFile("/usr/share/unrtf/text.conf");
        if (!installed.empty()) {
            std::filesystem::create_directory(dir + "/unrtf");
            std::ofstream(dir + "/unrtf/text.conf", std::ios::binary) << installed << "\nunisymbol_print\n\t&#%;\n";
            unrtfSettings = "-P '" + dir + "/unrtf:/usr/share/unrtf' ";
        }
    }
    auto unrtf = [&](const std::string& f) {
        return Command("unrtf " + unrtfSettings + "--text '" + f + "' > '" + unrtfOut + "' 2>/dev/null");
    };
    // LibreOffice writes OUTDIR/NAME.txt in UTF-8.
    auto soffice = [&](const std::string& f) {
        return Command("soffice --headless --norestore -env:UserInstallation=file://" + dir +
                       "/profile --convert-to 'txt:Text (encoded):UTF8' --outdir '" + dir + "/out' '" + f +
                       "' > /dev/null 2>&1");
    };
    auto officeOutput = [&](const std::string& f) {
        const std::string name = f.substr(f.rfind('/') + 1);
        return ReadFile(dir + "/out/" + name.substr(0, name.size() - 4) + ".txt");
    };
    if (office && importPhase) soffice(tiny); // the first start makes the profile

    if (importPhase)
        std::printf("RTF import, best of %d runs taking turns; ours in process, the peers as processes converting to text\n",
                runs);
    for (int fi = 0; importPhase && fi < 2; ++fi) {
        const File& f = files[fi];
        Best ours, oursText, peer1, peer1Tiny, peer2, peer2Tiny;
        int items = 0;
        std::string unrtfText;
        for (int r = 0; r < runs; ++r) {
            const bool oursFirst = r % 2 == 0;
            const auto runOurs = [&] {
                ours.Add(Ours(f.Path, items));
                const auto t0 = Clock::now();
                (void)OursAsText(f.Path);
                oursText.Add(Seconds(t0));
            };
            if (oursFirst) runOurs();
            if (haveUnrtf) {
                peer1Tiny.Add(unrtf(tiny));
                peer1.Add(unrtf(f.Path));
                unrtfText = UnrtfPlainText(ReadFile(unrtfOut));
            }
            if (office) {
                peer2Tiny.Add(soffice(tiny));
                peer2.Add(soffice(f.Path));
            }
            if (!oursFirst) runOurs();
        }
        const std::string ourText = OursAsText(f.Path);
        if (!dump.empty()) {
            const std::string stem = dump + "/" + std::to_string(fi + 1);
            std::ofstream(stem + "-ours.txt", std::ios::binary) << ourText;
            if (haveUnrtf) std::ofstream(stem + "-unrtf.txt", std::ios::binary) << unrtfText;
            if (office) std::ofstream(stem + "-office.txt", std::ios::binary) << officeOutput(f.Path);
        }
        const double mb = static_cast<double>(f.Size) / 1e6;
        std::printf("%-26s %6.2f MB, %d items: ours import %7.3f s %8.1f MB/s; import and plain text %7.3f s\n", f.Name, mb,
                    items, ours.Value, mb / ours.Value, oursText.Value);
        const double unrtfAlike = WordSimilarity(ourText, unrtfText);
        if (peer1.Valid() && peer1Tiny.Valid() && peer1Tiny.Value * 2 < peer1.Value && unrtfAlike >= kAlikeForRatio) {
            const double net = peer1.Value - peer1Tiny.Value;
            std::printf("%28s unrtf --text %7.3f s (%.3f s on a tiny file, subtracted): ours/peer %.2f; words alike %.1f %%\n",
                        "", net, peer1Tiny.Value, oursText.Value / net, 100 * unrtfAlike);
        } else if (peer1.Valid() && peer1Tiny.Valid()) {
            // The start-up's noise would swamp the difference, or the outputs differ too much to compare.
            std::printf("%28s unrtf --text %7.3f s with its start-up (%.3f s on a tiny file); words alike %.1f %%; no ratio: %s\n",
                        "", peer1.Value, peer1Tiny.Value, 100 * unrtfAlike,
                        unrtfAlike < kAlikeForRatio ? "the outputs differ" : "its start-up takes half the run");
        }
        if (peer2.Valid() && peer2Tiny.Valid())
            std::printf("%28s LibreOffice  %7.3f s with its start-up (%.3f s on a tiny file; no ratio); words alike %.1f %%\n",
                        "", peer2.Value, peer2Tiny.Value, 100 * WordSimilarity(ourText, officeOutput(f.Path)));
    }

    // Export phase.
    TRVStyle exportStyle;
    TRVRootData doc(&exportStyle);
    Import(doc, ReadFile(files[0].Path));
    const int items = doc.ItemCount();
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
            const double t = Save(doc, kind.What, kind.Path);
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
