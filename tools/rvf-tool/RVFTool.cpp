// rvf-tool: looks into RVF files (recipe texts and style sheets as a book stores them).
//
//   rvf-tool dump FILE
//       one JSON object per item: {"kind":..., "style":..., "para":..., "options":..., "text":..., "tag":...};
//       a table adds "rows", "cols" and its grid, "cells": [{"row", "col", "colspan", "rowspan", "items"}],
//       each cell's items nested as objects of the same form
//   rvf-tool resave IN OUT [--text|--binary] [--styles]
//       reads IN and writes it to OUT, in binary RVF (the default) or text RVF; --styles stores the
//       style sheet's text, paragraph and list styles with the document
//   rvf-tool import FILE.rtf OUT.rvf [--text] [--sheet BOOKSTYLES.rvf]
//       reads RTF as the program's editors do (styles added when needed, 8-bit text kept 8-bit,
//       hypertext styles) onto the default style sheet or the one stored in BOOKSTYLES.rvf, writes the
//       document with its styles (also after an error), prints the result code and exits 0 only when
//       the RTF was read without error
//   rvf-tool export FILE OUT.rtf|OUT.html [--xhtml] [--utf8] [--plain]
//       writes FILE as RTF or, for a name ending in .html or .htm, as the HTML page the program exports
//       (pictures beside it, named after it); --xhtml, --utf8 and --plain (the page without CSS) change
//       the page. Pictures are drawn and converted as the program does; a picture that still cannot be
//       written is named on standard error and the exit code is 1 (the rest is written)
//   rvf-tool print IN.rvf OUT.pdf [--page-width-mm W --page-height-mm H]
//       prints IN headless (offscreen, unless a Qt platform is set) through the view control's own
//       printing, to a PDF of A4 pages or pages W x H millimetres; prints the number of pages
//   rvf-tool print IN.rvf OUT.rvf --save-page N [...]
//       lays IN out on the same pages and writes what page N shows as RVF with the style sheet (the
//       rows of a table the page cuts, the lines of cells it cuts, a layout block telling which
//       paragraphs it cuts)
//   rvf-tool batch
//       runs commands read from standard input, one a line, arguments separated by tabs; "done CODE"
//       follows each command's output on a line of its own
//
// dump also prints, for text items, the text style's font, size, style letters (B, I, U, S) and
// colours; for the first item of a paragraph its alignment and indents; for list markers the list,
// level and marker text; for pictures the class and display size; for bullets and hotspots the
// images; for pictures the SHA-256 of their bytes; for labels, sequence fields and notes the text shown, for sequence fields and notes the
// sequence name and counter. The items of a note's text follow the note, with "depth" 1 (2 for a
// note inside a note text, ...), among the top-level items or a cell's items where the note stands.
// Items refer to styles by number. A file without style records is read against a style sheet large
// enough for any reference it makes, so that the numbers printed are the stored ones.
#include <QApplication>
#include <QPageSize>
#include <QPrinter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "platform/gui/PictureDecoding.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "RVFItemJson.h"

using namespace brimlow;

namespace {

constexpr TRVFOptions kLoadOptions{TRVFOption::rvfoLoadDocProperties, TRVFOption::rvfoLoadLayout,
                                   TRVFOption::rvfoLoadBack, TRVFOption::rvfoIgnoreUnknownCtrlProperties};
// Style sheet size used for files that carry no style sheet of their own.
constexpr int kOpenStyleCount = 4096;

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
    // Drops the styles of an opened sheet beyond the highest one the items use (table cells included).
    void TrimStyleSheet() {
        int text = 0, para = 0;
        Doc.EnumItems([&](TCustomRVData& data, int itemNo, bool&) {
            const TCustomRVItemInfo* item = data.GetItem(itemNo);
            if (item->IsText() && item->StyleNo != rvsDefStyle) text = std::max(text, item->StyleNo + 1);
            if (item->GetAssociatedTextStyleNo() >= 0 && item->GetAssociatedTextStyleNo() != rvsDefStyle)
                text = std::max(text, item->GetAssociatedTextStyleNo() + 1);
            para = std::max(para, item->ParaNo + 1);
        });
        while (Style.TextStyles().Count() > std::max(text, 1)) Style.DeleteTextStyle(Style.TextStyles().Count() - 1);
        while (Style.ParaStyles().Count() > std::max(para, 1)) Style.ParaStyles().Delete(Style.ParaStyles().Count() - 1);
    }
};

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
    if (warnings.toBits() != 0) std::fprintf(stderr, "rvf-tool: warnings: %s\n", tools::WarningNames(warnings).c_str());
    if (!ok) std::fprintf(stderr, "rvf-tool: %s is no readable RVF (%d items read)\n", fileName, d.Doc.ItemCount());
    return ok;
}

