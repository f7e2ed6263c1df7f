// What a document tree's numbering shows, checked against the tree itself: the notes, sequence fields
// and list markers met walking the tree in document order (into table cells, nested ones too, but not
// into note texts, which number on their own), each with the number it shows.
#pragma once

#include <string>
#include <vector>

#include "platform/core/String.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/NoteFixture.h"

namespace brimlow::testing {

namespace numbered_lists_detail {

struct TWalk {
    TCustomRVData& Root;
    std::vector<String> Entries;
    std::vector<const TCustomRVItemInfo*> Seqs, Markers;

    void Visit(TCustomRVData& doc) {
        for (int i = 0; i < doc.ItemCount(); ++i) {
            TCustomRVItemInfo* item = doc.GetItem(i);
            if (auto* note = dynamic_cast<TCustomRVNoteItemInfo*>(item)) {
                Seqs.push_back(item);
                String text = note->Document().ItemCount() > 0 ? note->Document().GetItemTextW(0) : String();
                Entries.push_back(text + u" " + note->Text);
                if (note->Document().GetAbsoluteRootData() != &Root) Entries.push_back(u"!text of " + text + u" elsewhere");
                continue;
            }
            if (auto* seq = dynamic_cast<TRVSeqItemInfo*>(item)) {
                Seqs.push_back(item);
                Entries.push_back(seq->SeqName + u" " + seq->Text);
            }
            if (auto* marker = dynamic_cast<TRVMarkerItemInfo*>(item)) {
                Markers.push_back(item);
                const String after = i + 1 < doc.ItemCount() ? doc.GetItemTextW(i + 1) : String();
                Entries.push_back(after + u" #" + Utf8ToUtf16(std::to_string(marker->Counter)));
            }
            std::unique_ptr<TRVStoreSubRVData> state;
            for (TCustomRVData* sub = item->GetSubRVData(state, TRVSubRVDataPos::rvdFirst); sub;
                 sub = item->GetSubRVData(state, TRVSubRVDataPos::rvdNext))
                Visit(*sub);
        }
    }
};

inline std::vector<const TCustomRVItemInfo*> Entries(const TRVNumberedItemList* list) {
    std::vector<const TCustomRVItemInfo*> out;
    for (int i = 0; list && i < list->Count(); ++i) out.push_back(list->Items(i));
    return out;
}

} // namespace numbered_lists_detail

// The numbered items of root's tree in document order: a note as "<its text's first item> <its number>",
// a sequence field as "<its name> <its number>", a list marker as "<the item after it> #<its counter>".
// An entry starting with "!" tells a fault: the tree's sequence or marker list does not hold exactly
// the items met, in the order met, or a note's text hangs below another document.
inline std::vector<String> Numbering(TCustomRVData& root) {
    numbered_lists_detail::TWalk walk{root, {}, {}, {}};
    walk.Visit(root);
    if (numbered_lists_detail::Entries(root.GetSeqList(false)) != walk.Seqs)
        walk.Entries.push_back(u"!the sequence list is out of step with the document");
    if (numbered_lists_detail::Entries(root.GetMarkers(false)) != walk.Markers)
        walk.Entries.push_back(u"!the marker list is out of step with the document");
    return walk.Entries;
}

// Appends to where a paragraph holding a list marker of list style 0, level 0, then text.
inline void AddListItem(TCustomRVData& where, StringView text) {
    where.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&where, 0, 0, 1, false));
    where.AddMarkerInList(where.ItemCount() - 1);
    where.AddNL(text, 0, -1);
}

// Appends to doc a 2x2 table numbered in its cells: (0,0) a footnote "a"; (0,1) a list item "one";
// (1,0) a footnote "c" and a nested 1x1 table holding a footnote "n" and a list item "two"; (1,1) a
// footnote "d". The style sheet gets a list style when it has none. Answers the table.
inline TRVTableItemInfo& AddNumberedCellsTable(TCustomRVData& doc) {
    if (TRVStyle* style = doc.GetRVStyle(); style && style->ListStyles().Count() == 0)
        style->ListStyles().Add().Levels().Add();
    auto table = std::make_unique<TRVTableItemInfo>(2, 2, &doc);
    TRVTableItemInfo& t = *table;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) t.GetCells(r, c)->Clear();
    AddNote(*t.GetCells(0, 0), u"a");
    AddListItem(*t.GetCells(0, 1), u"one");
    TRVTableCellData& third = *t.GetCells(1, 0);
    AddNote(third, u"c");
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, &third);
    TRVTableCellData& deep = *nested->GetCells(0, 0);
    deep.Clear();
    AddNote(deep, u"n");
    AddListItem(deep, u"two");
    third.AddItemR({}, std::move(nested));
    AddNote(*t.GetCells(1, 1), u"d");
    doc.AddItemR({}, std::move(table));
    return t;
}

} // namespace brimlow::testing
