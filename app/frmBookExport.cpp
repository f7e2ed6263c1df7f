// Export of the selected item's composed view: an HTML page with its pictures as files beside it (named
// after the page), an RTF file, or plain text of 80-character lines (8-bit, or UTF-8 where the 8-bit code
// page lacks a character). A writer that answers false ends in an error box naming the file.
#include <QTabWidget>
#include <QTreeWidget>

#include "app/LinkTargets.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"
#include "platform/core/Stream.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/formats/RVHTMLWriter.h"

namespace brimlow {

namespace {

struct TExportKind {
    const char16_t* Filter;
    const char16_t* Extension;
};
constexpr TExportKind kExportKinds[] = {
    {u"Файлы HTML (*.html,*.htm)|*.html;*.htm|Все файлы (*.*)|*.*", u".html"},
    {u"RichText (*.rtf)|*.rtf|Все файлы (*.*)|*.*", u".rtf"},
    {u"Текстовые документы (*.txt)|*.txt|Все файлы (*.*)|*.*", u".txt"},
};
constexpr int kTextLineWidth = 80;

// The plain text of the view in the system's 8-bit code page, as before, when that holds every character
// of it; otherwise in UTF-8 after a byte order mark, so that no letter becomes "?". False when the file
// cannot be written.
bool SavePlainText(TCustomRVData& view, const String& FileName) {
    try {
        TMemoryStream utf16;
        if (!view.SaveTextToStream(ExtractFilePath(FileName), utf16, kTextLineWidth, false, false, true, false))
            return false;
        String text(static_cast<size_t>(utf16.Size() / 2), u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(utf16.Memory()[2 * i] | utf16.Memory()[2 * i + 1] << 8);
        bool lost = false;
        AnsiString bytes = StringToMultiByte(GetACP(), text, '?', &lost);
        if (lost) bytes = "\xEF\xBB\xBF" + Utf16ToUtf8(text);
        TFileStream file(FileName, fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

void TBookForm::Export(int Kind) {
    if (Kind < 1 || Kind > 3 || !HasBook()) return;
    SaveCurrent();
    if (PageControl->currentWidget() == TabEdit) ShowCurrent();
    TTreeNode* node = Selected();
    if (!node) return;
    const TExportKind& kind = kExportKinds[Kind - 1];
    const String title = FromQString(node->text(0));
    TFileDialog& dialog = FOwner->SaveDialog;
    dialog.FileName = MakeValidFileName(title);
    dialog.Filter = kind.Filter;
    if (!dialog.Execute(this)) return;
    String FileName = dialog.FileName;
    if (ExtractFileExt(FileName).empty()) FileName += kind.Extension;
    TRVControlData& view = Viewer->RVData();
    // Links to recipes lead nowhere outside the program: the export keeps their text (see ExportedLinkTarget).
    const int32_t exportedID = node->Data() ? node->Data()->ID : 0;
    view.OnWriteHyperlink = [exportedID](int, TCustomRVData*, int, TRVSaveFormat format, String& target, String& extras) {
        target = ExportedLinkTarget(target, exportedID, format == TRVSaveFormat::rvsfHTML);
        if (target.empty()) extras.clear();
    };
    ScopeGuard unhook([&view] { view.OnWriteHyperlink = nullptr; });
    bool written = false;
    if (Kind == 1) {
        // Picture files are named after the page: its name without path and extension, then a number.
        const String base = ExtractFileName(FileName);
        const String prefix = base.substr(0, base.size() - ExtractFileExt(base).size());
        // UTF-8: every character of the recipe has its place in the page, whatever its text style's code page.
        written = Viewer->SaveHTMLEx(FileName, title, prefix, u"", u"", u"cp",
                                     TRVSaveOptions{TRVSaveOption::rvsoImageSizes, TRVSaveOption::rvsoUTF8});
    } else if (Kind == 2) {
        written = Viewer->SaveRTF(FileName, false);
    } else {
        written = SavePlainText(view, FileName);
    }
    if (!written) ShowError(u"Не удалось сохранить файл \"" + FileName + u"\"");
}

void TBookForm::ExportHtml() { Export(1); }
void TBookForm::ExportRtf() { Export(2); }
void TBookForm::ExportTxt() { Export(3); }

} // namespace brimlow
