// Editing operations behind the editor's dialogs and actions: each takes a plain request (what the dialog
// collected) and applies it to an editor as one undo step.
#pragma once

#include "platform/core/String.h"
#include "platform/zidoduvez/core/edit/RVEditor.h"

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
// so what was inserted is never searched. A match across items takes its first character's text style;
// protected text is skipped (the editor beeps). One undo step; answers the number of replacements.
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

} // namespace brimlow