int Dump(const char* fileName) {
    Document d;
    if (!Load(fileName, d)) return 1;
    tools::ForEachItemJson(d.Style, d.Doc, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    return 0;
}

int Import(const char* in, const char* out, bool binary, const char* sheet) {
    Document d;
    if (sheet) {
        if (!Load(sheet, d)) return 1;
        d.Doc.Clear();
    }
    TRVRTFReaderProperties& props = *d.Doc.GetRTFReadProperties();
    props.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    props.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    props.SetUnicodeMode(TRVReaderUnicode::rvruMixed);
    props.SetUseHypertextStyles(true);
    TMemoryStream rtf;
    try {
        rtf.LoadFromFile(Utf8ToUtf16(in));
    } catch (const Exception& e) {
        std::fprintf(stderr, "rvf-tool: %s\n", e.what());
        return 1;
    }
    rtf.SetPosition(0);
    const TRVRTFErrorCode result = d.Doc.LoadRTFFromStream(rtf);
    TRVFOptions options{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                        TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles};
    if (binary) options.Include(TRVFOption::rvfoSaveBinary);
    d.Doc.SetRVFOptions(options);
    const bool written = d.Doc.SaveRVF(Utf8ToUtf16(out), false, clNone, nullptr, nullptr);
    std::printf("%s\n", RVRTFErrorCodeName(result));
    if (!written) {
        std::fprintf(stderr, "rvf-tool: %s could not be written\n", out);
        return 1;
    }
    return result == TRVRTFErrorCode::rtf_ec_OK ? 0 : 1;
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

// The Qt application that printing and drawing pictures need, made on first use (offscreen unless a platform is set) and
// ended by main, before the program's static objects go.
std::unique_ptr<QApplication> gApplication;
void EnsureGuiApplication() {
    if (gApplication) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rvf-tool";
    static char* argv[] = {name, nullptr};
    gApplication = std::make_unique<QApplication>(argc, argv);
}

// The document as RTF or, by the extension of out, as an HTML page with CSS as the application exports
// it (HTML 4.01, pictures beside the page named after it), or XHTML, UTF-8 or the page without CSS.
int Export(const char* in, const char* out, bool xhtml, bool utf8, bool plain) {
    Document d;
    if (!Load(in, d)) return 1;
    // Pictures the formats cannot write as they are (PNG, GIF, ...) are drawn as the program draws them.
    EnsureGuiApplication();
    InstallPictureConverter();
    int leftOut = 0;
    d.Doc.OnPictureNotSaved = [&leftOut](const TGraphic& graphic, TRVSaveFormat) {
        ++leftOut;
        std::fprintf(stderr, "rvf-tool: a picture (%s, %d x %d) could not be written\n", graphic.ClassName(),
                     graphic.Width(), graphic.Height());
    };
    const String outName = Utf8ToUtf16(out);
    const String base = ExtractFileName(outName);
    const String stem = base.substr(0, base.rfind(u'.'));
    const bool html = base.size() > 5 && (base.ends_with(u".html") || base.ends_with(u".htm"));
    bool written = false;
    if (!html) {
        try {
            written = d.Doc.SaveRTF(outName, false, clNone, nullptr);
        } catch (const Exception& e) {
            std::fprintf(stderr, "rvf-tool: %s\n", e.what());
        }
    } else {
        TRVSaveOptions options{TRVSaveOption::rvsoImageSizes};
        if (xhtml) options.Include(TRVSaveOption::rvsoXHTML);
        if (utf8) options.Include(TRVSaveOption::rvsoUTF8);
        int imgSaveNo = 0;
        TColor current = clNone;
        written = plain ? d.Doc.SaveHTML(outName, stem, stem, options, clNone, imgSaveNo, 0, 0, 0, 0, nullptr)
                        : d.Doc.SaveHTMLEx(outName, stem, stem, u"", u"", u"cp", options, clNone, current, imgSaveNo, 0,
                                           0, 0, 0, nullptr);
    }
    if (!written) {
        std::fprintf(stderr, "rvf-tool: %s could not be written\n", out);
        return 1;
    }
    return leftOut == 0 ? 0 : 1;
}

// Prints the document as the program's view shows it, on pages of the given size (A4 when 0), to a PDF;
// with savePage > 0, writes what that printed page shows as RVF to out instead.
int Print(const char* in, const char* out, double widthMm, double heightMm, int savePage) {
    Document d;
    if (!Load(in, d)) return 1;
    EnsureGuiApplication();
    // The view reads the items again against the same style sheet (so the style numbers stay).
    TMemoryStream items;
    d.Doc.SetRVFOptions({TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                         TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoSaveBack, TRVFOption::rvfoSaveLayout});
    if (!d.Doc.SaveRVFToStream(items, false, clNone, nullptr, nullptr)) {
        std::fprintf(stderr, "rvf-tool: %s could not be copied for printing\n", in);
        return 1;
    }
    ZIdodUvez view;
    view.SetStyle(&d.Style);
    view.SetOptions(d.Doc.GetOptions());
    // A saved page takes the view's RVF options: it keeps the style sheet, so that it reads alone as the
    // page shows it (list markers keep their lists and numbers).
    TRVFOptions viewOptions = kLoadOptions;
    if (savePage > 0) viewOptions.Include(TRVFOption::rvfoSaveTextStyles).Include(TRVFOption::rvfoSaveParaStyles);
    view.SetRVFOptions(viewOptions);
    view.resize(800, 600);
    items.SetPosition(0);
    if (!view.LoadRVFFromStream(items)) {
        std::fprintf(stderr, "rvf-tool: %s could not be read into the view\n", in);
        return 1;
    }
    view.Format();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromUtf8(out));
    printer.setPageSize(widthMm > 0 && heightMm > 0
                            ? QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch)
                            : QPageSize(QPageSize::A4));
    TRVQtPrintDevice device(printer, TRVQtTextMeasurer::Shared());
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    print.AssignSource(&view);
    const int pages = print.FormatPages({TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents,
                                         TRVDisplayOption::rvdoBullets});
    if (pages <= 0) {
        std::fprintf(stderr, "rvf-tool: %s could not be laid out on pages: %s\n", in,
                     Utf16ToUtf8(print.ErrorText()).c_str());
        return 1;
    }
    if (savePage > 0) {
        if (savePage > pages) {
            std::fprintf(stderr, "rvf-tool: %s has %d pages\n", in, pages);
            return 1;
        }
        bool saved = false;
        try {
            TFileStream file(Utf8ToUtf16(out), fmCreate);
            saved = print.SavePageAsRVF(file, savePage);
        } catch (const Exception&) {
        }
        if (!saved) {
            std::fprintf(stderr, "rvf-tool: %s could not be written\n", out);
            return 1;
        }
        std::printf("%d\n", pages);
        return 0;
    }
    const String name = ExtractFileName(Utf8ToUtf16(in));
    if (!print.Print(name, 1, false)) {
        std::fprintf(stderr, "rvf-tool: %s could not be written\n", out);
        return 1;
    }
    std::printf("%d\n", pages);
    return 0;
}

