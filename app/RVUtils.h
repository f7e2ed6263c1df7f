// Helpers of the book window that keep no state: style look-up in a style sheet (finding a text or
// paragraph style equal to a given one, adding it when there is none), plain text and RTF turned into
// RVF through a rich-text control, and a recipe or picture name made usable as a file name.
#pragma once

#include "platform/core/String.h"

namespace brimlow {

class TCustomRaveDove;
class TFontInfo;
class TMemoryStream;
class TParaInfo;
class TRVStyle;
class TStream;

// Empties the control's document (an editor's caret goes to the start and its undo list is emptied).
void ClearDocument(TCustomRaveDove& RV);
// Clears the control's document and reads RVF from the stream into it, as ClearDocument does for an
// editor; false when the RVF cannot be read.
bool LoadDocument(TCustomRaveDove& RV, TStream& Stream);

// Index of the first text style of RVStyle equal to Font in every property (style 0 tried first); when
// there is none, a copy of Font is appended (not Standard, named "fst" + the new count) and its index
// returned.
int GetTextStyleNo(TRVStyle& RVStyle, const TFontInfo& Font);
// The same for paragraph styles; new ones are named "pst" + the new count.
int GetParaStyleNo(TRVStyle& RVStyle, const TParaInfo& Para);

// Replaces Stream's content by RVF of a document that holds Text (one paragraph per line) in the given
// styles, found or added in RV's style sheet. RV's document is replaced on the way; Stream ends at its
// end. Requires: RV has a style sheet.
void TextToRVF(StringView Text, TMemoryStream& Stream, TCustomRaveDove& RV, const TFontInfo& Font, const TParaInfo& Para);
// Replaces the RTF in Stream by the RVF of the same document, read through RV (its RTF reading options
// decide which styles are added to its sheet). A failure to read the RTF is not reported: the RVF holds
// what was read (ReadWhole, when given, tells whether the RTF read to its end). The result is whether
// writing the RVF succeeded.
bool RTFToRVF(TMemoryStream& Stream, TCustomRaveDove& RV, bool* ReadWhole = nullptr);

// The name without blanks and control characters at both ends and without the characters " * / : < > ?
// \ | anywhere; every other character is kept. May be empty.
String MakeValidFileName(StringView Name);

} // namespace brimlow
