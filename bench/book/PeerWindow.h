// The book window of the benchmarks' peer: the program's own book window, made as the main window makes
// one, filled from SQLite rows where ours reads the engine's (the work around the database the same on
// both sides). Shared by bench/book and bench/book_tools.
#pragma once

#include <sqlite3.h>

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "BookWorkload.h"
#include "app/BookTree.h"
#include "app/Config.h"
#include "app/ItemView.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/core/Stream.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::bookbench {

// The book window as the main window makes one for a book (TBrimlowMainForm::CreateBookForm).
inline TBookForm* MakeBookWindow(TBrimlowMainForm& main) {
    auto* form = new TBookForm(&main);
    QMdiSubWindow* window = main.MdiArea->addSubWindow(form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showMaximized();
    window->repaint();
    return form;
}

inline RawBytes ColumnBytes(sqlite3_stmt* st, int column) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
    return p ? RawBytes(p, static_cast<size_t>(sqlite3_column_bytes(st, column))) : RawBytes();
}

// The peer's row of item id shown in the book window as the window shows its own (ShowCurrent): the
// name, each part loaded into its editor and laid out, the view composed of the title and the parts.
inline void PeerShowItem(TBookForm& form, sqlite3_stmt* st, int32_t id, TMemoryStream& buffer) {
    sqlite3_bind_int(st, 1, id);
    if (sqlite3_step(st) != SQLITE_ROW) Fail("sqlite show");
    ZIdodUvezEdit* editors[] = {form.edDescr, form.edStruct, form.edCook, form.edComment};
    for (ZIdodUvezEdit* e : editors) e->Clear();
    form.Viewer->Clear();
    const String name = Utf8ToUtf16(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    form.NameEdit->setText(ToQString(name));
    TRVStyle& style = *form.RVStyle;
    AppendViewTitle(*form.Viewer, name, {GetTextStyleNo(style, Config->stTitle.Font), GetParaStyleNo(style, Config->stTitle.Para)});
    const bool recipe = sqlite3_column_int(st, 1) == static_cast<int>(TBookItemType::biRecipe);
    const TItemStyle* headers[] = {nullptr, &Config->stStructHdr, &Config->stCookHdr, &Config->stCommentHdr};
    const char16_t* titles[] = {u"", u"Состав", u"Приготовление", u"Примечание"};
    for (int k = 0; k < (recipe ? 4 : 1); ++k) {
        ZIdodUvezEdit& e = *editors[k];
        if (!LoadPartIntoControl(e, ColumnBytes(st, 2 + k))) Fail("a peer part does not read");
        e.Format();
        TViewStyleNo hs;
        if (headers[k]) hs = {GetTextStyleNo(style, headers[k]->Font), GetParaStyleNo(style, headers[k]->Para)};
        AppendViewPart(*form.Viewer, e, headers[k] ? String(titles[k]) : String(), hs, buffer);
    }
    form.Viewer->Format();
    sqlite3_reset(st);
}

} // namespace brimlow::bookbench
