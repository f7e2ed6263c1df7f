/*
 * Turns plain requests into calls on a TRVEditor: replacing, changing case, inserting a symbol,
 * applying lists and sizing pictures. Nothing is kept here between calls; the working state is the
 * editor's selection, caret and current text style, which these functions move as they go. Text
 * edits select a range, set the current style, then insert, in that order. For replacing,
 * RVFindText supplies positions and ReplaceHit consumes them, and each later search starts from
 * where the last edit left the caret. For lists, the marker font is worked out first, since it is
 * part of the list style that is then looked up.
 */
#include "richtext/controls/core/edit/RVEditOperations.h"

#include <algorithm>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "richtext/controls/core/RVSearch.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVSymbolFonts.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// Both replace functions search through these options, so they agree on what a match is. Down is
// fixed because both go forward from a given position, and multi-item lets a match run over a
// style change, such as a word whose second half is bold.
TRVESearchOptions SearchOptions(const TRVReplaceRequest& r) {
    TRVESearchOptions o{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoMultiItem};
    if (r.MatchCase) o.Include(TRVESearchOption::rvseoMatchCase);
    if (r.WholeWord) o.Include(TRVESearchOption::rvseoWholeWord);
    return o;
}

// The text style of the first character at or after position p (-1 when none is a text item).
int StyleOfFirstCharacter(const TCustomRVData& doc, TRVPosition p) {
    for (int i = p.ItemNo; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (!item->IsText()) continue;
        // A position at the end of an item has no character of that item after it. In "abc" the
        // offsets before the letters are 1 to 3 and the end is 4, so offset 4 moves on to the next
        // text item.
        if (i == p.ItemNo && p.Offs >= doc.GetOffsAfterItem(i)) continue;
        return item->StyleNo;
    }
    return -1;
}

bool ReplaceHit(TRVEditor& editor, TRVPosition from, TRVPosition to, StringView replacement) {
    // Read before the edit, while the matched characters and their items still exist.
    const int style = StyleOfFirstCharacter(editor.Document(), from);
    editor.SetSelectionBounds(from.ItemNo, from.Offs, to.ItemNo, to.Offs);
    if (style >= 0) editor.SetCurTextStyleNo(style);
    // An empty replacement is a plain deletion. Either call's result goes back to the caller,
    // which counts the hit or steps past it.
    if (replacement.empty()) return editor.DeleteSelection();
    return editor.InsertText(replacement);
}

// These test for a different counterpart in the other case, so digits, spaces and punctuation are
// neither lower nor upper.
bool IsLower(char16_t c) { return UnicodeUpper(c) != c; }
bool IsUpper(char16_t c) { return UnicodeLower(c) != c; }

} // namespace

bool RVReplaceSelection(TRVEditor& editor, const TRVReplaceRequest& request) {
    if (!editor.SelectionExists() || request.FindText.empty()) return false;
    int sItem = 0, sOffs = 0, eItem = 0, eOffs = 0;
    editor.GetSelectionBounds(sItem, sOffs, eItem, eOffs, true);
    // The selection is a match when a search from its start finds exactly it.
    TRVSelection before;
    // A search down starts at the later end of the selection it is given. Passing the real
    // selection would look only behind it, so a bare caret at its start is used instead.
    before.Anchor = before.Caret = TRVPosition{sItem, sOffs};
    TRVPosition from, to;
    if (!RVFindText(editor.Document(), before, request.FindText, SearchOptions(request), from, to)) return false;
    if (!(to == TRVPosition{eItem, eOffs})) return false;
    editor.BeginUndoGroup(TRVUndoType::rvutInsert);
    const bool done = ReplaceHit(editor, from, to, request.ReplaceText);
    editor.EndUndoGroup();
    return done;
}

