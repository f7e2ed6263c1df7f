// Helpers of the style sheet tests.
#pragma once

#include <string>
#include <vector>

#include "richtext/model/RVPropertyInfo.h"

namespace brimlow::test {

// The names a component stream would write for obj, nested objects as dotted paths, in table order.
inline std::vector<std::string> StoredPropertyNames(const TRVPersistent& obj, const std::string& prefix = "") {
    std::vector<std::string> names;
    for (const TRVPropertyInfo& p : obj.Properties()) {
        if (!p.IsStoredValue(obj)) continue;
        if (p.Kind == TRVPropertyKind::Object) {
            for (auto& n : StoredPropertyNames(*p.GetObject(obj), prefix + p.Name + ".")) names.push_back(n);
        } else {
            names.push_back(prefix + p.Name);
        }
    }
    return names;
}

inline std::vector<std::string> PropertyNames(const TRVPersistent& obj) {
    std::vector<std::string> names;
    for (const TRVPropertyInfo& p : obj.Properties()) names.push_back(p.Name);
    return names;
}

} // namespace brimlow::test
