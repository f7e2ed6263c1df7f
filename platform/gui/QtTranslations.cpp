/*
 * Puts Qt's own texts, dates and size units into Russian in two stages. The environment is changed
 * first, before the application object reads it; the translators are installed later, by an object
 * that takes them out again when it is destroyed. The second translator only forwards file type
 * names to the first, so it is installed after it and removed before it.
 */
#include "platform/gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdlib>

namespace brimlow {

namespace {

// The file type names moved to another context in Qt 6 ("QAbstractFileIconProvider": "Folder", "File",
// "Drive", "%1 File", ...) and Qt's Russian catalogue has them only under the old one ("QFileDialog"):
// they are looked up there.
class TMissingQtTexts final : public QTranslator {
public:
    explicit TMissingQtTexts(const QTranslator& catalogue) : FCatalogue(catalogue) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        // Only these two contexts are redirected; for others the null string returned below makes
        // Qt go on to the translator installed before this one.
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0 || qstrcmp(context, "QFileIconProvider") == 0)
            return FCatalogue.translate("QFileDialog", source, disambiguation, n);
        return {};
    }

private:
    const QTranslator& FCatalogue;
};

constexpr const char* kRussianLocale = "ru_RU.UTF-8";

} // namespace

std::vector<std::pair<std::string, std::string>> RussianDatesAndUnitsEnvironment(const char* lcAll) {
    std::vector<std::pair<std::string, std::string>> changes;
    // With LC_ALL=en_US.UTF-8 the result unsets LC_ALL, gives LANG and the ten listed categories
    // en_US.UTF-8, and ends with the two Russian entries; with LC_ALL null or empty only those two
    // are returned.
    if (lcAll && *lcAll) {
        changes.emplace_back("LC_ALL", "");
        for (const char* category : {"LANG", "LC_CTYPE", "LC_NUMERIC", "LC_COLLATE", "LC_MONETARY", "LC_PAPER",
                                     "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            changes.emplace_back(category, lcAll);
    }
    changes.emplace_back("LC_TIME", kRussianLocale);
    changes.emplace_back("LC_MESSAGES", kRussianLocale);
    return changes;
}

void UseRussianDatesAndUnits() {
    locale_t russian = newlocale(LC_TIME_MASK | LC_MESSAGES_MASK, kRussianLocale, static_cast<locale_t>(nullptr));
    if (!russian) return;
    freelocale(russian);
    // The list holds its own copies of the value, so unsetting LC_ALL on the first pass does not
    // disturb the later entries.
    for (const auto& [name, value] : RussianDatesAndUnitsEnvironment(std::getenv("LC_ALL"))) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
}

TRussianTranslations::TRussianTranslations() : FQt(std::make_unique<QTranslator>()) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    FLoaded = FQt->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!FLoaded) return;
    QCoreApplication::installTranslator(FQt.get());
    FMissing = std::make_unique<TMissingQtTexts>(*FQt);
    QCoreApplication::installTranslator(FMissing.get());
}

TRussianTranslations::~TRussianTranslations() {
    if (FMissing) QCoreApplication::removeTranslator(FMissing.get());
    if (FLoaded) QCoreApplication::removeTranslator(FQt.get());
    QLocale::setDefault(QLocale::system());
}

} // namespace brimlow
