/*
 * Stores settings as text in an INI file through QSettings and reads them back with a default for
 * whatever is missing or malformed. The typed readers build on one another, from Booleans through
 * integers down to ReadText, which decides what counts as present. Writes stay pending in
 * QSettings until Flush or UpdateFile; the first reports failure as false, the second throws with
 * the system's reason where one can be found.
 */
#include "platform/gui/SettingsStore.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QStringList>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// The slash is QSettings' group separator, so section "Viewer/StyleTitle" becomes a group inside a
// group.
QString Key(StringView section, StringView name) {
    return ToQString(section) + QLatin1Char('/') + ToQString(name);
}

// Why a file cannot be written, as far as the system tells without writing: the file's or (for a file
// not there yet) its folder's refusal; 0 when both look writable.
int WhyNotWritable(const String& file) {
    const std::string name = FileSystemName(file);
    if (::access(name.c_str(), F_OK) == 0) return ::access(name.c_str(), W_OK) == 0 ? 0 : errno;
    const size_t slash = name.find_last_of('/');
    // The folder of "x.ini" is ".", that of "/x.ini" is "/", and that of "/a/x.ini" is "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
}

} // namespace

// The organisation and application names determine the file's path; changing either would leave
// the settings already saved behind.
TSettingsStore::TSettingsStore()
    : FSettings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Quarnel soft"), QStringLiteral("Brimlow"))) {}

TSettingsStore::TSettingsStore(StringView iniFile)
    : FSettings(std::make_unique<QSettings>(ToQString(iniFile), QSettings::IniFormat)) {}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
TSettingsStore::~TSettingsStore() = default;

String TSettingsStore::FileName() const { return FromQString(FSettings->fileName()); }

std::optional<String> TSettingsStore::ReadText(StringView section, StringView name) const {
    const QVariant v = FSettings->value(Key(section, name));
    // The type is tested because toString would also convert numbers and other typed values; a
    // missing key gives an invalid variant and ends here too.
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return FromQString(v.toString());
}

String TSettingsStore::ReadString(StringView section, StringView name, StringView def) const {
    auto v = ReadText(section, name);
    return v ? *v : String(def);
}

int32_t TSettingsStore::ReadInteger(StringView section, StringView name, int32_t def) const {
    auto v = ReadText(section, name);
    if (!v) return def;
    return ParseDecimalInt32(*v).value_or(def);
}

bool TSettingsStore::ReadBool(StringView section, StringView name, bool def) const {
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TSettingsStore::WriteString(StringView section, StringView name, StringView value) {
    FSettings->setValue(Key(section, name), ToQString(value));
}

void TSettingsStore::WriteInteger(StringView section, StringView name, int32_t value) {
    // Stored as text, not as an int: ReadText accepts only strings, so a typed value would read as
    // missing until the file was loaded again.
    FSettings->setValue(Key(section, name), QString::number(value));
}

void TSettingsStore::WriteBool(StringView section, StringView name, bool value) {
    FSettings->setValue(Key(section, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TSettingsStore::Flush() {
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

std::optional<String> TSettingsStore::ReadValue(StringView section, StringView key) const {
    const QVariant v = FSettings->value(Key(section, key));
    if (v.typeId() == QMetaType::QString) return FromQString(v.toString());
    if (v.typeId() == QMetaType::QStringList) return FromQString(v.toStringList().join(QLatin1Char(',')));
    return std::nullopt;
}

// QSettings removes a group with its subgroups: erasing "Viewer" also erases "Viewer/StyleTitle".
void TSettingsStore::EraseSection(StringView section) { FSettings->remove(ToQString(section)); }

void TSettingsStore::UpdateFile() {
    if (Flush()) return;
    // QSettings reports only a general status, so the cause is looked up afterwards; when none is
    // found (0) the message ends without one.
    const int why = WhyNotWritable(FileName());
    throw EWriteError(u"Не удалось записать файл настроек \"" + FileName() + u"\"" +
                      (why ? u": " + RussianSystemErrorMessage(why) : String()) + u".");
}

void InstallIniStoreOpeners() {
    SetIniStoreOpeners([](StringView fileName) { return std::make_unique<TSettingsStore>(fileName); },
                       [] { return std::make_unique<TSettingsStore>(); });
}

} // namespace brimlow
