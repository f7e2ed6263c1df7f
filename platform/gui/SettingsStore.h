// The user's settings store: an INI file kept through QSettings under the user's configuration folder
// (organisation "Quarnel soft", application "Brimlow"). A section is a group path such as "Options" or
// "Viewer/StyleTitle". Every value is written as text: integers in decimal, Booleans as "0" or "1".
// Values read back are outside input: anything that is not plain text of the expected form is treated
// as missing and the caller's default applies.
//
// The store is also the document model's INI store (platform/core/IniStore.h): there a value that the
// file holds as a list (unquoted commas) reads as its parts joined by ",", and a failed write raises
// EWriteError. InstallIniStoreOpeners makes the model open INI files and the user's settings here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/IniStore.h"
#include "platform/core/String.h"

class QSettings;

namespace brimlow {

class TSettingsStore : public TCustomIniStore {
public:
    TSettingsStore();                             // the user's settings file
    explicit TSettingsStore(StringView iniFile);  // a given INI file (tests, portable use)
    ~TSettingsStore() override;
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    String FileName() const;

    // The stored text; nullopt when the value is missing or not stored as a single text (a list, a
    // typed value).
    std::optional<String> ReadText(StringView section, StringView name) const;
    String ReadString(StringView section, StringView name, StringView def) const;
    // Decimal integer text with an optional sign that fits 32 bits; anything else gives def.
    int32_t ReadInteger(StringView section, StringView name, int32_t def) const;
    // An integer as above; true when it is not 0.
    bool ReadBool(StringView section, StringView name, bool def) const;

    void WriteString(StringView section, StringView name, StringView value);
    void WriteInteger(StringView section, StringView name, int32_t value);
    void WriteBool(StringView section, StringView name, bool value);

    // Writes pending changes to the file; false when it could not be written.
    bool Flush();

    std::optional<String> ReadValue(StringView section, StringView key) const override;
    void WriteValue(StringView section, StringView key, StringView value) override { WriteString(section, key, value); }
    void EraseSection(StringView section) override;
    void UpdateFile() override;

private:
    std::unique_ptr<QSettings> FSettings;
};

// Lets the document model open INI files and the user's settings through TSettingsStore.
void InstallIniStoreOpeners();

} // namespace brimlow
