// An INI store in memory for tests: sections of keys in writing order, with a switch that makes
// writes fail.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/IniStore.h"

namespace brimlow::testing {

// Each section is a vector, which keeps its keys in writing order at the price of a linear search;
// the map orders the sections themselves by name.
class TMemoryIniStore : public TCustomIniStore {
public:
    using Section = std::vector<std::pair<String, String>>;

    std::optional<String> ReadValue(StringView section, StringView key) const override {
        const auto s = FSections.find(String(section));
        if (s == FSections.end()) return std::nullopt;
        for (const auto& [k, v] : s->second)
            if (k == key) return v;
        return std::nullopt;
    }
    void WriteValue(StringView section, StringView key, StringView value) override {
        // Thrown before the section is looked up, so a failed write leaves no empty section
        // behind.
        if (FailWrites) throw EWriteError("Write failed");
        Section& s = FSections[String(section)];
        for (auto& [k, v] : s)
            if (k == key) {
                // A known key is changed in place: writing a, b, then a again keeps the order a, b
                // without a duplicate.
                v = String(value);
                return;
            }
        s.emplace_back(String(key), String(value));
    }
    void EraseSection(StringView section) override { FSections.erase(String(section)); }
    void UpdateFile() override {
        if (FailWrites) throw EWriteError("Write failed");
    }

    // Asking for an unknown section adds an empty one, unlike ReadValue, so this cannot be const.
    const Section& Keys(StringView section) { return FSections[String(section)]; }
    bool FailWrites = false;

private:
    std::map<String, Section> FSections;
};

} // namespace brimlow::testing
