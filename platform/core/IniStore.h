// A store of sections, keys and text values (an INI file or the user's settings), as the document
// model sees it: no Qt here. platform/gui implements it over its settings store and installs the
// openers; without them opening raises EFOpenError.
//
// Values are texts. A store that keeps a value as a list hands it back joined by ",". A write that
// cannot be done raises EWriteError (at the latest from UpdateFile).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/core/String.h"

namespace brimlow {

class TCustomIniStore {
public:
    virtual ~TCustomIniStore() = default;
    // The value, or nullopt when the key is missing.
    virtual std::optional<String> ReadValue(StringView section, StringView key) const = 0;
    virtual void WriteValue(StringView section, StringView key, StringView value) = 0;
    // Removes the section with all its keys.
    virtual void EraseSection(StringView section) = 0;
    // Writes pending changes; raises EWriteError when they cannot be written.
    virtual void UpdateFile() = 0;
};

// Opens the INI file fileName / the user's settings.
using TIniFileOpener = std::function<std::unique_ptr<TCustomIniStore>(StringView fileName)>;
using TUserSettingsOpener = std::function<std::unique_ptr<TCustomIniStore>()>;
void SetIniStoreOpeners(TIniFileOpener fileOpener, TUserSettingsOpener settingsOpener);
// Raise EFOpenError when no opener is installed.
std::unique_ptr<TCustomIniStore> OpenIniFile(StringView fileName);
std::unique_ptr<TCustomIniStore> OpenUserSettings();

// Decimal integer text: an optional "+" or "-" followed by 1 to 10 digits that fits 32 bits.
std::optional<int32_t> ParseDecimalInt32(StringView text);

// Typed access. Integers are decimal; a value that is no decimal 32-bit integer reads as def.
// Booleans are the words "Yes" and "No"; a value reads as True when it is "YES" in any case.
String IniReadString(const TCustomIniStore& ini, StringView section, StringView key, StringView def);
int32_t IniReadInteger(const TCustomIniStore& ini, StringView section, StringView key, int32_t def);
bool IniReadBool(const TCustomIniStore& ini, StringView section, StringView key, bool def);
void IniWriteInteger(TCustomIniStore& ini, StringView section, StringView key, int32_t value);
void IniWriteBool(TCustomIniStore& ini, StringView section, StringView key, bool value);
// Write value only when it differs from def.
void IniWriteIntegerIfChanged(TCustomIniStore& ini, StringView section, StringView key, int32_t value, int32_t def);
void IniWriteBoolIfChanged(TCustomIniStore& ini, StringView section, StringView key, bool value, bool def);
// A text goes to the keys key_0, key_1, ... of 500 characters each (the last holds the rest); an
// empty one writes nothing.
void IniWriteLongString(TCustomIniStore& ini, StringView section, StringView key, StringView value);
// The values of key_0, key_1, ... joined, up to the first missing or empty one; at most maxParts.
String IniReadLongString(const TCustomIniStore& ini, StringView section, StringView key, int maxParts = 65536);
// The key made from a pattern with one "%s" (the property name put in its place).
String IniKey(StringView pattern, StringView name);

} // namespace brimlow
