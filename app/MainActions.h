// The commands of the main window as tables: the program's own actions (name, category, caption,
// shortcut, hint, icon, handler, enabling rule), the rich-text actions that menus and tool bars place,
// the window actions' icons, and the layouts of the menu bar, the two tool bars and the context menus.
// The main window builds everything from these tables; nothing else creates commands.
//
// Layout notation, one string per entry: an action's name; "-" a separator; ">Caption" opens a submenu
// that "<" closes; "name=Caption" the action under another caption in this menu; "*RecentFiles" and
// "*WindowList" the places of the recently used files and of the open book windows; in tool bars
// "cbFontName" and "cbFontSize" the font boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brimlow {

class TBrimlowMainForm;

// When an action is enabled.
enum class TActionRule : uint8_t {
    arAlways,       // no rule: stays enabled
    arBookWindow,   // a book window is active
    arCanEdit,      // a book window with a selected node
    arCanMoveUp,    // a book window whose selected node has a previous sibling
    arCanMoveDown,  // ... a next sibling
    arEditor,       // a rich-text editor of the active book window has the focus
    arViewOrEditor, // the view page is shown, or an editor has the focus
    arCopy,         // the shown view has a selection, or else the focused editor has one
    arPictureMenu,  // set by the picture menu when it opens; no rule of its own
    arPlatform,     // the rich-text action's own rule
};

// What the enabling rules look at.
struct TCommandState {
    bool BookWindow = false;
    bool CanEdit = false, CanMoveUp = false, CanMoveDown = false;
    bool Editor = false, EditorSelection = false;
    bool Viewer = false, ViewerSelection = false;
};

// Whether the rule enables an action in the state; none for the rules that leave the state as it is
// (arPictureMenu, arPlatform).
std::optional<bool> RuleAllows(TActionRule rule, const TCommandState& state);

using TActionHandler = void (TBrimlowMainForm::*)();

struct TActionDef {
    const char* Name;
    const char* Category; // "" for none
    const char* Caption;
    const char* Shortcut; // portable key text ("Ctrl+N"), "" for none
    const char* Hint;     // shown in the status line; "" for none
    const char* Icon;     // the icon's name in the program's icon set
    TActionHandler Handler; // null while the command's operation is not built: the action stays disabled
    TActionRule Rule;
    bool Checkable = false;
};

// The program's own actions.
std::span<const TActionDef> OwnActionTable();
// The rich-text actions that menus and tool bars place, with the shortcuts and rules the program gives
// them; a handler replaces the editor's own command.
std::span<const TActionDef> RichTextActionTable();
// The rich-text actions that no menu or tool bar places: only their shortcuts reach them.
std::span<const TActionDef> UnplacedRichTextActionTable();
// The window actions (caption, hint and icon; their rule is the window list's).
std::span<const TActionDef> WindowActionTable();

struct TMenuLayout {
    const char* Name;  // the menu's object name
    const char* Title; // "" for context menus
    std::span<const char* const> Entries;
};

// The menu bar's menus in order.
std::span<const TMenuLayout> MainMenuLayout();
// TreeViewMenu, EditPopupMenu, ImgPopupMenu, ViewerPopupMenu.
std::span<const TMenuLayout> ContextMenuLayout();
// TBToolbar1, TBToolbar2 (Title: the bar's caption).
std::span<const TMenuLayout> ToolBarLayout();

} // namespace brimlow
