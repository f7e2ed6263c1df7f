// Moving an item's parts between its row and the rich-text controls, and composing the formatted view
// of an item: its name as the title, the description without a header and, for a recipe, each further
// part after its header. A part whose document is empty is left out together with its header; a
// section shows its title and description only. Every part is copied from its editor as RVF, so its
// items keep the style numbers of the shared style sheet.
#pragma once

#include <vector>

#include "platform/core/String.h"

namespace brimlow {

class TCustomRaveDove;
class TMemoryStream;

// A text style and a paragraph style of the view's style sheet.
struct TViewStyleNo {
    int TextNo = 0;
    int ParaNo = 0;
};

// Replaces the control's document by the stored bytes of a part: empty bytes give an empty document.
// False when the bytes are not a readable document; the control is then left empty.
bool LoadPartIntoControl(TCustomRaveDove& control, const RawBytes& bytes);
// The control's whole document as RVF with its RVF options.
RawBytes SavePartOfControl(TCustomRaveDove& control);

// No item, or exactly one item that holds no character (one empty text item).
bool IsDocumentEmpty(const TCustomRaveDove& control);

// Appends the title as a new paragraph in the given styles.
void AppendViewTitle(TCustomRaveDove& view, const String& title, TViewStyleNo style);
// Appends a part: nothing when the editor's document is empty; otherwise the header (when not empty) as
// a new paragraph, then the editor's document, its first item starting a paragraph in the style of the
// editor's first item. `buffer` is a scratch stream, emptied first.
void AppendViewPart(TCustomRaveDove& view, TCustomRaveDove& editor, const String& header, TViewStyleNo headerStyle,
                    TMemoryStream& buffer);

// The name of a part as the edit page's tabs and the view's headers call it.
const char16_t* ItemPartName(int part);

// A picture of a part that the view cannot show.
struct TUnshownPicture {
    int Part = 0;  // 0 description ... 3 note
    String Name;   // the picture's name in the document; may be empty
};
// What the view tells about an item it cannot show whole: the parts whose stored text could not be read
// (parts 0 description ... 3 note) and the pictures that cannot be drawn (damaged, or of a kind the
// program cannot draw). One line per part list and per picture; empty when all is well.
String DamageNotice(bool recipe, const String& name, const std::vector<int>& unreadable,
                    const std::vector<TUnshownPicture>& pictures);

} // namespace brimlow
