// A top-level window's placement in the settings store, in one section:
//   ShowCmd        "1" normal, "3" maximised
//   NormPos        "left,top,right,bottom" of the window in its normal state (client area, pixels)
//   PixelsPerInch  the screen's logical resolution when it was saved
#pragma once

#include "platform/core/String.h"

class QWidget;

namespace brimlow {

class TSettingsStore;

void SaveWindowPlacement(TSettingsStore& store, StringView section, const QWidget& window);
// Restores a saved placement before the window is first shown. Missing or malformed values, sizes
// outside 100 to 16384 pixels and positions that reach no screen leave the window as it is.
void RestoreWindowPlacement(const TSettingsStore& store, StringView section, QWidget& window);

} // namespace brimlow
