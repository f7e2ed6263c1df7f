// The item that the edit page shows: which row it came from, what could not be loaded, and what the
// user changed since. The write-back is decided from it:
// - it goes to the row of the shown item's ID, never to whatever row is current;
// - a part whose stored bytes could not be read as a document was shown empty; it is written back only
//   when the user edited that part, so a damaged text is never replaced by an empty one unasked;
// - a stored rating outside 0..4 shows no selection and is written back (clamped to 0..4) only when
//   the user changed the rating.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "app/BookRows.h"
#include "app/NodeData.h"

namespace brimlow {

class TShownItem {
public:
    // A row was loaded into the edit page.
    void Shown(const TItemHead& head, const std::array<bool, kItemPartCount>& loadFailed) {
        FValid = true;
        FID = head.ID;
        FIsRecipe = head.ItemType == static_cast<int16_t>(TBookItemType::biRecipe);
        FLoadFailed = loadFailed;
        FEdited = {};
        FMarkChanged = false;
    }
    // Nothing is shown (no selection, the row is missing, or the item was deleted).
    void Clear() { *this = TShownItem(); }

    bool Valid() const { return FValid; }
    int32_t ID() const { return FID; }
    bool IsRecipe() const { return FIsRecipe; }
    bool LoadFailed(TItemPart part) const { return FLoadFailed[static_cast<size_t>(part)]; }

    void PartEdited(TItemPart part) { FEdited[static_cast<size_t>(part)] = true; }
    void MarkChanged() { FMarkChanged = true; }
    // After a successful write-back the shown state is what the row holds.
    void Written() {
        for (size_t k = 0; k < FLoadFailed.size(); ++k)
            if (FEdited[k]) FLoadFailed[k] = false;
        FEdited = {};
        FMarkChanged = false;
    }

    // Whether the part is written back: the item has it (sections only a description) and it was
    // loaded, or the user edited it.
    bool WritesPart(TItemPart part) const {
        if (!FIsRecipe && part != TItemPart::ipDescr) return false;
        const size_t k = static_cast<size_t>(part);
        return !FLoadFailed[k] || FEdited[k];
    }
    // The rating to store for the rating box's index, or none when the row keeps its own.
    std::optional<int16_t> MarkToWrite(int comboIndex) const {
        if (!FIsRecipe || !FMarkChanged) return std::nullopt;
        return static_cast<int16_t>(std::clamp(comboIndex, 0, 4));
    }
    // The rating box's index for a stored rating: the rating, or -1 (no selection) outside 0..4.
    static int ComboIndexOf(int16_t mark) { return mark >= 0 && mark <= 4 ? mark : -1; }

private:
    bool FValid = false;
    int32_t FID = 0;
    bool FIsRecipe = false;
    std::array<bool, kItemPartCount> FLoadFailed{};
    std::array<bool, kItemPartCount> FEdited{};
    bool FMarkChanged = false;
};

} // namespace brimlow
