#include "richtext/model/CRVFData.h"

#include <algorithm>

namespace brimlow {

TCustomRVFormattedData::TCustomRVFormattedData() = default;
TCustomRVFormattedData::~TCustomRVFormattedData() = default;

int TCustomRVFormattedData::FindParagraphOfItem(int itemNo) const {
    auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), itemNo,
                               [](int n, const TRVFormattedParagraph& p) { return n < p.FirstItemNo; });
    if (it == Paragraphs.begin()) return -1;
    --it;
    return itemNo <= it->LastItemNo ? static_cast<int>(it - Paragraphs.begin()) : -1;
}

int TCustomRVFormattedData::FindParagraphAtY(double y) const {
    if (Paragraphs.empty()) return -1;
    auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), y,
                               [](double v, const TRVFormattedParagraph& p) { return v < p.Top + p.Height; });
    if (it == Paragraphs.end()) return static_cast<int>(Paragraphs.size()) - 1;
    return static_cast<int>(it - Paragraphs.begin());
}

int TCustomRVFormattedData::DrawItemCount() const {
    if (Paragraphs.empty()) return 0;
    const TRVFormattedParagraph& last = Paragraphs.back();
    return last.FirstDrawItemNo + static_cast<int>(last.DrawItems.size());
}

bool TCustomRVFormattedData::LocateDrawItem(int drawItemNo, int& paragraph, int& local) const {
    if (drawItemNo < 0 || drawItemNo >= DrawItemCount()) return false;
    auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), drawItemNo,
                               [](int n, const TRVFormattedParagraph& p) { return n < p.FirstDrawItemNo; });
    --it;
    paragraph = static_cast<int>(it - Paragraphs.begin());
    local = drawItemNo - it->FirstDrawItemNo;
    return true;
}

TRectF TCustomRVFormattedData::DrawItemRect(int paragraph, int local) const {
    const TRVFormattedParagraph& p = Paragraphs[static_cast<size_t>(paragraph)];
    const TRVDrawLineInfo& d = p.DrawItems[static_cast<size_t>(local)];
    return TRectF{d.Left, p.Top + d.Top, d.Left + d.Width, p.Top + d.Top + d.Height};
}

void TCustomRVFormattedData::ClearLayout() {
    Paragraphs.clear();
    DocumentWidth = DocumentHeight = FormattedWidth = 0;
}

} // namespace brimlow
