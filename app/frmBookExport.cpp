// Export of the selected item's composed view: an HTML page with its pictures as files beside it (named
// after the page), an RTF file, or plain text of 80-character lines. A writer that answers false ends
// in an error box naming the file.
#include <QTabWidget>
#include <QTreeWidget>

#include "app/LinkTargets.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"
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
        TColor current = clNone;
        int imgSaveNo = 0;
        // UTF-8: every character of the recipe has its place in the page, whatever its text style's code page.
        written = view.SaveHTMLEx(FileName, title, prefix, u"", u"", u"cp",
                                  TRVSaveOptions{TRVSaveOption::rvsoImageSizes, TRVSaveOption::rvsoUTF8},
                                  Viewer->Color(), current, imgSaveNo, Viewer->LeftMargin(), Viewer->TopMargin(),
                                  Viewer->RightMargin(), Viewer->BottomMargin(), nullptr);
    } else if (Kind == 2) {
        written = view.SaveRTF(FileName, false, Viewer->Color(), nullptr);
    } else {
        written = view.SaveText(FileName, kTextLineWidth, false);
    }
    if (!written) ShowError(u"Не удалось сохранить файл \"" + FileName + u"\"");
}

void TBookForm::ExportHtml() { Export(1); }
void TBookForm::ExportRtf() { Export(2); }
void TBookForm::ExportTxt() { Export(3); }

} // namespace brimlow
