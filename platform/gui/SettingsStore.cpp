#include "platform/gui/SettingsStore.h"

#include <QSettings>

#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

QString Key(StringView section, StringView name) {
    return ToQString(section) + QLatin1Char('/') + ToQString(name);
}

} // namespace

std::optional<int32_t> ParseDecimalInt32(StringView text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size() || text.size() - i > 10) return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        v = v * 10 + (text[i] - u'0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

TSettingsStore::TSettingsStore()
    : FSettings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Quarnel soft"), QStringLiteral("Brimlow"))) {}

TSettingsStore::TSettingsStore(StringView iniFile)
    : FSettings(std::make_unique<QSettings>(ToQString(iniFile), QSettings::IniFormat)) {}

TSettingsStore::~TSettingsStore() = default;

String TSettingsStore::FileName() const { return FromQString(FSettings->fileName()); }

std::optional<String> TSettingsStore::ReadText(StringView section, StringView name) const {
    const QVariant v = FSettings->value(Key(section, name));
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
    FSettings->setValue(Key(section, name), QString::number(value));
}

void TSettingsStore::WriteBool(StringView section, StringView name, bool value) {
    FSettings->setValue(Key(section, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TSettingsStore::Flush() {
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

} // namespace brimlow
