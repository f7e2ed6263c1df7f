// The rich-text actions that menus and tool bars place: QActions whose target is the focused rich-text
// control (the editor; the view too for copy, select all, find and find next), or a control fixed with
// SetControl. Update sets enabled and checked from the target (checked states from the current text
// and paragraph styles); Execute does the command. An assigned OnExecute or OnUpdate replaces ours.
//
// Style commands go through the editor's own path (an equal style is found in the sheet or added) and
// never raise OnStyleConversion. The dialogs of replace, symbol, list and item properties are in
// RVDialogs.h; item properties (Alt+Enter) is enabled on a picture only; select table (Alt+Clear) on a
// table that holds the caret, an edited cell or a cell selection.
#pragma once

#include <functional>
#include <string_view>

#include <QAction>

#include "platform/core/String.h"

namespace brimlow {

class TCustomRaveDove;
class ZIdodUvezEdit;

enum class TRVActionKind : uint8_t {
    Cut, Copy, Paste, Undo, Redo, SelectAll, Find, FindNext, Replace, CharCase, InsertPageBreak, RemovePageBreak,
    Fonts, FontColor, FontBackColor, Paragraph, ParaList, IndentDec, IndentInc, InsertHLine, InsertSymbol,
    FontBold, FontItalic, FontUnderline, Superscript, Subscript, FontGrowOnePoint, FontShrinkOnePoint,
    AlignLeft, AlignCenter, AlignRight, AlignJustify, ParaBullets, ParaNumbering, ShowSpecialCharacters,
    ItemProperties, SelectTable
};

class TRVAction : public QAction {
public:
    TRVAction(TRVActionKind kind, QObject* parent);

    TRVActionKind Kind() const { return FKind; }
    // The control the action works on: the fixed one, else the focused rich-text control (or none).
    TCustomRaveDove* Target() const;
    // The target when it is an editor.
    ZIdodUvezEdit* EditorTarget() const;
    void SetControl(TCustomRaveDove* control) { FControl = control; }

    // Runs OnExecute when assigned, else the command.
    void Execute();
    // Runs OnUpdate when assigned, else sets enabled and checked.
    void Update();
    std::function<void(TRVAction* sender)> OnExecute;
    std::function<void(TRVAction* sender)> OnUpdate;

    // The largest left indent that increase indent gives, and its step (pixels).
    int IndentMax = 200;
    int IndentStep = 24;

private:
    void DefaultExecute(TCustomRaveDove& target);
    void DefaultUpdate(TCustomRaveDove* target);

    TRVActionKind FKind;
    TCustomRaveDove* FControl = nullptr;
    String FLastSearch;
};

// The action of a placed name ("rvActionFontBold1": the kind by the name without its trailing digits),
// with its Russian caption and its shortcut; none for an unknown name. The action is a child of parent.
TRVAction* CreateRVAction(std::string_view name, QObject* parent);

} // namespace brimlow
