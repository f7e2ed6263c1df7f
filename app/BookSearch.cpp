/*
 * Searches the recipes of a book by name and by the text of their rich-text parts. Run walks the
 * table in ID order, MatchRecord combines the words as the request asks, and MatchWord tries the
 * name and then the parts in scope. FieldContains reads a part from the table's current row when
 * first needed and keeps it parsed until the walk moves on, so nothing may move the table during a
 * match.
 */
#include "app/BookSearch.h"

#include "dbengine/query/ABSTable.h"
#include "platform/core/Collation.h"
#include "platform/core/Stream.h"
#include "richtext/controls/core/RVSearch.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"

namespace brimlow {

namespace {

// Only space and tab divide words; a line break stays part of the word around it.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The editor core's search down from the start of the document, then through the cells of its tables
// (tables nested in cells are not searched, as in the editor).
bool DocumentContains(const TCustomRVData& doc, StringView word) {
    // The main text and each cell are searched separately, so a phrase running from one into
    // another is not found.
    const TRVESearchOptions options{TRVESearchOption::rvseoDown};
    if (RVDocumentContainsText(doc, word, options)) return true;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const auto* table = dynamic_cast<const TRVTableItemInfo*>(doc.GetItem(i));
        if (!table) continue;
        for (int r = 0; r < table->RowCount(); ++r)
            for (int c = 0; c < table->ColCount(); ++c)
                if (const TRVTableCellData* cell = table->GetCells(r, c);
                    cell && RVDocumentContainsText(*cell, word, options))
                    return true;
    }
    return false;
}

} // namespace

void SplitSearchWords(StringView Text, std::vector<String>& Words) {
    Words.clear();
    size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && IsBlank(Text[i])) ++i;
        const size_t start = i;
        while (i < Text.size() && !IsBlank(Text[i])) ++i;
        // Trailing blanks would otherwise add an empty word: "egg milk " gives "egg" and "milk",
        // and the last pass ends with i equal to start.
        if (i > start) Words.emplace_back(Text.substr(start, i - start));
    }
}

bool NameContains(StringView SubText, StringView Text) {
    if (SubText.empty()) return false;
    // Both sides are put in upper case, so case is ignored: "egg" is found in "Veggie pie".
    return AnsiUpperCase(Text).find(AnsiUpperCase(SubText)) != String::npos;
}

TBookSearch::TBookSearch(TBookRows& rows, TRVStyle* style) : FRows(rows), FStyle(style) {}

TBookSearch::~TBookSearch() = default;

// Step runs after every row, sections included, so progress and cancelling do not wait for a hit;
// when it returns false the hits so far are returned. The table's position and index are left as
// the walk left them, so a caller that needs its row must save it first.
std::vector<TSearchHit> TBookSearch::Run(const TSearchRequest& request, const std::function<bool(size_t hits)>& Step) {
    std::vector<String> words;
    if (request.Type == TSearchType::stExactPhrase) words.push_back(request.Text);
    else SplitSearchWords(request.Text, words);
    std::vector<TSearchHit> hits;
    TABSTable& table = FRows.Recipes();
    if (table.IndexName() != u"idxID") table.SetIndexName(u"idxID");
    TField* id = table.FieldByName(u"ID");
    TField* itemType = table.FieldByName(u"ItemType");
    TField* name = table.FieldByName(u"Name");
    TField* mark = table.FieldByName(u"Mark");
    for (table.First(); !table.Eof(); table.Next()) {
        // Marks the parsed parts as stale for the new row; the document objects themselves are
        // kept and reused.
        FLoaded = {};
        if (itemType->AsInteger() == static_cast<int>(TBookItemType::biRecipe)) {
            const String rowName = name->AsString();
            if (MatchRecord(request, words, rowName))
                hits.push_back({id->AsInteger(), rowName, static_cast<int16_t>(mark->AsInteger())});
        }
        if (Step && !Step(hits.size())) break;
    }
    // The rows may change before the next run, so no parsed part is carried over.
    FLoaded = {};
    return hits;
}

// Each word may match in a different place: for "egg milk" with all words asked, "egg" in the name
// and "milk" in Cook is a hit. An empty word list accepts every recipe under stAllWords and none
// under stSomeWord. The exact phrase is taken from the request with its blanks unchanged.
bool TBookSearch::MatchRecord(const TSearchRequest& request, const std::vector<String>& words, const String& name) {
    switch (request.Type) {
    case TSearchType::stAllWords:
        for (const String& w : words)
            if (!MatchWord(request.Scope, w, name)) return false;
        return true;
    case TSearchType::stSomeWord:
        for (const String& w : words)
            if (MatchWord(request.Scope, w, name)) return true;
        return false;
    default:
        return MatchWord(request.Scope, request.Text, name);
    }
}

bool TBookSearch::MatchWord(uint16_t scope, const String& word, const String& name) {
    // The name is tried first because it is already in memory, while a part has to be read and
    // parsed.
    if ((scope & kScopeName) && NameContains(word, name)) return true;
    static constexpr struct {
        uint16_t Bit;
        TItemPart Part;
    } kParts[] = {{kScopeDescr, TItemPart::ipDescr},
                  {kScopeStruct, TItemPart::ipStruct},
                  {kScopeCook, TItemPart::ipCook},
                  {kScopeComment, TItemPart::ipComment}};
    for (const auto& p : kParts)
        if ((scope & p.Bit) && FieldContains(word, p.Part)) return true;
    return false;
}

bool TBookSearch::FieldContains(const String& word, TItemPart part) {
    if (word.empty()) return false; // occurs nowhere: the part need not be read
    const size_t k = static_cast<size_t>(part);
    // Built on first use, so parts outside the scope of the searches made never get a document.
    if (!FParts[k]) {
        FParts[k] = std::make_unique<TRVRootData>(FStyle);
        TRVRootData& doc = *FParts[k];
        doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars); // link targets are string tags
        doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoIgnoreUnknownPicFmt, TRVFOption::rvfoIgnoreUnknownCtrls,
                                      TRVFOption::rvfoConvUnknownStylesToZero,
                                      TRVFOption::rvfoConvLargeImageIdxToZero});
        // Reading for a search never adds styles to the book's sheet.
        doc.SetRVFTextStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
        doc.SetRVFParaStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
    }
    TRVRootData& doc = *FParts[k];
    if (!FLoaded[k]) {
        // Set before the read, so a part that is empty or fails to load is not read again for the
        // next word. FPartsRead thus counts loads, not searches: three words tried in one part add
        // 1.
        FLoaded[k] = true;
        ++FPartsRead;
        doc.Clear();
        const RawBytes bytes = FRows.ReadPart(part);
        if (!bytes.empty()) {
            TReadOnlyMemoryStream stream(bytes);
            TColor color = clNone;
            // A part that cannot be read whole is searched as empty, as it is shown.
            if (!doc.LoadRVFFromStream(stream, color, nullptr, nullptr)) doc.Clear();
        }
    }
    if (doc.ItemCount() == 0) return false;
    return DocumentContains(doc, word);
}

} // namespace brimlow