namespace {

// Replaces every match in the cells of the editor's tables (their own tables' cells through the cells'
// editors), then in its own text from its start; answers the number of replacements.
int ReplaceEverywhere(TRVEditor& editor, const TRVReplaceRequest& request, const TRVESearchOptions& options) {
    TCustomRVData& doc = editor.Document();
    int count = 0;
    // Cell edits leave the item numbers of this document as they are.
    for (int i = 0; i < doc.ItemCount(); ++i)
        if (dynamic_cast<const TRVTableItemInfo*>(doc.GetItem(i)))
            editor.ApplyToTableCells(i, [&](TRVEditor& cell) { count += ReplaceEverywhere(cell, request, options); });
    // A cell's document can be empty too, and the start position below needs an item 0.
    if (doc.ItemCount() == 0) return count;
    TRVSelection at;
    at.Anchor = at.Caret = TRVPosition{0, doc.GetOffsBeforeItem(0)};
    TRVPosition from, to;
    // Each round starts behind the previous hit, which is what ends the loop when the replacement
    // contains the search text: "a" to "aa" in "aba" gives "aabaa" and a count of 2.
    while (RVFindText(doc, at, request.FindText, options, from, to)) {
        if (ReplaceHit(editor, from, to, request.ReplaceText)) {
            ++count;
            at.Anchor = at.Caret = editor.Caret();
        } else {
            // Refused (protected): go on after the match.
            at.Anchor = at.Caret = to;
        }
    }
    return count;
}

} // namespace

int RVReplaceAll(TRVEditor& editor, const TRVReplaceRequest& request) {
    if (request.FindText.empty() || editor.Document().ItemCount() == 0) return 0;
    // The edited cell's steps become the document's before the step of the replacements.
    editor.CloseInplace();
    editor.DeselectCells();
    int count = 0;
    editor.BeginUndoGroup(TRVUndoType::rvutInsert);
    // The undo group is closed once on either way out; an exception still reaches the caller, but
    // not with the group left open.
    try {
        count = ReplaceEverywhere(editor, request, SearchOptions(request));
    } catch (...) {
        editor.EndUndoGroup();
        throw;
    }
    editor.EndUndoGroup();
    return count;
}

// Repeated calls cycle: "hello" gives "HELLO", then "Hello", then "hello" again. Text without any
// cased letter falls to the last branch and comes back unchanged.
String RVNextCharCase(StringView text) {
    bool anyLower = false, anyUpper = false;
    for (char16_t c : text) {
        anyLower = anyLower || IsLower(c);
        anyUpper = anyUpper || IsUpper(c);
    }
    String out(text);
    if (anyLower && !anyUpper) {
        for (char16_t& c : out) c = UnicodeUpper(c);
    } else if (anyUpper && !anyLower) {
        // A digit counts as part of a word, so "3RD FLOOR" becomes "3rd Floor": the 3 uses up the
        // word start.
        bool wordStart = true;
        for (char16_t& c : out) {
            const bool letter = IsUnicodeLetterOrDigit(c);
            c = wordStart && letter ? UnicodeUpper(c) : UnicodeLower(c);
            wordStart = !letter;
        }
    } else {
        for (char16_t& c : out) c = UnicodeLower(c);
    }
    return out;
}

