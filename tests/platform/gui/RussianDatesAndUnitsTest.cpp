/*
 * Checks which locale variables must change so that dates and messages turn Russian while numbers
 * and the other categories stay as they were. Apply plays the returned changes onto a map that
 * stands for the environment, so the real one is not modified. Each case then compares the whole
 * resulting map.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/gui/QtTranslations.h"

namespace brimlow {
namespace RussianDatesAndUnitsTest {

// The variables as they stand after the changes, from a starting environment.
std::map<std::string, std::string> Apply(std::map<std::string, std::string> env) {
    // A null pointer tells the function that LC_ALL is not set.
    const auto lcAll = env.find("LC_ALL");
    for (const auto& [name, value] : RussianDatesAndUnitsEnvironment(lcAll == env.end() ? nullptr : lcAll->second.c_str())) {
        // An empty value means the variable is to be removed. That is how LC_ALL disappears in the
        // last case.
        if (value.empty()) env.erase(name);
        else env[name] = value;
    }
    return env;
}

TEST(RussianDatesAndUnits, OnlyDatesAndMessagesBecomeRussian) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> before, after;
    };
    const Case cases[] = {
        {"nothing set", {}, {{"LC_TIME", "ru_RU.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}},
        {"LANG and a numeric category keep their say over numbers",
         {{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}},
         {{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"LC_TIME", "ru_RU.UTF-8"},
          {"LC_MESSAGES", "ru_RU.UTF-8"}}},
        // LC_ALL would override the two; every other category keeps its value, even one set beside it.
        {"LC_ALL is spread over the other categories",
         {{"LC_ALL", "C"}, {"LC_NUMERIC", "de_DE.UTF-8"}},
         {{"LANG", "C"}, {"LC_CTYPE", "C"}, {"LC_NUMERIC", "C"}, {"LC_COLLATE", "C"}, {"LC_MONETARY", "C"},
          {"LC_PAPER", "C"}, {"LC_NAME", "C"}, {"LC_ADDRESS", "C"}, {"LC_TELEPHONE", "C"}, {"LC_MEASUREMENT", "C"},
          {"LC_IDENTIFICATION", "C"}, {"LC_TIME", "ru_RU.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}},
    };
    // Comparing whole maps catches a variable too many as well as a missing or wrong one.
    for (const Case& c : cases) EXPECT_EQ(Apply(c.before), c.after) << c.what;
}

} // namespace RussianDatesAndUnitsTest
} // namespace brimlow
