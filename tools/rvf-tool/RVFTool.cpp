// rvf-tool: looks into RVF files (recipe texts and style sheets as a book stores them).
//
//   rvf-tool dump FILE
//       one JSON object per item: {"kind":..., "style":..., "para":..., "options":..., "text":..., "tag":...}
//   rvf-tool resave IN OUT [--text|--binary] [--styles]
//       reads IN and writes it to OUT, in binary RVF (the default) or text RVF; --styles stores the
//       style sheet's text, paragraph and list styles with the document
//
// Items refer to styles by number. A file without style records is read against a style sheet large
// enough for any reference it makes, so that the numbers printed are the stored ones.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/FileStream.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

using namespace brimlow;

namespace {

constexpr TRVFOptions kLoadOptions{TRVFOption::rvfoLoadDocProperties, TRVFOption::rvfoLoadLayout,
                                   TRVFOption::rvfoLoadBack, TRVFOption::rvfoIgnoreUnknownCtrlProperties};
// Style sheet size used for files that carry no style sheet of their own.
constexpr int kOpenStyleCount = 4096;

const char* KindName(int styleNo) {
    if (styleNo >= 0) return "text";
    switch (styleNo) {
    case rvsnBreak: return "break";
    case rvsnPicture: return "picture";
    case rvsnHotspot: return "hotspot";
    case rvsnControl: return "control";
    case rvsnBullet: return "bullet";
    case rvsnHotPicture: return "hot-picture";
    case rvsnListMarker: return "list-marker";
    case rvsnTab: return "tab";
    case rvsnTable: return "table";
    case rvsnLabel: return "label";
    case rvsnSequence: return "sequence";
    case rvsnFootnote: return "footnote";
    case rvsnEndnote: return "endnote";
    case rvsnNoteReference: return "note-reference";
    default: return "item";
    }
}

std::string Json(StringView text) {
    std::string out = "\"";
    for (unsigned char c : Utf16ToUtf8(text)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

struct Document {
    TRVStyle Style;
    TRVRootData Doc{&Style};
    Document() {
        Doc.SetOptions(Doc.GetOptions() | TRVOption::rvoTagsArePChars);
        Doc.SetRVFOptions(kLoadOptions);
    }
    void OpenStyleSheet() {
        while (Style.TextStyles().Count() < kOpenStyleCount) Style.AddTextStyle();
        while (Style.ParaStyles().Count() < kOpenStyleCount) Style.ParaStyles().Add();
    }
    // Drops the styles of an opened sheet beyond the highest one the items use.
    void TrimStyleSheet() {
        int text = 0, para = 0;
        for (int i = 0; i < Doc.ItemCount(); ++i) {
            const TCustomRVItemInfo* item = Doc.GetItem(i);
            if (item->IsText() && item->StyleNo != rvsDefStyle) text = std::max(text, item->StyleNo + 1);
            if (item->GetAssociatedTextStyleNo() >= 0 && item->GetAssociatedTextStyleNo() != rvsDefStyle)
                text = std::max(text, item->GetAssociatedTextStyleNo() + 1);
            para = std::max(para, item->ParaNo + 1);
        }
        while (Style.TextStyles().Count() > std::max(text, 1)) Style.DeleteTextStyle(Style.TextStyles().Count() - 1);
        while (Style.ParaStyles().Count() > std::max(para, 1)) Style.ParaStyles().Delete(Style.ParaStyles().Count() - 1);
    }
};

std::string WarningNames(TRVFWarnings warnings) {
    static const char* const kNames[] = {"rvfwUnknownPicFmt", "rvfwUnknownCtrls", "rvfwConvUnknownStyles",
                                         "rvfwConvLargeImageIdx", "rvfwConvToUnicode", "rvfwConvFromUnicode",
                                         "rvfwInvalidPicture", "rvfwUnknownStyleProperties",
                                         "rvfwUnknownCtrlProperties"};
    std::string s;
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (warnings.Contains(static_cast<TRVFWarning>(i))) s += std::string(s.empty() ? "" : ", ") + kNames[i];
    return s;
}

// Reads the file into the document; answers false (and says why) when it cannot be read.
bool Load(const char* fileName, Document& d) {
    TMemoryStream bytes;
    try {
        bytes.LoadFromFile(Utf8ToUtf16(fileName));
    } catch (const Exception& e) {
        std::fprintf(stderr, "rvf-tool: %s\n", e.what());
        return false;
    }
    TColor color = clNone;
    bytes.SetPosition(0);
    bool ok = d.Doc.LoadRVFFromStream(bytes, color, nullptr, nullptr);
    if (!ok && d.Doc.GetRVFWarnings().Contains(TRVFWarning::rvfwConvUnknownStyles)) {
        d.OpenStyleSheet();
        bytes.SetPosition(0);
        ok = d.Doc.LoadRVFFromStream(bytes, color, nullptr, nullptr);
        d.TrimStyleSheet();
    }
    const TRVFWarnings warnings = d.Doc.GetRVFWarnings();
    if (warnings.toBits() != 0) std::fprintf(stderr, "rvf-tool: warnings: %s\n", WarningNames(warnings).c_str());
    if (!ok) std::fprintf(stderr, "rvf-tool: %s is no readable RVF (%d items read)\n", fileName, d.Doc.ItemCount());
    return ok;
}

int Dump(const char* fileName) {
    Document d;
    if (!Load(fileName, d)) return 1;
    for (int i = 0; i < d.Doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = d.Doc.GetItem(i);
        const String text = item->IsText() ? RawTextToString(item->ItemText, item->IsUnicode(), d.Doc.GetItemCodePage(i))
                                           : AnsiToString(item->ItemText);
        const std::string tag = item->Tag.IsString() ? Json(item->Tag.AsString())
                                : item->Tag.IsZero() ? "null"
                                                     : std::to_string(item->Tag.AsInteger());
        std::printf("{\"kind\":\"%s\",\"style\":%d,\"para\":%d,\"options\":%d,\"text\":%s,\"tag\":%s}\n",
                    KindName(item->StyleNo), item->StyleNo, item->ParaNo, item->ItemOptions.toBits(), Json(text).c_str(),
                    tag.c_str());
    }
    return 0;
}

int Resave(const char* in, const char* out, bool binary, bool styles) {
    Document d;
    if (!Load(in, d)) return 1;
    TRVFOptions options{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                        TRVFOption::rvfoSaveDocProperties};
    if (binary) options.Include(TRVFOption::rvfoSaveBinary);
    if (styles) options.Include(TRVFOption::rvfoSaveTextStyles).Include(TRVFOption::rvfoSaveParaStyles);
    d.Doc.SetRVFOptions(options);
    if (!d.Doc.SaveRVF(Utf8ToUtf16(out), false, clNone, nullptr, nullptr)) {
        std::fprintf(stderr, "rvf-tool: %s could not be written\n", out);
        return 1;
    }
    return 0;
}

int Usage() {
    std::fputs("usage: rvf-tool dump FILE\n"
               "       rvf-tool resave IN OUT [--text|--binary] [--styles]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "resave") == 0) {
        bool binary = true, styles = false;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--text") == 0) binary = false;
            else if (std::strcmp(argv[i], "--binary") == 0) binary = true;
            else if (std::strcmp(argv[i], "--styles") == 0) styles = true;
            else return Usage();
        }
        return Resave(argv[2], argv[3], binary, styles);
    }
    return Usage();
}
