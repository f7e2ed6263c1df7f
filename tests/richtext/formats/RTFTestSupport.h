// Helpers of the RTF reader and import tests: a reader whose events are recorded as short lines, and
// running python3 for independent expectations.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "testing/BuildPaths.h"

#include "platform/core/Stream.h"
#include "richtext/formats/RVRTF.h"

namespace brimlow::test {

inline const char* PositionName(TRVRTFPosition p) {
    switch (p) {
    case TRVRTFPosition::rtf_ts_ContinuePara: return "C";
    case TRVRTFPosition::rtf_ts_NewLine: return "L";
    default: return "P";
    }
}

// A reader with every event recorded: "T<pos>:text" (8-bit), "U<pos>:text" (UTF-16 as UTF-8),
// "table:start|end|forced|row|cell", "note:ref|start|endnote|end", "pict:<class>", "seq:...",
// "bkmk:name", "page", "hf:...", "end". Detail, when set, is appended to text lines after a "|".
struct RecordingReader {
    TRVRTFReader R;
    std::vector<std::string> Events;
    std::function<std::string()> Detail;
    // Pictures: the last graphic reported (kept when Keep is set), its picture object's suggested size.
    bool KeepPictures = true;
    std::vector<std::unique_ptr<TGraphic>> Pictures;

    explicit RecordingReader(bool unicode = true) {
        auto detail = [this] { return Detail ? "|" + Detail() : std::string(); };
        R.OnNewText = [this, detail](std::string_view text, TRVRTFPosition pos) {
            Events.push_back(std::string("T") + PositionName(pos) + ":" + std::string(text) + detail());
        };
        if (unicode)
            R.OnNewUnicodeText = [this, detail](StringView text, TRVRTFPosition pos) {
                Events.push_back(std::string("U") + PositionName(pos) + ":" + Utf16ToUtf8(text) + detail());
            };
        R.OnTable = [this](TRVRTFTableEventKind kind, bool&) {
            static const char* const kNames[] = {"start", "end", "forced", "row", "cell"};
            Events.push_back(std::string("table:") + kNames[static_cast<int>(kind)]);
        };
        R.OnNote = [this](TRVRTFNoteEventType what, TRVRTFPosition) {
            static const char* const kNames[] = {"ref", "start", "endnote", "end"};
            Events.push_back(std::string("note:") + kNames[static_cast<int>(what)]);
        };
        R.OnNewPicture = [this](TRVRTFPicture* pic, std::unique_ptr<TGraphic>& graphic, TRVRTFPosition pos,
                                StringView fileName, bool& inserted) {
            std::string line = std::string("pict") + PositionName(pos) + ":" + (graphic ? graphic->ClassName() : "none");
            if (graphic) line += ":" + std::to_string(graphic->Width()) + "x" + std::to_string(graphic->Height());
            if (pic) line += ":suggested " + std::to_string(pic->SuggestedWidth) + "x" + std::to_string(pic->SuggestedHeight);
            if (!fileName.empty()) line += ":file " + Utf16ToUtf8(fileName);
            Events.push_back(line);
            if (graphic && KeepPictures) {
                Pictures.push_back(std::move(graphic));
                inserted = true;
            }
        };
        R.OnNewSeq = [this](TRVRTFPosition, StringView name, TRVRTFSeqType type, bool reset, int32_t start) {
            Events.push_back("seq:" + Utf16ToUtf8(name) + ":" + std::to_string(static_cast<int>(type)) + ":" +
                             (reset ? "reset " + std::to_string(start) : std::string("noreset")));
        };
        R.OnBookmarkStart = [this](StringView name) { Events.push_back("bkmk:" + Utf16ToUtf8(name)); };
        R.OnRequiredPageBreak = [this] { Events.push_back("page"); };
        R.OnEndParsing = [this] { Events.push_back("end"); };
    }

