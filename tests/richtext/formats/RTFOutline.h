// The outline of an imported document that the LibreOffice check compares (see rtf/office/
// compare_with_office.py): paragraph texts (with the numbers of sequence fields), links, pictures,
// tables and notes, as JSON.
#pragma once

#include <string>
#include <vector>

#include "richtext/model/CRVData.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVUni.h"
#include "testing/JsonText.h"

namespace brimlow::test {

using testing::JsonString;

// Encodes three bytes at a time as four characters, then pads a tail of one or two bytes with '='.
// The single byte "M" (0x4D) gives indices 19 and 16, so "TQ==".
inline std::string Base64(std::string_view bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Adding 2 to i, rather than subtracting it from size(), keeps the unsigned comparison right
    // for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts stop a signed char such as 0x89 from sign-extending into the bits of
        // its neighbours.
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The constructor walks the whole document at once, and Json afterwards just joins the collected
// pieces. Table cells and note bodies are walked by inner outlines of the same class, which share
// the outermost note list but keep their own links, pictures and tables, so Json of the outer
// outline does not list those.
class RTFOutline {
public:
    explicit RTFOutline(TCustomRVData& doc) : FDoc(doc), FNoteSink(&FNotes) { Walk(); }

    std::string Json() const {
        std::string j = "{\"paragraphs\":[";
        for (size_t i = 0; i < FParagraphs.size(); ++i) j += (i ? "," : "") + JsonString(FParagraphs[i]);
        j += "],\"links\":[";
        for (size_t i = 0; i < FLinks.size(); ++i)
            j += std::string(i ? "," : "") + "[" + JsonString(FLinks[i].first) + "," + JsonString(FLinks[i].second) + "]";
        j += "],\"pictures\":[";
        // Base64 text has no character that JSON must escape, so plain quotes are enough.
        for (size_t i = 0; i < FPictures.size(); ++i) j += std::string(i ? "," : "") + "\"" + Base64(FPictures[i]) + "\"";
        j += "],\"tables\":[";
        // These entries are JSON already; passing them through JsonString would turn the grids
        // into strings.
        for (size_t i = 0; i < FTables.size(); ++i) j += (i ? "," : "") + FTables[i];
        j += "],\"notes\":[";
        for (size_t i = 0; i < FNotes.size(); ++i)
            j += std::string(i ? "," : "") + "[" + JsonString(FNotes[i].first) + "," + JsonString(FNotes[i].second) + "]";
        return j + "]}";
    }
    const std::vector<std::string>& Paragraphs() const { return FParagraphs; }
    // The grid of a table as rows of cells ({"cols", "rows", "content"}) and covered positions (null);
    // a cell's content lists its paragraph texts and nested tables ({"table": grid}) in order.
    static std::string TableJson(const TRVTableItemInfo& table, std::vector<std::pair<std::string, std::string>>& notes) {
        std::string j = "[";
        for (int r = 0; r < table.RowCount(); ++r) {
            j += r ? ",[" : "[";
            for (int c = 0; c < table.ColCount(); ++c) {
                if (c) j += ",";
                TRVTableCellData* cell = table.Cells(r, c);
                if (!cell) {
                    j += "null";
                    continue;
                }
                // Walking the cell recurses into TableJson for a nested table, and its notes go
                // straight to the caller's list.
                const RTFOutline inner(*cell, notes);
                j += "{\"cols\":" + std::to_string(cell->ColSpan) + ",\"rows\":" + std::to_string(cell->RowSpan) +
                     ",\"content\":[" + inner.BlocksJson() + "]}";
            }
            j += "]";
        }
        return j + "]";
    }

private:
    // For cells and notes: FNotes of such an outline stays empty because the sink is the caller's
    // list.
    RTFOutline(TCustomRVData& doc, std::vector<std::pair<std::string, std::string>>& notes) : FDoc(doc), FNoteSink(&notes) {
        Walk();
    }
    // Paragraph texts and tables in document order.
    std::string BlocksJson() const {
        std::string j;
        for (size_t i = 0; i < FBlocks.size(); ++i) j += (i ? "," : "") + FBlocks[i];
        return j;
    }
    void Walk() {
        // Without a style, text is still collected but no links are recorded.
        const TRVStyle* style = FDoc.GetRVStyle();
        std::string linkTarget;
        for (int i = 0; i < FDoc.ItemCount(); ++i) {
            const TCustomRVItemInfo* item = FDoc.GetItem(i);
            if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
                // The paragraph before the table must enter the blocks first, or BlocksJson would
                // lose document order.
                FlushParagraph();
                FTables.push_back(TableJson(*table, *FNoteSink));
                FBlocks.push_back("{\"table\":" + FTables.back() + "}");
                linkTarget.clear();
                continue;
            }
            // An item that neither continues the previous one nor follows a line break opens a
            // paragraph. The back() calls below rely on one having been opened.
            if (!item->SameAsPrev() && !item->BR()) {
                FlushParagraph();
                FParagraphs.emplace_back();
            }
            else if (item->BR()) FParagraphs.back() += "\n";
            std::string target;
            if (item->IsText()) {
                const std::string text = Utf16ToUtf8(RawTextToString(item->ItemText, item->IsUnicode(), FDoc.GetItemCodePage(i)));
                FParagraphs.back() += text;
                if (style && RVTextStyleJump(*style, item->StyleNo) && item->Tag.IsString()) {
                    target = Utf16ToUtf8(item->Tag.AsString());
                    // Adjacent items with the same target form one link: "Go " and "home" in two
                    // text styles give "Go home", while a plain word between them gives two links.
                    // The empty() test protects back() when an empty target matches the initial
                    // linkTarget.
                    if (target == linkTarget && !FLinks.empty()) FLinks.back().first += text;
                    else FLinks.emplace_back(text, target);
                }
            } else if (item->StyleNo == rvsnTab) {
                FParagraphs.back() += "\t";
            } else if (const auto* picture = dynamic_cast<const TRVGraphicItemInfo*>(item)) {
                // A picture item without an image leaves no entry.
                if (picture->Image) FPictures.emplace_back(picture->Image->Data());
            } else if (const auto* note = dynamic_cast<const TCustomRVNoteItemInfo*>(item)) {
                // A note's text: its paragraphs, one per line (its number mark is no text).
                const RTFOutline inner(note->Document(), *FNoteSink);
                std::string text;
                // Text in tables inside the note is left out, since Paragraphs() holds just the
                // note's own paragraphs.
                for (size_t k = 0; k < inner.Paragraphs().size(); ++k) text += (k ? "\n" : "") + inner.Paragraphs()[k];
                const bool endnote = dynamic_cast<const TRVEndnoteItemInfo*>(note) != nullptr;
                // Appended after the inner walk, so a note nested in this one is listed before it.
                FNoteSink->emplace_back(endnote ? "endnote" : "footnote", text);
            } else if (const auto* seq = dynamic_cast<const TRVSeqItemInfo*>(item)) {
                FParagraphs.back() += Utf16ToUtf8(seq->Text); // a sequence field shows its number
            }
            // An item that is no link stores an empty target here, which ends the current run.
            linkTarget = target;
        }
        // No later item follows to push out the last paragraph.
        FlushParagraph();
    }
    // The last paragraph joins the blocks once complete.
    void FlushParagraph() {
        // FFlushed counts the paragraphs already in FBlocks, so a repeated call adds nothing: with
        // "A" followed by two tables, the first flush sets it to 1 and the second finds 1 > 1
        // false.
        if (FParagraphs.size() > FFlushed) {
            FBlocks.push_back(JsonString(FParagraphs.back()));
            FFlushed = FParagraphs.size();
        }
    }

    // Read during the walk in the constructor; the results are copies held by the outline.
    TCustomRVData& FDoc;
    std::vector<std::string> FParagraphs;
    std::vector<std::pair<std::string, std::string>> FLinks;
    std::vector<std::string> FPictures;
    std::vector<std::pair<std::string, std::string>> FNotes; // kind, text
    std::vector<std::pair<std::string, std::string>>* FNoteSink; // where notes go (the outermost outline's)
    std::vector<std::string> FTables;                             // grids as JSON
    std::vector<std::string> FBlocks;                             // paragraphs and tables, JSON
    size_t FFlushed = 0;
};

} // namespace brimlow::test