bool RVChangeCharCase(TRVEditor& editor) {
    if (!editor.SelectionExists()) editor.SelectWordAt(editor.Caret());
    if (!editor.SelectionExists()) return false;
    TCustomRVData& doc = editor.Document();
    int sItem = 0, sOffs = 0, eItem = 0, eOffs = 0;
    editor.GetSelectionBounds(sItem, sOffs, eItem, eOffs, true);
    const String changed = RVNextCharCase(editor.GetSelText());
    const String original = editor.GetSelText();
    // Leaves before an undo group is opened, so text without case adds no undo step. A word
    // selected above stays selected.
    if (changed == original) return false;
    // Item by item, so each keeps its style; the text's length never changes, so positions stay.
    size_t k = 0; // index into the selection's text
    editor.BeginUndoGroup(TRVUndoType::rvutModifyItem);
    for (int i = sItem; i <= eItem && k < changed.size(); ++i) {
        TCustomRVItemInfo* item = doc.GetItem(i);
        if (i > sItem && doc.IsFromNewLine(i)) k += 2; // CR LF between lines in the selection's text
        if (!item->IsText()) {
            if (k < changed.size()) ++k;
            continue;
        }
        const int from = i == sItem ? sOffs : doc.GetOffsBeforeItem(i);
        const int to = i == eItem ? eOffs : doc.GetOffsAfterItem(i);
        if (to <= from) continue;
        const size_t n = static_cast<size_t>(to - from);
        // k runs through the whole selection's text while from and to are offsets in one item.
        // With "he" plain and "llo" bold, the first item takes 2 units at k = 0 and the second
        // takes 3 at k = 2.
        String piece = changed.substr(k, n);
        const String before = original.substr(k, n);
        k += n;
        TRVStyle* style = doc.GetRVStyle();
        const bool unicode = item->ItemOptions.Contains(TRVItemOption::rvioUnicode);
        if (!unicode && style) {
            // A character that the style's code page cannot hold in its other case stays as it was.
            const int codePage = CharsetToCodePage(style->TextStyles().Items(item->StyleNo).Charset());
            // Only units that the case change altered are tested; the others are kept without
            // asking the code page.
            for (size_t c = 0; c < piece.size(); ++c)
                if (piece[c] != before[c] && !IsStringConvertibleToCodePage(StringView(&piece[c], 1), codePage))
                    piece[c] = before[c];
        }
        if (piece == before) continue;
        editor.SetSelectionBounds(i, from, i, to);
        editor.SetCurTextStyleNo(item->StyleNo);
        editor.InsertText(piece);
    }
    editor.EndUndoGroup();
    // The loop selected piece after piece, so the user's selection is put back; its bounds still
    // hold because the length is unchanged.
    editor.SetSelectionBounds(sItem, sOffs, eItem, eOffs);
    return true;
}

bool RVInsertSymbol(TRVEditor& editor, char32_t codePoint) {
    // Refuses zero, lone surrogates and values past the Unicode range, none of which is a
    // character to insert.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000) || codePoint == 0) return false;
    String text;
    if (codePoint >= 0x10000) {
        // For U+1F600, v is 0xF600; its upper bits give 0xD83D and its low ten bits 0xDE00.
        const char32_t v = codePoint - 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
        text.push_back(static_cast<char16_t>(codePoint));
    }
    // A character the 8-bit style's code page holds goes in as code-page text; one it lacks goes into a
    // new item of the equal Unicode style, so that the text around it stays 8-bit.
    const TRVStyle* sheet = editor.Document().GetRVStyle();
    const int styleNo = editor.CurTextStyleNo();
    if (sheet && !RVTextStyleUnicode(*sheet, styleNo) &&
        !IsStringConvertibleToCodePage(text, editor.Document().GetStyleCodePage(styleNo)))
        editor.SetCurTextStyleNo(editor.UnicodeTwin(styleNo));
    return editor.InsertText(text);
}

// Leaves font as the caller set it when there is no style sheet or the style number is out of
// range. For a symbol font only the size is taken, the charset being skipped along with the name.
void RVListMarkerFont(const TRVEditor& editor, TRVMarkerFont& font) {
    const TCustomRVData& doc = editor.Document();
    TRVStyle* sheet = doc.GetRVStyle();
    if (!sheet) return;
    int styleNo = editor.CurTextStyleNo();
    if (doc.ItemCount() > 0) {
        int sItem = 0, sOffs = 0, eItem = 0, eOffs = 0;
        editor.GetSelectionBounds(sItem, sOffs, eItem, eOffs, true);
        int first = 0, last = 0;
        doc.ExpandToPara(std::clamp(sItem, 0, doc.ItemCount() - 1), std::clamp(sItem, 0, doc.ItemCount() - 1), first, last);
        for (int i = first; i <= last; ++i)
            if (doc.GetItem(i)->IsText()) {
                styleNo = doc.GetActualStyle(*doc.GetItem(i));
                break;
            }
    }
    if (styleNo < 0 || styleNo >= sheet->TextStyles().Count()) return;
    const TFontInfo& text = sheet->TextStyles().Items(styleNo);
    if (RVSymbolFontOf(text.FontName()) == TRVSymbolFont::None) {
        font.SetName(text.FontName());
        font.SetCharset(text.Charset());
    }
    font.SetSize(text.Size());
}

