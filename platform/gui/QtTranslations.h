// The program speaks Russian, and so do Qt's own dialogs (file, colour, font, message boxes): Qt's
// Russian translations are loaded, the default locale is Russian (dates, sizes and numbers in the file
// dialog), and the few texts that Qt's Russian catalogue lacks are supplied here. Removed again when
// the object goes.
#pragma once

#include <memory>

class QTranslator;

namespace brimlow {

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
