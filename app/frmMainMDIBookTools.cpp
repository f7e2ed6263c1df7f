// The main window's commands that hand the active book window its search, sorting, statistics,
// formatting templates and picture compression.
#include "app/FailureText.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmSearch.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

// Runs the book window's command; a failure is shown.
template <typename F>
void RunBookCommand(TBookForm* form, F&& command) {
    if (!form) return;
    try {
        form->FlushTreeChange();
        command(*form);
    } catch (const std::exception& e) {
        ShowFailure(String(), e);
    }
}

} // namespace

void TBrimlowMainForm::actSearchRecipesClick() {
    TBookForm* form = ActiveBookForm();
    if (!form || !RunModal(*SearchForm())) return;
    RunBookCommand(form, [](TBookForm& f) { f.Search(); });
}

void TBrimlowMainForm::actSortClick() { RunBookCommand(ActiveBookForm(), [](TBookForm& f) { f.Sort(); }); }
void TBrimlowMainForm::actShowStatisticsClick() { RunBookCommand(ActiveBookForm(), [](TBookForm& f) { f.ShowStat(); }); }
void TBrimlowMainForm::actTplCurrentClick() { RunBookCommand(ActiveBookForm(), [](TBookForm& f) { f.TplCurrent(); }); }
void TBrimlowMainForm::actTplAllClick() { RunBookCommand(ActiveBookForm(), [](TBookForm& f) { f.TplAll(); }); }
void TBrimlowMainForm::actConvertImagesClick() { RunBookCommand(ActiveBookForm(), [](TBookForm& f) { f.ConvertImages(); }); }

} // namespace brimlow
