// The statistics of a book: how many sections and recipes it holds and how many recipes have each
// rating; and the dialog that shows them.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class QLabel;

namespace brimlow {

class TABSTable;

inline constexpr int kRatingCount = 5;

struct TBookStatistics {
    int64_t Sections = 0;
    int64_t Recipes = 0;
    std::array<int64_t, kRatingCount> ByRating{}; // recipes rated 0..4; other ratings count in none
};

// Walks every row of the open Recipes table (ItemType 0 a section, 1 a recipe, other kinds in neither).
// The current row afterwards is where the walk ended.
TBookStatistics CountBookItems(TABSTable& Recipes);

// The rating names as the rating box lists them, 0..4.
const std::array<const char16_t*, kRatingCount>& RatingNames();

class TStatForm : public QDialog {
public:
    explicit TStatForm(QWidget* parent = nullptr);
    // Fills the numbers and the two columns of ratings.
    void Show(const TBookStatistics& Stat);

    QLabel* Number1; // sections
    QLabel* Number2; // recipes
    QLabel* MarkNames;
    QLabel* MarkValues;
};

} // namespace brimlow
