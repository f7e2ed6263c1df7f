// Editing operations behind the editor's dialogs and actions: each takes a plain request (what the dialog
// collected) and applies it to an editor as one undo step.
#pragma once

#include "platform/core/String.h"
#include "richtext/controls/core/edit/RVEditor.h"
#include "richtext/model/RVListLevel.h"

namespace brimlow {

// The replace dialog's fields.
struct TRVReplaceRequest {
    String FindText;
    String ReplaceText;
    bool MatchCase = false;
    bool WholeWord = false;
};

// Replaces the selected text with ReplaceText when it is a match (nothing otherwise); answers whether it did.
bool RVReplaceSelection(TRVEditor& editor, const TRVReplaceRequest& request);
// Replaces every match from the document's start, once each: the search goes on after each replacement,
// so what was inserted is never searched. The cells of the document's tables are covered too (and the
// cells of tables inside them), as find next visits them; a cell being edited is closed first. A match
// across items takes its first character's text style; protected text is skipped (the editor beeps).
// One undo step; answers the number of replacements.
int RVReplaceAll(TRVEditor& editor, const TRVReplaceRequest& request);

// How the character case action changes text: all lower case to upper case, all upper case to title case
// (each word's first letter upper, the rest lower), anything else to lower case. Per UTF-16 unit.
String RVNextCharCase(StringView text);
// Applies RVNextCharCase to the selection, or to the word at the caret without one, item by item (styles
// stay). In an 8-bit text style a character whose other case its code page lacks stays as it is. False
// when there is nothing to change.
bool RVChangeCharCase(TRVEditor& editor);

// Inserts one character (a code point; beyond U+FFFF as its surrogate pair) at the caret in the current
// text style: into an 8-bit style as code-page text when its code page holds the character, else in an
// equal Unicode style (never as "?").
bool RVInsertSymbol(TRVEditor& editor, char32_t codePoint);

// The list dialog's choice: remove the lists, or a list of the type at the level (0 the outermost),
// optionally numbered from StartFrom.
struct TRVListRequest {
    bool Remove = false;
    TRVListType Type = TRVListType::rvlstBullet;
    int Level = 0;
    bool UseStartFrom = false;
    int StartFrom = 1;
};
// The number of levels a list request may name.
inline constexpr int kRVListLevelCount = 9;

// Sets font to the font of the list markers made for the selection's paragraphs: the name, size and
// charset of the first text of the selection's first paragraph (the current text style's when it has
// none), so that bullets and numbers read as the text beside them. A symbol font's name is not taken.
void RVListMarkerFont(const TRVEditor& editor, TRVMarkerFont& font);
// The list style whose levels 0..lastLevel all have the type, with markers in font (bullets "•",
// numbers "1.", "a." and so on, each level indented one step more): an equal style of the sheet, else
// one added to it.
int RVListStyleFor(TRVStyle& sheet, TRVListType type, int lastLevel, const TRVMarkerFont& font);
// Applies the request to the paragraphs of the selection (or the caret's) as one undo step: removes
// their lists, or puts them into the list RVListStyleFor gives at the level, the first numbered from
// StartFrom when asked; markers in RVListMarkerFont. False without a style sheet or when the editor refuses.
bool RVApplyList(TRVEditor& editor, const TRVListRequest& request);

// The shown size of the picture at the caret (its own size when none was set); false when the caret's
// item is no picture.
bool RVGetPictureSize(const TRVEditor& editor, int& width, int& height);
// Sets the shown size of the picture at the caret, width and height as one undo step; false when the
// caret's item is no picture, a size is below 1, or the editor refuses.
bool RVSetPictureSize(TRVEditor& editor, int width, int height);

} // namespace brimlow