int RVListStyleFor(TRVStyle& sheet, TRVListType type, int lastLevel, const TRVMarkerFont& font) {
    constexpr int kIndentStep = 24;
    TRVListInfo wanted;
    // lastLevel is inclusive and held to 0..8, so at least one level and at most nine are built.
    for (int i = 0; i <= std::clamp(lastLevel, 0, kRVListLevelCount - 1); ++i) {
        TRVListLevel& level = wanted.Levels().Add();
        level.SetListType(type);
        const bool bullet = type == TRVListType::rvlstBullet || type == TRVListType::rvlstUnicodeBullet;
        // A numbered level shows its own counter: "%0:s." on level 0, "%1:s." on level 1...
        level.SetFormatString(bullet ? String(u"\u2022") : u"%" + Utf8ToUtf16(std::to_string(i)) + u":s.");
        // Each level's marker stands where the text of the level above begins: level 0 has its
        // marker at 0 and text at 24, level 1 has 24 and 48.
        level.SetLeftIndent(kIndentStep * (i + 1));
        level.SetMarkerIndent(kIndentStep * i);
        level.SetFont(&font);
    }
    return sheet.ListStyles().FindSuchStyle(wanted, true);
}

bool RVApplyList(TRVEditor& editor, const TRVListRequest& request) {
    TRVStyle* sheet = editor.Document().GetRVStyle();
    if (!sheet || editor.ReadOnly) return false;
    // Removal ignores the request's other fields and opens no undo group here.
    if (request.Remove) {
        editor.RemoveLists();
        return true;
    }
    const int level = std::clamp(request.Level, 0, kRVListLevelCount - 1);
    editor.BeginUndoGroup(TRVUndoType::rvutList);
    TRVMarkerFont font;
    RVListMarkerFont(editor, font);
    const int listNo = RVListStyleFor(*sheet, request.Type, level, font);
    // level was clamped to the same range that RVListStyleFor uses, so the style has an entry for
    // it. A negative start number becomes 0.
    editor.ApplyListStyle(listNo, level, std::max(request.StartFrom, 0), request.UseStartFrom);
    editor.EndUndoGroup();
    return true;
}

namespace {
// Null when the current item is of another kind, which both picture functions use as their test.
TRVGraphicItemInfo* PictureAtCaret(const TRVEditor& editor) {
    return dynamic_cast<TRVGraphicItemInfo*>(editor.GetCurrentItem());
}
} // namespace

// On false, width and height are left untouched.
bool RVGetPictureSize(const TRVEditor& editor, int& width, int& height) {
    const TRVGraphicItemInfo* picture = PictureAtCaret(editor);
    if (!picture) return false;
    const TRVStyle* sheet = editor.Document().GetRVStyle();
    width = picture->GetImageWidth(sheet);
    height = picture->GetImageHeight(sheet);
    return true;
}

bool RVSetPictureSize(TRVEditor& editor, int width, int height) {
    if (!PictureAtCaret(editor) || width < 1 || height < 1 || editor.ReadOnly) return false;
    editor.BeginUndoGroup(TRVUndoType::rvutModifyItem);
    // The height is tried only after the width was accepted.
    const bool done = editor.SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, width, true) &&
                      editor.SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageHeight, height, true);
    editor.EndUndoGroup();
    return done;
}

} // namespace brimlow