// A positive number of millimetres, or 0 when text is none.
double Millimetres(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && *end == 0 && v > 0 && v <= 10000 ? v : 0;
}

int Usage() {
    std::fputs("usage: rvf-tool dump FILE\n"
               "       rvf-tool resave IN OUT [--text|--binary] [--styles]\n"
               "       rvf-tool import FILE.rtf OUT.rvf [--text] [--sheet BOOKSTYLES.rvf]\n"
               "       rvf-tool export FILE OUT.rtf|OUT.html [--xhtml] [--utf8] [--plain]\n"
               "       rvf-tool print IN.rvf OUT.pdf [--page-width-mm W --page-height-mm H]\n"
               "       rvf-tool print IN.rvf OUT.rvf --save-page N [--page-width-mm W --page-height-mm H]\n"
               "       rvf-tool batch\n",
               stderr);
    return 2;
}

int RunCommand(int argc, char** argv) {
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
    if (argc >= 4 && std::strcmp(argv[1], "import") == 0) {
        bool binary = true;
        const char* sheet = nullptr;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--text") == 0) binary = false;
            else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) sheet = argv[++i];
            else return Usage();
        }
        return Import(argv[2], argv[3], binary, sheet);
    }
    if (argc >= 4 && std::strcmp(argv[1], "export") == 0) {
        bool xhtml = false, utf8 = false, plain = false;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--xhtml") == 0) xhtml = true;
            else if (std::strcmp(argv[i], "--utf8") == 0) utf8 = true;
            else if (std::strcmp(argv[i], "--plain") == 0) plain = true;
            else return Usage();
        }
        return Export(argv[2], argv[3], xhtml, utf8, plain);
    }
    if (argc >= 4 && std::strcmp(argv[1], "print") == 0) {
        double width = 0, height = 0;
        int savePage = 0;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--save-page") == 0 && i + 1 < argc) {
                if ((savePage = std::atoi(argv[++i])) <= 0) return Usage();
            } else if (std::strcmp(argv[i], "--page-width-mm") == 0 && i + 1 < argc) {
                if ((width = Millimetres(argv[++i])) == 0) return Usage();
            } else if (std::strcmp(argv[i], "--page-height-mm") == 0 && i + 1 < argc) {
                if ((height = Millimetres(argv[++i])) == 0) return Usage();
            } else {
                return Usage();
            }
        }
        if ((width > 0) != (height > 0)) return Usage();
        return Print(argv[2], argv[3], width, height, savePage);
    }
    return Usage();
}

// Commands from standard input, one a line with the arguments separated by tabs, in this one process
// (a sanitized build spends most of a small conversion starting and ending the process). After each
// command's own output comes a line "done CODE", CODE being the exit code the command alone would give.
int RunBatch() {
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        std::vector<std::string> words = {"rvf-tool"};
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            words.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        line.clear();
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        const int code = RunCommand(int(words.size()), args.data());
        std::printf("\ndone %d\n", code);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    RegisterRVItemTypes();
    const int code = argc == 2 && std::strcmp(argv[1], "batch") == 0 ? RunBatch() : RunCommand(argc, argv);
    gApplication.reset();
    return code;
}
