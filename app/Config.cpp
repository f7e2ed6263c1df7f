/*
 * Holds the user's settings in memory and carries them between the fields and a settings store.
 * Two tables drive the item styles: one gives a style's store group and defaults, the other the
 * name, check, getter and setter of a stored integer, so loading and saving walk the same rows.
 * Loading fills in the defaults first, then reads the store with the present field values as
 * fallbacks; a number that fails its check leaves the default in place. Saving writes the fields
 * back and ends with a flush.
 */
#include "app/Config.h"

#include "platform/core/Exceptions.h"
#include "platform/gui/SettingsStore.h"

namespace brimlow {

// Null until a TConfig is assigned, so code that runs earlier, such as a static initialiser, must
// not dereference it.
std::unique_ptr<TConfig> Config;

namespace {

constexpr StringView kOptions = u"Options";
constexpr StringView kViewer = u"Viewer";

// An RGB value or a system colour of the fixed table.
bool IsValidColor(int32_t c) {
    // System colours are negative as int32_t, so the ranges are compared unsigned: -16777211
    // becomes 0xFF000005 and passes, while clNone (0x1FFFFFFF) lies between the two ranges and
    // fails.
    const auto u = static_cast<uint32_t>(c);
    return u <= 0x00FFFFFFu || (u >= 0xFF000000u && u <= 0xFF00001Eu);
}

// Entry i here and entry i of kStyleDefaults must describe the same field: reordering one table
// alone would store a style under another style's group.
constexpr TItemStyle TConfig::*kItemStyles[TConfig::kItemStyleCount] = {
    &TConfig::stTitle, &TConfig::stDescr, &TConfig::stStructHdr, &TConfig::stStruct,
    &TConfig::stCookHdr, &TConfig::stCook, &TConfig::stCommentHdr, &TConfig::stComment};

struct TStyleDefault {
    const char16_t* Group;
    int32_t Size;
    TColor Color;
    bool Bold;
    TRVAlignment Align;
    int32_t LeftIndent, RightIndent, SpaceBefore;
};

constexpr TColor kBrown = 0x3399; // red 153, green 51, blue 0
constexpr TColor kRed = 0x21A4;   // red 164, green 33, blue 0
constexpr TStyleDefault kStyleDefaults[TConfig::kItemStyleCount] = {
    {u"Viewer/StyleTitle", 20, kBrown, false, TRVAlignment::rvaCenter, 20, 20, 0},
    {u"Viewer/StyleDescr", 10, kRed, false, TRVAlignment::rvaCenter, 20, 20, 0},
    {u"Viewer/StyleStructHdr", 14, kBrown, false, TRVAlignment::rvaLeft, 10, 20, 10},
    {u"Viewer/StyleStruct", 10, clWindowText, true, TRVAlignment::rvaLeft, 20, 20, 0},
    {u"Viewer/StyleCookHdr", 14, kBrown, false, TRVAlignment::rvaLeft, 10, 20, 10},
    {u"Viewer/StyleCook", 10, clWindowText, false, TRVAlignment::rvaJustify, 20, 20, 0},
    {u"Viewer/StyleCommentHdr", 14, kBrown, false, TRVAlignment::rvaLeft, 10, 20, 10},
    {u"Viewer/StyleComment", 10, clWindowText, false, TRVAlignment::rvaJustify, 20, 20, 0},
};

// The eleven integer values of a style group, after FontName, in their stored order.
struct TStyleValue {
    const char16_t* Name;
    // Asked about a value read from the store; on false, Set is not called.
    bool (*Valid)(int32_t);
    int32_t (*Get)(const TItemStyle&);
    void (*Set)(TItemStyle&, int32_t);
};

bool ValidIndent(int32_t v) { return v >= -10000 && v <= 10000; }
bool ValidSpacing(int32_t v) { return v <= 10000; } // negative: the paragraph style makes it 0

// Load applies the rows and Save writes them in this order. A new row is picked up by both, but
// its default belongs in SetDefault, because Load falls back on what Get returns.
constexpr TStyleValue kStyleValues[] = {
    {u"Size", [](int32_t v) { return v >= 1 && v <= 1638; }, [](const TItemStyle& s) { return s.Font.Size(); },
     [](TItemStyle& s, int32_t v) { s.Font.SetSize(v); }},
    {u"Color", IsValidColor, [](const TItemStyle& s) { return s.Font.Color(); },
     [](TItemStyle& s, int32_t v) { s.Font.SetColor(v); }},
    {u"Style", [](int32_t v) { return v >= 0 && v <= 15; },
     [](const TItemStyle& s) { return static_cast<int32_t>(s.Font.Style().toBits()); },
     [](TItemStyle& s, int32_t v) { s.Font.SetStyle(TFontStyles::fromBits(static_cast<uint64_t>(v))); }},
    {u"CharSet", [](int32_t v) { return v >= 0 && v <= 255; },
     [](const TItemStyle& s) { return static_cast<int32_t>(s.Font.Charset()); },
     [](TItemStyle& s, int32_t v) { s.Font.SetCharset(static_cast<TFontCharset>(v)); }},
    {u"Align", [](int32_t v) { return v >= 0 && v <= 3; },
     [](const TItemStyle& s) { return static_cast<int32_t>(s.Para.Alignment()); },
     [](TItemStyle& s, int32_t v) { s.Para.SetAlignment(static_cast<TRVAlignment>(v)); }},
    {u"FirstIndent", ValidIndent, [](const TItemStyle& s) { return s.Para.FirstIndent(); },
     [](TItemStyle& s, int32_t v) { s.Para.SetFirstIndent(v); }},
    {u"LeftIndent", ValidIndent, [](const TItemStyle& s) { return s.Para.LeftIndent(); },
     [](TItemStyle& s, int32_t v) { s.Para.SetLeftIndent(v); }},
    {u"RightIndent", ValidIndent, [](const TItemStyle& s) { return s.Para.RightIndent(); },
     [](TItemStyle& s, int32_t v) { s.Para.SetRightIndent(v); }},
    {u"SpaceBefore", ValidSpacing, [](const TItemStyle& s) { return s.Para.SpaceBefore(); },
     [](TItemStyle& s, int32_t v) { s.Para.SetSpaceBefore(v); }},
    {u"SpaceAfter", ValidSpacing, [](const TItemStyle& s) { return s.Para.SpaceAfter(); },
     [](TItemStyle& s, int32_t v) { s.Para.SetSpaceAfter(v); }},
    {u"LineSpacing", [](int32_t v) { return v >= 1 && v <= 1000; },
     [](const TItemStyle& s) { return s.Para.LineSpacing(); },
     [](TItemStyle& s, int32_t v) { s.Para.SetLineSpacing(v); }},
};

// Sets the font name and every value listed in kStyleValues, so a second Load keeps no style value
// from the first.
void SetDefault(TItemStyle& s, const TStyleDefault& d) {
    s.Font.SetFontName(u"Verdana");
    s.Font.SetCharset(204);
    s.Font.SetSize(d.Size);
    s.Font.SetColor(d.Color);
    s.Font.SetStyle(d.Bold ? TFontStyles{TFontStyle::fsBold} : TFontStyles{});
    s.Para.SetAlignment(d.Align);
    s.Para.SetFirstIndent(0);
    s.Para.SetLeftIndent(d.LeftIndent);
    s.Para.SetRightIndent(d.RightIndent);
    s.Para.SetSpaceBefore(d.SpaceBefore);
    s.Para.SetSpaceAfter(0);
    s.Para.SetLineSpacing(100);
}

} // namespace

TConfig::TConfig(std::unique_ptr<TSettingsStore> store) : FIniFile(std::move(store)) {}

TConfig::TConfig() : TConfig(std::make_unique<TSettingsStore>()) {}

// Defined here because the header only declares TSettingsStore, and unique_ptr needs the complete
// type to delete it.
TConfig::~TConfig() = default;

TItemStyle& TConfig::ItemStyle(int index) {
    CheckListIndex(index, kItemStyleCount);
    return this->*kItemStyles[index];
}

void TConfig::CreateDefConfig() {
    BackGround = kDefaultBackGround;
    isLoadLast = true;
    isSingleInstance = true;
    isAnimation = true;
    for (int i = 0; i < kItemStyleCount; ++i) SetDefault(ItemStyle(i), kStyleDefaults[i]);
}

void TConfig::Load() {
    CreateDefConfig();
    TSettingsStore& ini = *FIniFile;
    // CreateDefConfig leaves RecentFiles alone, so the fallback here is the list already in
    // memory, empty on a new object.
    RecentFiles = ini.ReadString(kOptions, u"RecentFiles", RecentFiles);
    isLoadLast = ini.ReadBool(kOptions, u"LoadLast", isLoadLast);
    isSingleInstance = ini.ReadBool(kOptions, u"SingleInstance", isSingleInstance);
    isAnimation = ini.ReadBool(kOptions, u"Animation", isAnimation);
    // "No colour" is a valid background: the view then shows the window colour.
    const int32_t bg = ini.ReadInteger(kViewer, u"BgColor", BackGround);
    // A refused colour leaves BackGround at the default set by CreateDefConfig.
    if (IsValidColor(bg) || bg == clNone) BackGround = bg;
    for (int i = 0; i < kItemStyleCount; ++i) {
        TItemStyle& s = ItemStyle(i);
        const StringView group = kStyleDefaults[i].Group;
        const String name = ini.ReadString(group, u"FontName", s.Font.FontName());
        if (!name.empty() && name.size() <= 255) s.Font.SetFontName(name);
        for (const TStyleValue& v : kStyleValues) {
            // For stTitle a stored Size of 2000 is read, fails the limit of 1638, and the size
            // stays 20. With no stored Size the getter's 20 comes back, passes and is set again
            // unchanged.
            const int32_t value = ini.ReadInteger(group, v.Name, v.Get(s));
            if (v.Valid(value)) v.Set(s, value);
        }
    }
}

bool TConfig::Save() {
    TSettingsStore& ini = *FIniFile;
    ini.WriteString(kOptions, u"RecentFiles", RecentFiles);
    ini.WriteBool(kOptions, u"LoadLast", isLoadLast);
    ini.WriteBool(kOptions, u"SingleInstance", isSingleInstance);
    ini.WriteBool(kOptions, u"Animation", isAnimation);
    ini.WriteInteger(kViewer, u"BgColor", BackGround);
    for (int i = 0; i < kItemStyleCount; ++i) {
        const TItemStyle& s = ItemStyle(i);
        const StringView group = kStyleDefaults[i].Group;
        ini.WriteString(group, u"FontName", s.Font.FontName());
        for (const TStyleValue& v : kStyleValues) ini.WriteInteger(group, v.Name, v.Get(s));
    }
    // Comes after the last write, and its result alone is what the caller learns about the whole
    // save.
    return ini.Flush();
}

} // namespace brimlow