    TRVRTFErrorCode Read(std::string_view rtf) {
        TReadOnlyMemoryStream s(rtf);
        return R.ReadFromStream(s);
    }
    // The recorded lines without the outermost group's end.
    std::vector<std::string> Body() const {
        std::vector<std::string> out;
        for (const std::string& e : Events)
            if (e != "end") out.push_back(e);
        return out;
    }
};

struct PythonOutput {
    int ExitCode = -1;
    std::string Text; // stdout
};

// Runs /usr/bin/python3 with the script given on its command line ("-c" quoted by the caller).
inline PythonOutput RunPython3(const std::string& arguments) {
    PythonOutput r;
    const std::string cmd = "/usr/bin/python3 " + arguments;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Text.append(buf, n);
        const int status = pclose(p);
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// The folder of this suite's fixtures.
inline std::string RTFFixtureDir() { return brimlow::testing::SourceDir() + "/tests/richtext/formats/rtf"; }

} // namespace brimlow::test

#include "platform/core/CodePage.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

namespace brimlow::test {

// A document with its own style sheet, imported into with the options the program's editors use
// (styles added when needed, mixed Unicode, hypertext styles) unless a test changes them.
struct ImportDoc {
    TRVStyle Style;
    TRVRootData Doc{&Style};
    TRVRTFReaderProperties& Props() { return *Doc.GetRTFReadProperties(); }

    ImportDoc() {
        RegisterRVItemTypes(); // tables read back from RVF
        Doc.SetOptions(Doc.GetOptions() | TRVOption::rvoTagsArePChars);
        Props().SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
        Props().SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
        Props().SetUnicodeMode(TRVReaderUnicode::rvruMixed);
        Props().SetUseHypertextStyles(true);
    }
    TRVRTFErrorCode Import(std::string_view rtf) {
        TReadOnlyMemoryStream s(rtf);
        return Doc.LoadRTFFromStream(s);
    }
    // The text of item i as UTF-8.
    std::string Text(int i) const {
        const TCustomRVItemInfo* item = Doc.GetItem(i);
        return Utf16ToUtf8(item->IsText() ? RawTextToString(item->ItemText, item->IsUnicode(), Doc.GetItemCodePage(i))
                                          : AnsiToString(item->ItemText));
    }
    // One line per item: "<style>/<para><flags>:<text>" with flags "+" (continues the line), "|" (new
    // line in the paragraph), "^" (page break before).
    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (int i = 0; i < Doc.ItemCount(); ++i) {
            const TCustomRVItemInfo* item = Doc.GetItem(i);
            std::string line = std::to_string(item->StyleNo) + "/" + std::to_string(item->ParaNo);
            if (item->SameAsPrev()) line += "+";
            if (item->BR()) line += "|";
            if (item->PageBreakBefore()) line += "^";
            out.push_back(line + ":" + Text(i));
        }
        return out;
    }
    // The document saved as RVF with its styles and read into a fresh document: the items of both.
    bool RoundTrips() const;
};

} // namespace brimlow::test

namespace brimlow::test {

inline bool ImportDoc::RoundTrips() const {
    TRVRootData& doc = const_cast<TRVRootData&>(Doc);
    const TRVFOptions saved = doc.GetRVFOptions();
    doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveBinary,
                                  TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles});
    TMemoryStream stream;
    const bool written = doc.SaveRVFToStream(stream, false, clNone, nullptr, nullptr);
    doc.SetRVFOptions(saved);
    if (!written) return false;
    ImportDoc copy;
    stream.SetPosition(0);
    TColor color = clNone;
    if (!copy.Doc.LoadRVFFromStream(stream, color, nullptr, nullptr)) return false;
    return copy.Items() == Items() && copy.Style.TextStyles().Count() == Style.TextStyles().Count() &&
           copy.Style.ParaStyles().Count() == Style.ParaStyles().Count() &&
           copy.Style.ListStyles().Count() == Style.ListStyles().Count();
}

} // namespace brimlow::test
