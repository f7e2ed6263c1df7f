// The record every tree node of a book carries: the item's kind, ID, parent and rating. The book window
// allocates one with each node; search results, the link dialog and sorting read them.
#pragma once

#include <cstdint>

namespace brimlow {

// Book item kinds as stored in Recipes.ItemType.
enum class TBookItemType : uint8_t { biSection = 0, biRecipe = 1 };
static_assert(static_cast<int>(TBookItemType::biSection) == 0 && static_cast<int>(TBookItemType::biRecipe) == 1);

struct TNodeData {
    TBookItemType ItemType = TBookItemType::biSection;
    int32_t ID = 0;
    int32_t ParentID = 0; // 0 at the top level
    int16_t Mark = 0;     // rating 0..4 ("Не опробовано" ... "Супер")
    friend bool operator==(const TNodeData&, const TNodeData&) = default;
};

// The picture of a tree node in the book's tree images (0 section collapsed, 1 section expanded, 2..6 a
// recipe rated 0..4); a recipe whose stored rating lies outside 0..4 (an older book's, kept as read)
// shows the picture of rating 0.
inline int TreeImageIndex(const TNodeData& data, bool expanded) {
    if (data.ItemType == TBookItemType::biSection) return expanded ? 1 : 0;
    return data.Mark >= 0 && data.Mark <= 4 ? data.Mark + 2 : 2;
}

} // namespace brimlow
