// The main window's actions, built from the tables of MainActions.h, and their enabling rules.
#include <QAction>
#include <QComboBox>

#include "app/AppIcons.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/MdiWindows.h"
#include "richtext/controls/qt/RVActions.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"

namespace brimlow {

namespace {

// Tool tips show the hint, else the caption.
void SetTexts(QAction* a, const TActionDef& def) {
    a->setObjectName(QLatin1String(def.Name));
    a->setText(QString::fromUtf8(def.Caption));
    a->setProperty("category", QString::fromUtf8(def.Category));
    a->setStatusTip(QString::fromUtf8(def.Hint));
    a->setToolTip(QString::fromUtf8(def.Hint[0] != '\0' ? def.Hint : def.Caption));
    a->setIcon(AppIcon(def.Icon));
    a->setIconVisibleInMenu(true);
}

} // namespace

QAction* TBrimlowMainForm::CreateAction(const TActionDef& def) {
    // The rich-text actions are the editor's own; a handler of ours replaces their command.
    TRVAction* rv = def.Rule == TActionRule::arPlatform || std::string_view(def.Name).starts_with("rvAction")
                        ? CreateRVAction(def.Name, this)
                        : nullptr;
    QAction* a = rv ? rv : new QAction(this);
    SetTexts(a, def);
    a->setShortcut(def.Shortcut[0] != '\0' ? QKeySequence::fromString(QLatin1String(def.Shortcut), QKeySequence::PortableText)
                                            : QKeySequence());
    a->setCheckable(def.Checkable);
    if (def.Handler) {
        const TActionHandler handler = def.Handler;
        if (rv) rv->OnExecute = [this, handler](TRVAction*) { (this->*handler)(); };
        else connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
    FActions.emplace(def.Name, a);
    FRuledActions.emplace_back(a, &def);
    return a;
}

void TBrimlowMainForm::CreateActions() {
    for (const TActionDef& def : OwnActionTable()) CreateAction(def);
    for (const TActionDef& def : RichTextActionTable()) CreateAction(def);
    // Bound to the window, as no menu or tool bar binds them.
    for (const TActionDef& def : UnplacedRichTextActionTable()) addAction(CreateAction(def));

    WindowActions = new TMdiWindows(MdiArea, this);
    // In the order of the window action table.
    QAction* const windowActions[] = {WindowActions->Close,        WindowActions->Cascade,
                                      WindowActions->TileHorizontal, WindowActions->TileVertical,
                                      WindowActions->MinimizeAll,  WindowActions->Arrange};
    const std::span<const TActionDef> defs = WindowActionTable();
    for (size_t i = 0; i < defs.size() && i < std::size(windowActions); ++i) {
        SetTexts(windowActions[i], defs[i]);
        FActions.emplace(defs[i].Name, windowActions[i]);
    }
    // A shortcut works only for an action placed on a widget of the active window: menus show the
    // shortcuts of their entries as text only, and a tool bar places just some of the actions. Every
    // action with a shortcut is placed on the window itself, so its keys work wherever the focus is in it.
    for (const auto& [name, action] : FActions)
        if (!action->shortcut().isEmpty()) addAction(action);
}

QAction* TBrimlowMainForm::Action(std::string_view name) const {
    const auto it = FActions.find(name);
    return it == FActions.end() ? nullptr : it->second;
}

ZIdodUvezEdit* TBrimlowMainForm::Editor() const {
    const TBookForm* form = ActiveBookForm();
    auto* editor = form ? dynamic_cast<ZIdodUvezEdit*>(form->focusWidget()) : nullptr;
    // The last focused editor counts only while its page is shown.
    return editor && editor->isVisibleTo(form) ? editor : nullptr;
}

ZIdodUvez* TBrimlowMainForm::Viewer() const {
    const TBookForm* form = ActiveBookForm();
    return form && form->PageControl->currentWidget() == form->TabView ? form->Viewer : nullptr;
}

TRVStyle* TBrimlowMainForm::rvs() const {
    ZIdodUvezEdit* editor = Editor();
    return editor ? editor->Style() : nullptr;
}

TCommandState TBrimlowMainForm::CurrentCommandState() const {
    TCommandState s;
    // A book window counts once it holds a book, and not while a long operation runs in it: commands
    // that would change its tree or close it wait until the operation ends.
    const TBookForm* form = ActiveBookForm();
    s.BookWindow = form && form->HasBook() && !form->Busy();
    if (s.BookWindow) {
        s.CanEdit = form->isCanEdit();
        s.CanMoveUp = form->isCanMoveUp();
        s.CanMoveDown = form->isCanMoveDown();
        if (ZIdodUvezEdit* editor = Editor(); editor && editor->isEnabled()) {
            s.Editor = true;
            s.EditorSelection = editor->SelectionExists();
        }
        if (ZIdodUvez* viewer = Viewer()) {
            s.Viewer = true;
            s.ViewerSelection = viewer->SelectionExists();
        }
    }
    return s;
}

void TBrimlowMainForm::UpdateActions() {
    const TCommandState state = CurrentCommandState();
    // The rich-text actions without a rule of ours work on the editor, else on the view.
    TCustomRaveDove* target = nullptr;
    if (state.Editor) target = Editor();
    else if (state.Viewer) target = Viewer();
    for (const auto& [action, def] : FRuledActions) {
        auto* rv = dynamic_cast<TRVAction*>(action);
        if (rv) rv->SetControl(target);
        if (rv && def->Rule == TActionRule::arPlatform) {
            if (target) rv->Update();
            else rv->setEnabled(false);
            continue;
        }
        // A command whose operation is not built yet stays disabled whatever its rule says.
        if (!def->Handler && !rv) {
            action->setEnabled(false);
            continue;
        }
        if (const std::optional<bool> enabled = RuleAllows(def->Rule, state)) action->setEnabled(*enabled);
    }
    // The font boxes follow the focused editor, also when it took the focus without an enter event
    // (a window that was not active).
    if (ZIdodUvezEdit* focused = state.Editor ? Editor() : nullptr; focused != FFontBoxesEditor) {
        FFontBoxesEditor = focused;
        if (focused) EditStyleChanged();
    }
    const bool editor = RuleAllows(TActionRule::arEditor, state).value_or(false);
    cbFontName->setEnabled(editor);
    cbFontSize->setEnabled(editor);
}

} // namespace brimlow
