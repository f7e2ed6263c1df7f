// The user's settings for the whole run: opening the last book at start, single instance, the view's
// background colour, the recently used book files, and eight item styles (a text style and a paragraph
// style each) for recipe titles, descriptions, part headers and part texts. One global instance,
// Config, is created and loaded at start, saved when the main window is destroyed and whenever the
// settings dialog is saved.
//
// Settings store layout (every value is text; integers decimal, Booleans "0"/"1"):
//   Options/RecentFiles     the recently used files, one per line, each ended by CR LF, newest first
//   Options/LoadLast        isLoadLast, default 1
//   Options/SingleInstance  isSingleInstance, default 1
//   Options/Animation       isAnimation (animated pictures play in the view and the editors), default 1
//   Viewer/BgColor          BackGround, default 13955322 ($00D4F0FA)
//   Viewer/Style<Name>/...  one group per item style, Name = Title, Descr, StructHdr, Struct, CookHdr,
//                           Cook, CommentHdr, Comment; twelve values each, in this order:
//                           FontName, Size, Color, Style (bold 1, italic 2, underline 4, strike-out 8),
//                           CharSet, Align (0 left, 1 right, 2 centre, 3 justify), FirstIndent,
//                           LeftIndent, RightIndent, SpaceBefore, SpaceAfter, LineSpacing (percent)
// Values read back are checked: a missing value, text that is not a decimal integer, or a value out of
// its range gives the default (ranges: colours RGB or a system colour, the background also clNone
// (536870911: the view shows the window colour); Size 1..1638; Style 0..15; CharSet 0..255; Align 0..3;
// indents -10000..10000; spacings up to 10000, negative ones become 0; LineSpacing 1..1000; FontName
// 1..255 characters).
#pragma once

#include <memory>

#include "platform/core/Color.h"
#include "platform/core/String.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVParaInfo.h"

namespace brimlow {

class TSettingsStore;

// A text style and a paragraph style, free-standing (no style sheet).
struct TItemStyle {
    TFontInfo Font;
    TParaInfo Para;
};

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
    // Writes every value in the order of Load; false when the settings file could not be written.
    bool Save();

    TSettingsStore& IniFile() { return *FIniFile; }

    static constexpr int kItemStyleCount = 8;
    // The item styles in field order (0 stTitle ... 7 stComment). Requires: 0 <= index < 8.
    TItemStyle& ItemStyle(int index);

    TColor BackGround = 0;
    bool isLoadLast = false;
    bool isSingleInstance = false;
    bool isAnimation = true;
    TItemStyle stTitle, stDescr, stStructHdr, stStruct, stCookHdr, stCook, stCommentHdr, stComment;
    String RecentFiles;

private:
    std::unique_ptr<TSettingsStore> FIniFile;
};

inline constexpr TColor kDefaultBackGround = 0x00D4F0FA;

// The one global configuration object.
extern std::unique_ptr<TConfig> Config;

} // namespace brimlow
