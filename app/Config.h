// The user's settings for the whole run: opening the last book at start, single instance, the view's
// background colour, the recently used book files. One global instance, Config, is created and loaded
// at start, saved when the main window is destroyed and whenever the settings dialog is saved.
//
// Settings store layout (every value is text; integers decimal, Booleans "0"/"1"):
//   Options/RecentFiles     the recently used files, one per line, each ended by CR LF, newest first
//   Options/LoadLast        isLoadLast, default 1
//   Options/SingleInstance  isSingleInstance, default 1
//   Viewer/BgColor          BackGround, default 13955322 ($00D4F0FA)
// A missing value, text that is not a decimal integer, or a value out of its range gives the default.
#pragma once

#include <memory>

#include "platform/core/Color.h"
#include "platform/core/String.h"

namespace brimlow {

class TSettingsStore;

class TConfig {
public:
    // Requires: store is not null.
    explicit TConfig(std::unique_ptr<TSettingsStore> store);
    // The user's settings file.
    TConfig();
    ~TConfig();
    TConfig(const TConfig&) = delete;
    TConfig& operator=(const TConfig&) = delete;

    // Every field except RecentFiles to its default.
    void CreateDefConfig();
    // CreateDefConfig, then the stored values.
    void Load();
    // Writes every value; false when the settings file could not be written.
    bool Save();

    TSettingsStore& IniFile() { return *FIniFile; }

    TColor BackGround = 0;
    bool isLoadLast = false;
    bool isSingleInstance = false;
    String RecentFiles;

private:
    std::unique_ptr<TSettingsStore> FIniFile;
};

inline constexpr TColor kDefaultBackGround = 0x00D4F0FA;

// The one global configuration object.
extern std::unique_ptr<TConfig> Config;

} // namespace brimlow
