#include "platform/gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0 || qstrcmp(context, "QFileIconProvider") == 0)
            return FCatalogue.translate("QFileDialog", source, disambiguation, n);
        return {};
    }

private:
    const QTranslator& FCatalogue;
};

} // namespace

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
