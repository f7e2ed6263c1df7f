// The program speaks Russian, and so do Qt's own dialogs (file, colour, font, message boxes): Qt's
// Russian translations are loaded, the default locale is Russian (dates, sizes and numbers in the file
// dialog), and the few texts that Qt's Russian catalogue lacks are supplied here. Removed again when
// the object goes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTranslator;

namespace brimlow {

// Qt's file dialog writes its dates and size units in the locale the environment names for them
// (LC_TIME and LC_MESSAGES, both overridden by LC_ALL), read when the application object is made.
// The environment changes that make those two Russian and keep every other category as the environment
// has it (LC_ALL is spread over the other categories); an empty value unsets a variable.
std::vector<std::pair<std::string, std::string>> RussianDatesAndUnitsEnvironment(const char* lcAll);
// Applies them, before the application object exists, when the system has the Russian locale (without it
// the C library would fall back to "C" for every category).
void UseRussianDatesAndUnits();

class TRussianTranslations {
public:
    TRussianTranslations();
    ~TRussianTranslations();
    TRussianTranslations(const TRussianTranslations&) = delete;
    TRussianTranslations& operator=(const TRussianTranslations&) = delete;

    // Whether Qt's Russian catalogue was found and installed.
    bool QtCatalogueLoaded() const { return FLoaded; }

private:
    std::unique_ptr<QTranslator> FQt;
    std::unique_ptr<QTranslator> FMissing;
    bool FLoaded = false;
};

} // namespace brimlow
