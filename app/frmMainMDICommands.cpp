// The main window's frame commands: new book, open, exit, close all, settings, about, printer setup, the
// maker's site, and expanding or collapsing the active book's tree.
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTreeWidget>

#include "app/FailureText.h"
#include "app/AppVersion.h"
#include "app/BookTables.h"
#include "app/frmAbout.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmSetup.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/LinkOpener.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"

namespace brimlow {

void TBrimlowMainForm::actFileNewClick() {
    // SaveDialog is a member that the picture-saving command also fills, so the filter and the
    // suggested name are set again on every call.
    SaveDialog.Filter = u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*";
    SaveDialog.FileName = u"Новая книга";
    if (!SaveDialog.Execute(this)) return;
    String name = SaveDialog.FileName;
    // Only a name with no extension at all gets one: "Soup" becomes "Soup.qbk", while "Soup.txt"
    // stays as typed.
    if (ExtractFileExt(name).empty()) name += u".qbk";
    TBookForm* form = nullptr;
    try {
        // The file is made before any window, so a false result here ends the command with no
        // window to clean up.
        if (!CreateNewBook(name)) return;
        form = CreateBookForm();
        form->OpenDBAndLoadData(name);
    } catch (const std::exception& e) {
        // The form is still null when creating the file or the window threw. After a failed load
        // it is set, and the window is dealt with before the message appears.
        if (form) CloseIfEmpty(form);
        ShowFailure(u"Не удалось создать книгу \"" + name + u"\".", e);
    }
}

void TBrimlowMainForm::actFileSaveAsClick() {
    if (TBookForm* form = ActiveBookForm()) {
        try {
            // Flushing inside the try means that a failure here is reported like a failed save,
            // and SaveAs is then not reached.
            form->FlushTreeChange();
            form->SaveAs();
        } catch (const std::exception& e) {
            ShowFailure(u"Не удалось сохранить книгу под новым именем.", e);
        }
    }
}

void TBrimlowMainForm::actFileSaveClick() {
    if (TBookForm* form = ActiveBookForm()) {
        try {
            form->FlushTreeChange();
            form->Save();
            // Reached only when neither the flush nor the save threw, so the status bar never
            // reports a failed save as done.
            StatusBarLabel->setText(ToQString(u"Книга \"" + ExtractFileName(form->FileName()) + u"\" сохранена"));
        } catch (const std::exception& e) {
            ShowFailure(u"Не удалось сохранить книгу \"" + form->FileName() + u"\".", e);
        }
    }
}

// Runs a command of the active book window; its failure is shown.
static void OnBookForm(TBookForm* form, void (TBookForm::*command)()) {
    if (!form) return;
    try {
        // The flush comes before the command, so the command meets a tree with no change pending;
        // if the flush throws, the command is skipped.
        form->FlushTreeChange();
        (form->*command)();
    } catch (const std::exception& e) {
        // One helper serves many commands, so no heading of its own goes with the exception.
        ShowFailure(String(), e);
    }
}

void TBrimlowMainForm::actNewSectionClick() { OnBookForm(ActiveBookForm(), &TBookForm::NewSection); }
void TBrimlowMainForm::actNewSubSectionClick() { OnBookForm(ActiveBookForm(), &TBookForm::NewSubSection); }
void TBrimlowMainForm::actNewRecipeClick() { OnBookForm(ActiveBookForm(), &TBookForm::NewRecipe); }
void TBrimlowMainForm::actRecipeEditClick() { OnBookForm(ActiveBookForm(), &TBookForm::StartEditing); }
void TBrimlowMainForm::actRecipeDeleteClick() { OnBookForm(ActiveBookForm(), &TBookForm::DeleteCurrent); }
void TBrimlowMainForm::actRecipeMoveUpClick() { OnBookForm(ActiveBookForm(), &TBookForm::MoveActiveUp); }
void TBrimlowMainForm::actRecipeMoveDownClick() { OnBookForm(ActiveBookForm(), &TBookForm::MoveActiveDown); }
void TBrimlowMainForm::actExportHtmlClick() { OnBookForm(ActiveBookForm(), &TBookForm::ExportHtml); }
void TBrimlowMainForm::actExportRtfClick() { OnBookForm(ActiveBookForm(), &TBookForm::ExportRtf); }
void TBrimlowMainForm::actExportTxtClick() { OnBookForm(ActiveBookForm(), &TBookForm::ExportTxt); }

// Expands or collapses every node of the active book window's tree, painted once at the end.
static void SetAllExpanded(TBookForm* form, bool expanded) {
    if (!form) return;
    // Nothing between the two calls may return early, or the tree would stay unpainted.
    form->TreeView->setUpdatesEnabled(false);
    if (expanded) form->TreeView->expandAll();
    else form->TreeView->collapseAll();
    form->TreeView->setUpdatesEnabled(true);
}

void TBrimlowMainForm::actExpandClick() { SetAllExpanded(ActiveBookForm(), true); }
void TBrimlowMainForm::actCollapseClick() { SetAllExpanded(ActiveBookForm(), false); }

void TBrimlowMainForm::actFileOpenClick() {
    OpenDialog.FileName.clear();
    // A cancelled dialog stops at the first test, and a book that is already open is not loaded a
    // second time.
    if (OpenDialog.Execute(this) && !IsFileOpen(OpenDialog.FileName)) LoadFile(OpenDialog.FileName);
}

// Closing goes through the window's close event, which can still refuse it.
void TBrimlowMainForm::actFileExitClick() { close(); }

void TBrimlowMainForm::actCloseAllClick() { CloseAllBookForms(); }

void TBrimlowMainForm::actSetupClick() {
    TSetupForm dialog(this);
    if (!RunModal(dialog)) return;
    // All book windows are told, not just the active one, and only after the dialog was accepted.
    for (TBookForm* form : BookForms()) form->OnConfigChanged();
}

void TBrimlowMainForm::actAboutClick() { RunModal(*AboutBox()); }

// The printer and paper are the application's one printer, which printing and the preview use too.
void TBrimlowMainForm::actPrintSetupClick() {
    // The dialog gets the shared printer's address and writes accepted settings straight into it,
    // so the result needs no handling.
    QPageSetupDialog dialog(&RVApplicationPrinter(), this);
    RunModal(dialog);
}

void TBrimlowMainForm::actPrintPreviewClick() { OnBookForm(ActiveBookForm(), &TBookForm::PrintPreview); }
void TBrimlowMainForm::actPrintClick() { OnBookForm(ActiveBookForm(), &TBookForm::PrintCurrent); }

void TBrimlowMainForm::actFennimarLinkClick() {
    // The version follows the query text with no separator: a version "1.2" would end the address
    // in "/?frombl1.2".
    OpenLink(S(kMakerSite) + u"/?frombl" + S(kAppVersion));
}

} // namespace brimlow
