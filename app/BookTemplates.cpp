/*
 * Puts a template's text and link styles on a whole document. ApplyStylesToItems walks the items,
 * calls itself for table cells, and picks one of the two styles by asking whether the item's
 * current style is a link. SetTextItemStyle then changes the number and, where needed, the stored
 * bytes.
 */
#include "app/BookTemplates.h"

#include "platform/core/CodePage.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// A number outside the style sheet counts as no link, so At is asked only for existing styles.
bool IsLinkStyle(const TRVStyle& style, int styleNo) {
    return styleNo >= 0 && styleNo < style.TextStyles().Count() && style.TextStyles().At(styleNo).Jump();
}

// The item's text is re-encoded when the new style stores text another way (UTF-16 or a code page).
void SetTextItemStyle(TCustomRVData& doc, int itemNo, int styleNo, const TRVStyle& style) {
    TCustomRVItemInfo* item = doc.GetItem(itemNo);
    if (item->StyleNo == styleNo) return;
    const bool unicode = RVTextStyleUnicode(style, styleNo);
    const bool wasUnicode = item->IsUnicode();
    if (unicode != wasUnicode || (!unicode && doc.GetItemCodePage(itemNo) != doc.GetStyleCodePage(styleNo))) {
        const String text = doc.GetItemTextW(itemNo);
        if (unicode) {
            item->ItemText = StringToRawUnicode(text);
            item->ItemOptions.Include(TRVItemOption::rvioUnicode);
        } else {
            bool lossy = false;
            const std::optional<AnsiString> bytes = TryStringToMultiByte(doc.GetStyleCodePage(styleNo), text, '?', &lossy);
            if (!bytes || lossy) return; // the text would lose characters: it keeps its style
            item->ItemText = *bytes;
            item->ItemOptions.Exclude(TRVItemOption::rvioUnicode);
        }
    }
    // Reached only when the text fits the new style, so bytes and style number change together or
    // not at all.
    item->StyleNo = styleNo;
}

} // namespace

void MakeLinkFont(const TFontInfo& Font, TFontInfo& Link) {
    // Assign comes first: it would overwrite the link settings made below.
    Link.Assign(Font);
    Link.SetJump(true);
    TFontStyles style = Font.Style();
    style.Include(TFontStyle::fsUnderline);
    Link.SetStyle(style);
    // TColor keeps blue in the highest of its three bytes, so this is blue, not red.
    Link.SetColor(static_cast<TColor>(0xFF0000));
    Link.SetJumpCursor(crJump);
}

void ApplyStylesToItems(TCustomRVData& RVData, int TextStyleNo, int LinkStyleNo) {
    const TRVStyle* style = RVData.GetRVStyle();
    if (!style) return;
    for (int i = RVData.ItemCount() - 1; i >= 0; --i) {
        TCustomRVItemInfo* item = RVData.GetItem(i);
        if (item->StyleNo == rvsnTable) {
            // A cell is a document of its own, which also brings in tables nested in cells.
            if (auto* table = dynamic_cast<TRVTableItemInfo*>(item))
                for (int r = 0; r < table->RowCount(); ++r)
                    for (int c = 0; c < table->ColCount(); ++c)
                        if (TRVTableCellData* cell = table->GetCells(r, c)) ApplyStylesToItems(*cell, TextStyleNo, LinkStyleNo);
        } else if (item->StyleNo >= 0) {
            // With text style 0 and link style 4, an item under a Jump style gets 4 and another
            // text item 0.
            SetTextItemStyle(RVData, i, IsLinkStyle(*style, RVData.GetItemStyle(i)) ? LinkStyleNo : TextStyleNo, *style);
        }
    }
}

} // namespace brimlow
