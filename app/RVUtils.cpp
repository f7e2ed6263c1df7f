#include "app/RVUtils.h"

namespace brimlow {

String MakeValidFileName(StringView Name) {
    size_t first = 0, last = Name.size();
    while (first < last && Name[first] <= u' ') ++first;
    while (last > first && Name[last - 1] <= u' ') --last;
    static constexpr StringView kForbidden = u"\"*/:<>?\\|";
    String out;
    out.reserve(last - first);
    for (size_t i = first; i < last; ++i)
        if (kForbidden.find(Name[i]) == StringView::npos) out.push_back(Name[i]);
    return out;
}

} // namespace brimlow
