#include "app/Config.h"

#include "platform/gui/SettingsStore.h"

namespace brimlow {

std::unique_ptr<TConfig> Config;

namespace {

constexpr StringView kOptions = u"Options";
constexpr StringView kViewer = u"Viewer";

// An RGB value or a system colour of the fixed table.
bool IsValidColor(int32_t c) {
    const auto u = static_cast<uint32_t>(c);
    return u <= 0x00FFFFFFu || (u >= 0xFF000000u && u <= 0xFF00001Eu);
}

} // namespace

TConfig::TConfig(std::unique_ptr<TSettingsStore> store) : FIniFile(std::move(store)) {}

TConfig::TConfig() : TConfig(std::make_unique<TSettingsStore>()) {}

TConfig::~TConfig() = default;

void TConfig::CreateDefConfig() {
    BackGround = kDefaultBackGround;
    isLoadLast = true;
    isSingleInstance = true;
}

void TConfig::Load() {
    CreateDefConfig();
    TSettingsStore& ini = *FIniFile;
    RecentFiles = ini.ReadString(kOptions, u"RecentFiles", RecentFiles);
    isLoadLast = ini.ReadBool(kOptions, u"LoadLast", isLoadLast);
    isSingleInstance = ini.ReadBool(kOptions, u"SingleInstance", isSingleInstance);
    const int32_t bg = ini.ReadInteger(kViewer, u"BgColor", BackGround);
    if (IsValidColor(bg)) BackGround = bg;
}

bool TConfig::Save() {
    TSettingsStore& ini = *FIniFile;
    ini.WriteString(kOptions, u"RecentFiles", RecentFiles);
    ini.WriteBool(kOptions, u"LoadLast", isLoadLast);
    ini.WriteBool(kOptions, u"SingleInstance", isSingleInstance);
    ini.WriteInteger(kViewer, u"BgColor", BackGround);
    return ini.Flush();
}

} // namespace brimlow
