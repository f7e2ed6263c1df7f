/*
 * Hands out stores through two installed openers and reads and writes typed values on top of a
 * store's plain texts. The openers are process-wide and must be set before a store is opened. Each
 * typed reader calls ReadValue and converts the text, and each writer makes a text and passes it
 * to WriteValue. UpdateFile is not called here, so saving pending changes is left to the caller.
 */
#include "platform/core/IniStore.h"

#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

struct Openers {
    TIniFileOpener File;
    TUserSettingsOpener Settings;
};

// Built on first use, so it is ready even when a static initializer elsewhere installs the
// openers.
Openers& TheOpeners() {
    static Openers openers;
    return openers;
}

// Used for writing only: the reader joins parts of whatever length it finds.
constexpr size_t kPartLength = 500;

} // namespace

std::optional<int32_t> ParseDecimalInt32(StringView text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Ten digits at most keep v far inside 64 bits; leading zeros count, so "00000000001" is
    // refused.
    if (i == text.size() || text.size() - i > 10) return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        v = v * 10 + (text[i] - u'0');
    }
    // The sign is applied before the range test, so "-2147483648" passes and "2147483648" does
    // not.
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

void SetIniStoreOpeners(TIniFileOpener fileOpener, TUserSettingsOpener settingsOpener) {
    TheOpeners() = {std::move(fileOpener), std::move(settingsOpener)};
}

std::unique_ptr<TCustomIniStore> OpenIniFile(StringView fileName) {
    if (!TheOpeners().File) throw EFOpenError("No INI store is available");
    return TheOpeners().File(fileName);
}

std::unique_ptr<TCustomIniStore> OpenUserSettings() {
    if (!TheOpeners().Settings) throw EFOpenError("No settings store is available");
    return TheOpeners().Settings();
}

String IniReadString(const TCustomIniStore& ini, StringView section, StringView key, StringView def) {
    std::optional<String> v = ini.ReadValue(section, key);
    // A key that exists with an empty value gives the empty text, not def.
    return v ? std::move(*v) : String(def);
}

int32_t IniReadInteger(const TCustomIniStore& ini, StringView section, StringView key, int32_t def) {
    const std::optional<String> v = ini.ReadValue(section, key);
    return v ? ParseDecimalInt32(*v).value_or(def) : def;
}

bool IniReadBool(const TCustomIniStore& ini, StringView section, StringView key, bool def) {
    const std::optional<String> v = ini.ReadValue(section, key);
    if (!v) return def;
    // Setting bit 0x20 folds ASCII capitals to small letters. Any other text that is present, even
    // "1", reads as false; def serves a missing key only.
    return v->size() == 3 && ((*v)[0] | 0x20) == u'y' && ((*v)[1] | 0x20) == u'e' && ((*v)[2] | 0x20) == u's';
}

void IniWriteInteger(TCustomIniStore& ini, StringView section, StringView key, int32_t value) {
    ini.WriteValue(section, key, IntToStr(value));
}

void IniWriteBool(TCustomIniStore& ini, StringView section, StringView key, bool value) {
    ini.WriteValue(section, key, value ? u"Yes" : u"No");
}

void IniWriteIntegerIfChanged(TCustomIniStore& ini, StringView section, StringView key, int32_t value, int32_t def) {
    if (value != def) IniWriteInteger(ini, section, key, value);
}

void IniWriteBoolIfChanged(TCustomIniStore& ini, StringView section, StringView key, bool value, bool def) {
    if (value != def) IniWriteBool(ini, section, key, value);
}

void IniWriteLongString(TCustomIniStore& ini, StringView section, StringView key, StringView value) {
    // A text of 1200 characters gives key_0 and key_1 with 500 each and key_2 with 200.
    for (size_t part = 0, at = 0; at < value.size(); ++part, at += kPartLength)
        ini.WriteValue(section, String(key) + u"_" + IntToStr(static_cast<int64_t>(part)),
                       value.substr(at, kPartLength));
}

String IniReadLongString(const TCustomIniStore& ini, StringView section, StringView key, int maxParts) {
    String result;
    for (int part = 0; part < maxParts; ++part) {
        const std::optional<String> v = ini.ReadValue(section, String(key) + u"_" + IntToStr(part));
        if (!v || v->empty()) break;
        result += *v;
    }
    return result;
}

// Only the first "%s" is replaced, and a pattern without one is returned unchanged: "Col%sWidth"
// with "A" gives "ColAWidth".
String IniKey(StringView pattern, StringView name) {
    const size_t at = pattern.find(u"%s");
    if (at == StringView::npos) return String(pattern);
    String key(pattern.substr(0, at));
    key += name;
    key += pattern.substr(at + 2);
    return key;
}

} // namespace brimlow
