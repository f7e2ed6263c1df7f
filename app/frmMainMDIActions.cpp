// The main window's actions, built from the tables of MainActions.h, and their enabling rules.
#include <QAction>
#include <QComboBox>

#include "app/AppIcons.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/MdiWindows.h"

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
    auto* a = new QAction(this);
    SetTexts(a, def);
    if (def.Shortcut[0] != '\0') a->setShortcut(QKeySequence::fromString(QLatin1String(def.Shortcut), QKeySequence::PortableText));
    a->setCheckable(def.Checkable);
    if (def.Handler) {
        const TActionHandler handler = def.Handler;
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
    FActions.emplace(def.Name, a);
    FRuledActions.emplace_back(a, &def);
    return a;
}

void TBrimlowMainForm::CreateActions() {
    for (const TActionDef& def : OwnActionTable()) CreateAction(def);
    // The editor's rich-text actions stand here, disabled, until the editor provides them.
    for (const TActionDef& def : RichTextActionTable()) CreateAction(def);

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
}

QAction* TBrimlowMainForm::Action(std::string_view name) const {
    const auto it = FActions.find(name);
    return it == FActions.end() ? nullptr : it->second;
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
    }
    return s;
}

void TBrimlowMainForm::UpdateActions() {
    const TCommandState state = CurrentCommandState();
    for (const auto& [action, def] : FRuledActions) {
        // A command whose operation is not built yet stays disabled whatever its rule says.
        if (!def->Handler) {
            action->setEnabled(false);
            continue;
        }
        if (const std::optional<bool> enabled = RuleAllows(def->Rule, state)) action->setEnabled(*enabled);
    }
    // The font boxes follow the focused editor.
    const bool editor = RuleAllows(TActionRule::arEditor, state).value_or(false);
    cbFontName->setEnabled(editor);
    cbFontSize->setEnabled(editor);
}

} // namespace brimlow
