// Searching the recipes of an open book: a request (a text, the parts to look in, and whether the whole
// phrase, all of its words or any of them must occur), the rows walked in ascending ID order under idxID,
// and the recipes that match listed by ID. Sections are never searched.
//
// Matching: the name by its text upper-cased per UTF-16 unit; a part by the editor core's text search
// (down from the document's start, case folded, a hit inside one text item, table cells included)
// without laying the document out. A word or phrase that is empty occurs nowhere. A row's parts are
// read at most once however many words are tested; a name-only request reads no part at all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/BookRows.h"
#include "platform/core/String.h"

namespace brimlow {

class TRVRootData;
class TRVStyle;

enum class TSearchType : uint8_t { stExactPhrase = 0, stAllWords = 1, stSomeWord = 2 };

// Search scope bits; kScopeAll is every part.
inline constexpr uint16_t kScopeName = 1, kScopeDescr = 2, kScopeStruct = 4, kScopeCook = 8, kScopeComment = 16,
                          kScopeAll = 31;

// What the search dialog asks for.
struct TSearchRequest {
    String Text;
    uint16_t Scope = kScopeAll;
    TSearchType Type = TSearchType::stExactPhrase;
};

// A recipe that matched: its ID and what the results list shows of it.
struct TSearchHit {
    int32_t ID = 0;
    String Name;
    int16_t Mark = 0;
};

// Empties Words and adds the words of Text in order; space and tab separate, a run of them once.
void SplitSearchWords(StringView Text, std::vector<String>& Words);
// Whether SubText occurs in Text, both upper-cased per UTF-16 unit; an empty SubText occurs nowhere.
bool NameContains(StringView SubText, StringView Text);

class TBookSearch {
public:
    // Parts are read with the book's style sheet (never changed by reading). Requires: rows and style
    // outlive the search; the Recipes table is open.
    TBookSearch(TBookRows& rows, TRVStyle* style);
    ~TBookSearch();
    TBookSearch(const TBookSearch&) = delete;
    TBookSearch& operator=(const TBookSearch&) = delete;

    // Walks every row from the lowest ID. After each row Step is called with the hits so far; it answers
    // false to end the walk there (the hits found are kept). The current row afterwards is where the walk
    // ended: the caller restores its own position.
    std::vector<TSearchHit> Run(const TSearchRequest& request, const std::function<bool(size_t hits)>& Step = {});

    // Parts read from rows since construction (a test of "at most once" and "name only reads none").
    int64_t PartsRead() const { return FPartsRead; }

private:
    bool MatchRecord(const TSearchRequest& request, const std::vector<String>& words, const String& name);
    bool MatchWord(uint16_t scope, const String& word, const String& name);
    bool FieldContains(const String& word, TItemPart part);

    TBookRows& FRows;
    TRVStyle* FStyle;
    // The parts of the current row, read on first use.
    std::array<std::unique_ptr<TRVRootData>, kItemPartCount> FParts;
    std::array<bool, kItemPartCount> FLoaded{};
    int64_t FPartsRead = 0;
};

} // namespace brimlow
