/*
 * Builds JSON text by plain string concatenation, with no state kept between calls. ItemJson
 * writes the fields common to all items, takes those that depend on style and item type from
 * Formatting, and for a table runs ForEachItemJson over the cells, which calls ItemJson again, so
 * nested tables and notes recurse. Style sheets take a separate path: StyleListJson hands each
 * style to PersistentJson, which walks the property descriptors and lets PropertyJson write each
 * value, returning to PersistentJson for nested objects.
 */
#include "RVFItemJson.h"

#include <cstdio>

#include "Sha256.h"
#include "platform/core/CodePage.h"
#include "platform/graphics/Graphic.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVCollection.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVUni.h"
#include "testing/JsonText.h"

namespace brimlow::tools {

namespace {

// Numbers from 0 up are text style indices, negative ones are type codes. A code without a case
// becomes "item"; ItemJson writes the number beside the kind, so such items can still be told
// apart.
const char* KindName(int styleNo) {
    if (styleNo >= 0) return "text";
    switch (styleNo) {
    case rvsnBreak: return "break";
    case rvsnPicture: return "picture";
    case rvsnHotspot: return "hotspot";
    case rvsnControl: return "control";
    case rvsnBullet: return "bullet";
    case rvsnHotPicture: return "hot-picture";
    case rvsnListMarker: return "list-marker";
    case rvsnTab: return "tab";
    case rvsnTable: return "table";
    case rvsnLabel: return "label";
    case rvsnSequence: return "sequence";
    case rvsnFootnote: return "footnote";
    case rvsnEndnote: return "endnote";
    case rvsnNoteReference: return "note-reference";
    default: return "item";
    }
}

// The result carries its own quotes. The two special values are tested before ColorToRGB, since
// afterwards they would look like ordinary colours. Red 255, green 128, blue 0 gives "#ff8000".
std::string ColorJson(TColor c) {
    if (c == clNone) return "\"none\"";
    if (c == clWindowText) return "\"auto\"";
    char buf[16];
    const int32_t rgb = ColorToRGB(c);
    std::snprintf(buf, sizeof buf, "\"#%02x%02x%02x\"", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    return buf;
}

// The formatting fields of an item: its text style, its paragraph when it starts one, marker and picture.
std::string Formatting(const TRVStyle& sheet, const TCustomRVItemInfo* item) {
    TRVStyle& style = const_cast<TRVStyle&>(sheet);
    std::string s;
    // Only the upper bound is tested here; the lower one rests on IsText().
    if (item->IsText() && item->StyleNo < style.TextStyles().Count()) {
        const TFontInfo& f = style.TextStyles().Items(item->StyleNo);
        std::string bits;
        if (f.Style().Contains(TFontStyle::fsBold)) bits += "B";
        if (f.Style().Contains(TFontStyle::fsItalic)) bits += "I";
        if (f.Style().Contains(TFontStyle::fsUnderline)) bits += "U";
        if (f.Style().Contains(TFontStyle::fsStrikeOut)) bits += "S";
        s += ",\"font\":" + JsonText(f.FontName()) + ",\"size\":" + std::to_string(f.Size()) + ",\"bits\":\"" + bits +
             "\",\"color\":" + ColorJson(f.Color()) + ",\"back\":" + ColorJson(f.BackColor());
    }
    // Paragraph fields go only to the item that opens a paragraph, not to one that continues the
    // line or follows a line break inside it.
    if (!item->SameAsPrev() && !item->BR() && item->ParaNo >= 0 && item->ParaNo < style.ParaStyles().Count()) {
        // Indexed by the numeric value of the alignment, so the order must follow that enumeration
        // and a new enumerator needs an entry.
        static const char* const kAlign[] = {"left", "right", "center", "justify"};
        const TParaInfo& p = style.ParaStyles().Items(item->ParaNo);
        s += std::string(",\"align\":\"") + kAlign[static_cast<int>(p.Alignment())] + "\",\"left\":" +
             std::to_string(p.LeftIndent()) + ",\"right\":" + std::to_string(p.RightIndent()) +
             ",\"first\":" + std::to_string(p.FirstIndent());
    }
    // The type tests from here on are independent, not an else chain: an item that passes several
    // casts gets the fields of each.
    if (const auto* m = dynamic_cast<const TRVMarkerItemInfo*>(item))
        s += ",\"list\":" + std::to_string(m->ListNo) + ",\"level\":" + std::to_string(m->Level) +
             ",\"marker\":" + JsonText(m->DisplayString);
    // Without an image the class is an empty string and the hash is left out, but width and height
    // are still asked of the item.
    if (const auto* g = dynamic_cast<const TRVGraphicItemInfo*>(item)) {
        s += std::string(",\"class\":\"") + (g->Image ? g->Image->ClassName() : "") + "\",\"width\":" +
             std::to_string(g->GetImageWidth(&style)) + ",\"height\":" + std::to_string(g->GetImageHeight(&style));
        if (g->Image) s += ",\"sha256\":\"" + Sha256Hex(g->Image->Data()) + "\"";
    }
    if (const auto* b = dynamic_cast<const TRVBulletItemInfo*>(item))
        s += ",\"image\":" + std::to_string(b->ImageIndex) + ",\"hot-image\":" + std::to_string(b->GetActualImageIndex(true));
    if (const auto* l = dynamic_cast<const TRVLabelItemInfo*>(item))
        s += ",\"label\":" + JsonText(l->Text) + ",\"text-style\":" + std::to_string(l->GetTextStyleNo());
    if (const auto* q = dynamic_cast<const TRVSeqItemInfo*>(item))
        s += ",\"seq\":" + JsonText(q->SeqName) + ",\"counter\":" + std::to_string(q->Counter);
    return s;
}

// Declared ahead because PropertyJson and PersistentJson call each other.
std::string PersistentJson(const TRVPersistent& obj);

// Calls the getter that belongs to the kind without testing it; PersistentJson has to skip
// properties that lack one first.
std::string PropertyJson(const TRVPersistent& obj, const TRVPropertyInfo& p) {
    switch (p.Kind) {
    case TRVPropertyKind::String: return JsonText(p.GetString(obj));
    case TRVPropertyKind::Float: {
        char buf[40];
        // Ten significant digits at most, so one third prints as 0.3333333333. The L in the format
        // requires GetFloat to return a long double.
        std::snprintf(buf, sizeof buf, "%.10Lg", p.GetFloat(obj));
        return buf;
    }
    case TRVPropertyKind::Boolean: return p.GetOrdinal(obj) ? "true" : "false";
    case TRVPropertyKind::Color: return ColorJson(static_cast<TColor>(p.GetOrdinal(obj)));
    case TRVPropertyKind::Enum: {
        const int64_t v = p.GetOrdinal(obj);
        // The sign is tested before the cast to size_t, which would turn a negative value into a
        // huge index. A value without a name is written as a bare number.
        if (v >= 0 && static_cast<size_t>(v) < p.Names.size()) return std::string("\"") + p.Names[static_cast<size_t>(v)] + "\"";
        return std::to_string(v);
    }
    case TRVPropertyKind::Set: {
        const auto bits = static_cast<uint64_t>(p.GetOrdinal(obj));
        std::string s = "[";
        // Bit i stands for name i: value 5 with names a, b, c gives ["a","c"]. A set bit beyond
        // the names is written as its number in quotes. A length above 1 means an element already
        // follows the bracket.
        for (size_t i = 0; i < 64; ++i)
            if (bits & (uint64_t(1) << i))
                s += (s.size() > 1 ? ",\"" : "\"") + std::string(i < p.Names.size() ? p.Names[i] : std::to_string(i).c_str()) + "\"";
        return s + "]";
    }
    case TRVPropertyKind::Object:
    case TRVPropertyKind::Collection: {
        const TRVPersistent* child = p.GetObject(obj);
        if (!child) return "null";
        // The object's real type decides between array and object, not the declared kind, so both
        // kinds share this path.
        if (const auto* list = dynamic_cast<const TRVCollection*>(child)) {
            std::string s = "[";
            for (int i = 0; i < list->Count(); ++i) s += (i ? "," : "") + PersistentJson(list->ItemAt(i));
            return s + "]";
        }
        return PersistentJson(*child);
    }
    // Integer leaves the switch for the plain number below.
    case TRVPropertyKind::Integer: break;
    }
    return std::to_string(p.GetOrdinal(obj));
}

std::string PersistentJson(const TRVPersistent& obj) {
    std::string s = "{";
    for (const TRVPropertyInfo& p : obj.Properties()) {
        if (!p.IsReadable()) continue;
        if (p.IsOrdinal() && !p.GetOrdinal) continue;
        if (p.Kind == TRVPropertyKind::String && !p.GetString) continue;
        if (p.Kind == TRVPropertyKind::Float && !p.GetFloat) continue;
        if ((p.Kind == TRVPropertyKind::Object || p.Kind == TRVPropertyKind::Collection) && !p.GetObject) continue;
        // The name is widened because JsonText takes UTF-16 and converts it back to UTF-8.
        s += (s.size() > 1 ? "," : "") + JsonText(Utf8ToUtf16(p.Name)) + ":" + PropertyJson(obj, p);
    }
    return s + "}";
}

// Serves both the text and the paragraph list; it needs only Count() and ItemAt(). Entry n of the
// array is ItemAt(n).
template <typename Styles>
std::string StyleListJson(const Styles& styles) {
    std::string s = "[";
    for (int i = 0; i < styles.Count(); ++i) s += (i ? "," : "") + PersistentJson(styles.ItemAt(i));
    return s + "]";
}

} // namespace

std::string JsonText(StringView text) { return testing::JsonString(Utf16ToUtf8(text)); }

std::string ItemJson(const TRVStyle& style, const TCustomRVData& doc, int itemNo, int depth) {
    const TCustomRVItemInfo* item = doc.GetItem(itemNo);
    // Text items are decoded as Unicode or by their own code page; the text of other items goes
    // through AnsiToString without one.
    const String text = item->IsText() ? RawTextToString(item->ItemText, item->IsUnicode(), doc.GetItemCodePage(itemNo))
                                       : AnsiToString(item->ItemText);
    // The JSON type shows the kind of tag: string, null for zero, or number. The string test comes
    // first, so a string tag never turns into null.
    const std::string tag = item->Tag.IsString() ? JsonText(item->Tag.AsString())
                            : item->Tag.IsZero() ? "null"
                                                 : std::to_string(item->Tag.AsInteger());
    const std::string nesting = depth > 0 ? ",\"depth\":" + std::to_string(depth) : std::string();
    std::string s = "{\"kind\":\"" + std::string(KindName(item->StyleNo)) + "\",\"style\":" + std::to_string(item->StyleNo) +
                    ",\"para\":" + std::to_string(item->ParaNo) + ",\"options\":" + std::to_string(item->ItemOptions.toBits()) +
                    ",\"text\":" + JsonText(text) + ",\"tag\":" + tag + nesting + Formatting(style, item);
    if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
        s += ",\"rows\":" + std::to_string(table->RowCount()) + ",\"cols\":" + std::to_string(table->ColCount()) + ",\"cells\":[";
        bool first = true;
        for (int r = 0; r < table->RowCount(); ++r)
            for (int c = 0; c < table->ColCount(); ++c) {
                const TRVTableCellData* cell = table->GetCells(r, c);
                // Null cells are left out, so the array may be shorter than rows times cols; "row"
                // and "col" place each entry. A 2 by 2 grid with one null cell gives three
                // entries.
                if (!cell) continue;
                s += std::string(first ? "" : ",") + "{\"row\":" + std::to_string(r) + ",\"col\":" + std::to_string(c) +
                     ",\"colspan\":" + std::to_string(cell->ColSpan) + ",\"rowspan\":" + std::to_string(cell->RowSpan) +
                     ",\"items\":[";
                bool firstItem = true;
                // The depth is passed on unchanged: items in a cell count as being on the table's
                // level, and only a note inside the cell adds one.
                ForEachItemJson(style, *cell, [&](const std::string& json) {
                    s += (firstItem ? "" : ",") + json;
                    firstItem = false;
                }, depth);
                s += "]}";
                // Cleared only once a cell is written, so a null cell at the start leaves no stray
                // comma.
                first = false;
            }
        s += "]";
    }
    return s + "}";
}

// A note's text is not nested in the note's object but follows it in the flat sequence, with the
// depth as the only link: a note at depth 0, its items at 1, the items of a note among those at 2.
// The callback gets bare objects and must add separators itself.
void ForEachItemJson(const TRVStyle& style, const TCustomRVData& doc, const std::function<void(const std::string&)>& out,
                     int depth) {
    for (int i = 0; i < doc.ItemCount(); ++i) {
        out(ItemJson(style, doc, i, depth));
        if (const auto* note = dynamic_cast<const TCustomRVNoteItemInfo*>(doc.GetItem(i)))
            ForEachItemJson(style, note->Document(), out, depth + 1);
    }
}

std::string StyleSheetJson(const TRVStyle& style) {
    return "{\"text\":" + StyleListJson(style.TextStyles()) + ",\"para\":" + StyleListJson(style.ParaStyles()) + "}";
}

// The position in the array is cast to the warning, so the names must keep the enumeration's
// order, and a warning past the end goes unnamed. Warnings 0 and 6 give "rvfwUnknownPicFmt,
// rvfwInvalidPicture"; an empty set gives an empty string.
std::string WarningNames(TRVFWarnings warnings) {
    static const char* const kNames[] = {"rvfwUnknownPicFmt", "rvfwUnknownCtrls", "rvfwConvUnknownStyles",
                                         "rvfwConvLargeImageIdx", "rvfwConvToUnicode", "rvfwConvFromUnicode",
                                         "rvfwInvalidPicture", "rvfwUnknownStyleProperties",
                                         "rvfwUnknownCtrlProperties"};
    std::string s;
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (warnings.Contains(static_cast<TRVFWarning>(i))) s += std::string(s.empty() ? "" : ", ") + kNames[i];
    return s;
}

} // namespace brimlow::tools
