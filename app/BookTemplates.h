// Formatting templates applied to a document: every text item takes the template's text style, or its
// link style when the item is a link, in the document and in the cells of its tables; and the link
// style made from a template font.
#pragma once

namespace brimlow {

class TCustomRVData;
class TFontInfo;

// Font as a link: Jump, its style plus underline, blue ($FF0000), the link cursor (101).
// Requires: Link is not Font.
void MakeLinkFont(const TFontInfo& Font, TFontInfo& Link);

// Text items from the last to the first: an item whose current text style is a link takes LinkStyleNo,
// any other TextStyleNo; table cells are processed the same way; other items keep their style. An item
// whose characters the new style cannot hold (an 8-bit style without them) keeps its style. Tags stay.
// Requires: both numbers are text styles of the document's style sheet.
void ApplyStylesToItems(TCustomRVData& RVData, int TextStyleNo, int LinkStyleNo);

} // namespace brimlow
