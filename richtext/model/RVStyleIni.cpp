// The style sheet in one section of an INI store: its own settings, then every paragraph, text and
// list style under keys made from a pattern with one "%s" (text style 3's size is FontSize3, paragraph
// style 0's border width ParaBorderWidth0, its tab stop 1's position ParaTab0TabPos1). Most values are
// written only when they differ from their default; saving erases the section first, so a value at its
// default reads back as the default.
//
// The store is outside input: counts are clamped (styles 0..32,767, list levels and tab stops 0..255),
// an ordinal that names no value keeps the default, and a value that is not a number reads as the
// default.
#include "richtext/model/RVStyle.h"

#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniStore.h"
#include "platform/core/Stream.h"
#include "platform/graphics/GraphicRegistry.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVListInfo.h"

namespace brimlow {

namespace {

// Bounds the load loops. A missing key just yields defaults, so a stored FontsCount of 2000000000
// would otherwise add that many default styles. With the bound it adds 32767.
constexpr int32_t kMaxStyles = 32767;
// Serves as the limit for both TabCount and LevelsCount when they are read.
constexpr int32_t kMaxSmallCount = 255;

// Binds a store to one section so that the save and load functions pass only a key pattern and a
// name. It holds a reference and a view and owns neither, so the store and the section text must
// outlive it. Writers are non-const and readers const, which is why the load functions take a
// const Ini.
struct Ini {
    TCustomIniStore& Store;
    StringView Section;

    // The key comes from putting name where the pattern has "%s": "Font%s3" and "Size" give
    // "FontSize3". A value equal to def leaves no key, so def has to be the same value that the
    // matching read passes; changing one side alone alters what existing stores mean.
    void Int(StringView pattern, StringView name, int32_t value, int32_t def) {
        IniWriteIntegerIfChanged(Store, Section, IniKey(pattern, name), value, def);
    }
    void Bool(StringView pattern, StringView name, bool value, bool def) {
        IniWriteBoolIfChanged(Store, Section, IniKey(pattern, name), value, def);
    }
    // Unlike Int and Bool this compares with no default and writes whatever it gets. A caller for
    // whom a missing key has a meaning must test before calling, as is done for Leader, Font and
    // FormatStringW.
    void Text(StringView pattern, StringView name, StringView value) {
        Store.WriteValue(Section, IniKey(pattern, name), value);
    }
    // Meant for values that can grow large, such as picture data. Read such a key back with
    // ReadLongText, not ReadText.
    void LongText(StringView pattern, StringView name, StringView value) {
        IniWriteLongString(Store, Section, IniKey(pattern, name), value);
    }
    int32_t ReadInt(StringView pattern, StringView name, int32_t def) const {
        return IniReadInteger(Store, Section, IniKey(pattern, name), def);
    }
    // An integer within lo..hi; outside it the default.
    int32_t ReadRange(StringView pattern, StringView name, int32_t def, int32_t lo, int32_t hi) const {
        // An outside value is replaced, not clamped: a charset of 300 with range 0..255 and
        // default 1 gives 1, not 255. The default itself is not checked against the range when it
        // is returned.
        const int32_t v = ReadInt(pattern, name, def);
        return v < lo || v > hi ? def : v;
    }
    // Clamps where ReadRange falls back: with max 32767, a stored -5 gives 0 and 70000 gives
    // 32767. The default applies when there is no usable number, and passes through the same
    // clamp.
    int32_t ReadCount(StringView pattern, StringView name, int32_t def, int32_t max) const {
        const int32_t v = ReadInt(pattern, name, def);
        return v < 0 ? 0 : v > max ? max : v;
    }
    // An ordinal of E up to last; one that names no value gives the default.
    template <typename E>
    E ReadEnum(StringView pattern, StringView name, E def, E last) const {
        // The range test runs on the integer before the cast, so a stored ordinal such as 99 or -1
        // becomes def instead of an E without a name. This assumes that E's ordinals run from 0 to
        // last without gaps.
        return static_cast<E>(ReadRange(pattern, name, static_cast<int32_t>(def), 0, static_cast<int32_t>(last)));
    }
    // Takes the upper bound from the last value registered for E (see BRIMLOW_ENUM_LAST), so E
    // needs that registration. The E{} argument serves just to pick the overload. Enums read with
    // an explicit bound use the form above.
    template <typename E>
    E ReadEnum(StringView pattern, StringView name, E def) const {
        return ReadEnum(pattern, name, def, BrimlowEnumLast(E{}));
    }
    bool ReadBool(StringView pattern, StringView name, bool def) const {
        return IniReadBool(Store, Section, IniKey(pattern, name), def);
    }
    String ReadText(StringView pattern, StringView name, StringView def) const {
        return IniReadString(Store, Section, IniKey(pattern, name), def);
    }
    // Tells a missing key from one whose value is empty or equals a default, which the other
    // readers cannot do.
    bool Has(StringView pattern, StringView name) const {
        return Store.ReadValue(Section, IniKey(pattern, name)).has_value();
    }
    String ReadLongText(StringView pattern, StringView name) const {
        return IniReadLongString(Store, Section, IniKey(pattern, name));
    }
};

// A pattern followed by a decimal index ("Font%s" and 3 give "Font%s3").
String Indexed(StringView pattern, int index) { return String(pattern) + IntToStr(index); }

// Turning a flag off excludes it, so the result for e does not depend on what the set held before.
// The load functions start from a fresh set and assign the whole set afterwards.
template <typename Set, typename E>
void SetFlag(Set& set, E e, bool on) {
    if (on) set.Include(e);
    else set.Exclude(e);
}

// --- the style base ---

void SaveInfo(const TCustomRVInfo& s, Ini& ini, StringView fs) {
    ini.Text(fs, u"StyleName", s.StyleName());
    ini.Int(fs, u"BaseStyleNo", s.BaseStyleNo(), -1);
    // Stored as the number 1 or 0 rather than through Bool; LoadInfo takes any number but 0 as
    // true.
    ini.Int(fs, u"Standard", s.Standard() ? 1 : 0, 1);
}

// defName is the name given to a style that has none stored, and differs by kind: "Font Style",
// "Paragraph Style" or "List Style".
void LoadInfo(TCustomRVInfo& s, const Ini& ini, StringView fs, StringView defName) {
    s.SetStyleName(ini.ReadText(fs, u"StyleName", defName));
    s.SetBaseStyleNo(ini.ReadInt(fs, u"BaseStyleNo", -1));
    s.SetStandard(ini.ReadInt(fs, u"Standard", 1) != 0);
}

// --- text styles ---

constexpr uint32_t kStoredProtection = 0x3FF; // rvprStyleProtect .. rvprSticking2

// The default beside each value here is repeated in LoadFontInfo, and the two lists must be
// changed together. With a size default of 10 here and 12 there, a 10-point style would be saved
// without a key and come back as 12.
void SaveFontInfo(const TFontInfo& s, Ini& ini, StringView fs) {
    using FS = TFontStyle;
    SaveInfo(s, ini, fs);
    ini.Text(fs, u"Name", s.FontName());
    // Written for each style, even when it is not a jump, because LoadFontInfo gives a missing key
    // a meaning of its own: the style then takes the caller's default.
    ini.Text(fs, u"Jump", s.Jump() ? u"Yes" : u"No");
    ini.Int(fs, u"Size", s.Size(), 10);
    ini.Int(fs, u"Color", s.Color(), clWindowText);
    ini.Int(fs, u"BackColor", s.BackColor(), clNone);
    ini.Int(fs, u"HoverBackColor", s.HoverBackColor(), clNone);
    ini.Int(fs, u"HoverColor", s.HoverColor(), clNone);
    ini.Bool(fs, u"HoverUnderline", s.HoverEffects().Contains(TRVHoverEffect::rvheUnderline), false);
    ini.Int(fs, u"JumpCursor", s.JumpCursor(), crJump);
    ini.Int(fs, u"Charset", s.Charset(), 1);
    ini.Int(fs, u"CharScale", s.CharScale(), 100);
    ini.Int(fs, u"CharSpacing", s.CharSpacing(), 0);
    // Enum values are stored as ordinals, so reordering an enum changes the meaning of stores
    // already written. The default ordinal 0 must stay that of the enumerator which the load
    // function names as its default.
    ini.Int(fs, u"BiDiMode", static_cast<int32_t>(s.BiDiMode()), 0);
    ini.Bool(fs, u"Bold", s.Style().Contains(FS::fsBold), false);
    ini.Bool(fs, u"Underline", s.Style().Contains(FS::fsUnderline), false);
    ini.Bool(fs, u"StrikeOut", s.Style().Contains(FS::fsStrikeOut), false);
    ini.Bool(fs, u"Italic", s.Style().Contains(FS::fsItalic), false);
    ini.Bool(fs, u"Overline", s.StyleEx().Contains(TRVFontStyle::rvfsOverline), false);
    ini.Bool(fs, u"Caps", s.StyleEx().Contains(TRVFontStyle::rvfsAllCaps), false);
    // The mask keeps the ten low bits, 0x3FF, so options above them are not stored: bits 0x405 are
    // written as 5. The load applies the same mask.
    ini.Int(fs, u"Protection", static_cast<int32_t>(s.Protection().toBits() & kStoredProtection), 0);
    ini.Bool(fs, u"Hidden", s.Options().Contains(TRVTextOption::rvteoHidden), false);
    ini.Bool(fs, u"RTFCode", s.Options().Contains(TRVTextOption::rvteoRTFCode), false);
    ini.Bool(fs, u"HTMLCode", s.Options().Contains(TRVTextOption::rvteoHTMLCode), false);
    ini.Int(fs, u"VShift", s.VShift(), 0);
    ini.Int(fs, u"Script", static_cast<int32_t>(s.SubSuperScriptType()), 0);
    ini.Int(fs, u"UnderlineType", static_cast<int32_t>(s.UnderlineType()), 0);
    ini.Int(fs, u"UnderlineColor", s.UnderlineColor(), clNone);
    ini.Int(fs, u"HoverUnderlineColor", s.HoverUnderlineColor(), clNone);
    ini.Int(fs, u"NextStyleNo", s.NextStyleNo(), -1);
    ini.Bool(fs, u"Unicode", s.Unicode(), false);
}

// jumpByDefault and defJumpCursor come into play when the store has no Jump key for this style.
// Every property set here gets a value, stored or default, so nothing set here depends on what s
// held before.
void LoadFontInfo(TFontInfo& s, const Ini& ini, StringView fs, bool jumpByDefault, TCursor defJumpCursor) {
    using FS = TFontStyle;
    LoadInfo(s, ini, fs, u"Font Style");
    s.SetFontName(ini.ReadText(fs, u"Name", u"Arial"));
    // "?" stands for "no such key", which a plain boolean read could not tell from a stored "No".
    const String jump = ini.ReadText(fs, u"Jump", u"?");
    if (jump == u"?") {
        // JumpCursor is not read on this path: the cursor is the style sheet's own, passed in by
        // LoadFromINI.
        s.SetJump(jumpByDefault);
        s.SetJumpCursor(defJumpCursor);
    } else {
        // The key is read a second time as a boolean, so IniReadBool has to understand the "Yes"
        // and "No" that SaveFontInfo writes.
        s.SetJump(ini.ReadBool(fs, u"Jump", false));
        // The fallback is crJump, not defJumpCursor, since SaveFontInfo leaves the key out exactly
        // when the cursor is crJump. The range test precedes the narrowing cast: 40000 gives
        // crJump rather than a wrapped number.
        s.SetJumpCursor(static_cast<TCursor>(ini.ReadRange(fs, u"JumpCursor", crJump, INT16_MIN, INT16_MAX)));
    }
    s.SetSize(ini.ReadInt(fs, u"Size", 10));
    s.SetColor(ini.ReadInt(fs, u"Color", clWindowText));
    s.SetBackColor(ini.ReadInt(fs, u"BackColor", clNone));
    s.SetHoverBackColor(ini.ReadInt(fs, u"HoverBackColor", clNone));
    s.SetHoverColor(ini.ReadInt(fs, u"HoverColor", clNone));
    // Underline is the one hover effect that is stored. Because the set starts fresh, loading
    // replaces all the effects of the style with this one flag or with none.
    TRVHoverEffects hover;
    SetFlag(hover, TRVHoverEffect::rvheUnderline, ini.ReadBool(fs, u"HoverUnderline", false));
    s.SetHoverEffects(hover);
    s.SetCharset(static_cast<TFontCharset>(ini.ReadRange(fs, u"Charset", 1, 0, 255)));
    s.SetCharScale(ini.ReadInt(fs, u"CharScale", 100));
    s.SetCharSpacing(ini.ReadInt(fs, u"CharSpacing", 0));
    s.SetBiDiMode(ini.ReadEnum(fs, u"BiDiMode", TRVBiDiMode::rvbdUnspecified));
    TFontStyles style;
    SetFlag(style, FS::fsBold, ini.ReadBool(fs, u"Bold", false));
    SetFlag(style, FS::fsUnderline, ini.ReadBool(fs, u"Underline", false));
    SetFlag(style, FS::fsStrikeOut, ini.ReadBool(fs, u"StrikeOut", false));
    SetFlag(style, FS::fsItalic, ini.ReadBool(fs, u"Italic", false));
    s.SetStyle(style);
    TRVFontStyles styleEx;
    SetFlag(styleEx, TRVFontStyle::rvfsOverline, ini.ReadBool(fs, u"Overline", false));
    SetFlag(styleEx, TRVFontStyle::rvfsAllCaps, ini.ReadBool(fs, u"Caps", false));
    s.SetStyleEx(styleEx);
    // The integer goes through uint32_t before the mask, so a negative number is handled as a bit
    // pattern: -1 becomes 0x3FF, all ten stored options. Bits above the mask are dropped before
    // they reach the set.
    TRVProtectOptions protection =
        TRVProtectOptions::fromBits(static_cast<uint32_t>(ini.ReadInt(fs, u"Protection", 0)) & kStoredProtection);
    // SingleSymbols is an extra key that SaveFontInfo does not write. When true it adds two
    // options to those from Protection and removes none, so it has to come after that read and
    // before SetProtection. Saving again records the result under Protection.
    if (ini.ReadBool(fs, u"SingleSymbols", false)) {
        protection.Include(TRVProtectOption::rvprStyleProtect);
        protection.Include(TRVProtectOption::rvprDoNotAutoSwitch);
    }
    s.SetProtection(protection);
    TRVTextOptions options;
    SetFlag(options, TRVTextOption::rvteoHidden, ini.ReadBool(fs, u"Hidden", false));
    SetFlag(options, TRVTextOption::rvteoRTFCode, ini.ReadBool(fs, u"RTFCode", false));
    SetFlag(options, TRVTextOption::rvteoHTMLCode, ini.ReadBool(fs, u"HTMLCode", false));
    s.SetOptions(options);
    s.SetVShift(ini.ReadInt(fs, u"VShift", 0));
    s.SetSubSuperScriptType(ini.ReadEnum(fs, u"Script", TRVSubSuperScriptType::rvsssNormal));
    s.SetUnderlineType(ini.ReadEnum(fs, u"UnderlineType", TRVUnderlineType::rvutNormal));
    s.SetUnderlineColor(ini.ReadInt(fs, u"UnderlineColor", clNone));
    s.SetHoverUnderlineColor(ini.ReadInt(fs, u"HoverUnderlineColor", clNone));
    s.SetNextStyleNo(ini.ReadInt(fs, u"NextStyleNo", -1));
    s.SetUnicode(ini.ReadBool(fs, u"Unicode", false));
}

// --- paragraph styles ---

void SaveRect(const TRVRect& r, Ini& ini, StringView p) {
    ini.Int(p, u"Left", r.Left(), 0);
    ini.Int(p, u"Right", r.Right(), 0);
    ini.Int(p, u"Top", r.Top(), 0);
    ini.Int(p, u"Bottom", r.Bottom(), 0);
}

// Assigns all four sides in place, so a side without a key becomes 0 instead of keeping its
// earlier value.
void LoadRect(TRVRect& r, const Ini& ini, StringView p) {
    r.SetLeft(ini.ReadInt(p, u"Left", 0));
    r.SetRight(ini.ReadInt(p, u"Right", 0));
    r.SetTop(ini.ReadInt(p, u"Top", 0));
    r.SetBottom(ini.ReadInt(p, u"Bottom", 0));
}

// The default is true, so a key appears just for a side that is switched off. A border with its
// top side off gives a single key ending in "VisibleTop" and the style's index.
void SaveBooleanRect(const TRVBooleanRect& r, Ini& ini, StringView p) {
    ini.Bool(p, u"Left", r.Left(), true);
    ini.Bool(p, u"Right", r.Right(), true);
    ini.Bool(p, u"Top", r.Top(), true);
    ini.Bool(p, u"Bottom", r.Bottom(), true);
}

// Must keep the same default of true as SaveBooleanRect. With false here, a border with all sides
// visible, which is saved without keys, would come back with none.
void LoadBooleanRect(TRVBooleanRect& r, const Ini& ini, StringView p) {
    r.SetLeft(ini.ReadBool(p, u"Left", true));
    r.SetRight(ini.ReadBool(p, u"Right", true));
    r.SetTop(ini.ReadBool(p, u"Top", true));
    r.SetBottom(ini.ReadBool(p, u"Bottom", true));
}

// Pairs a key with a paragraph option. The save and the load both walk the table below, so one new
// row is enough to store a further option, and a key cannot come to mean different options on the
// two sides.
struct ParaOptionKey {
    const char16_t* Key;
    TRVParaOption Option;
};
constexpr ParaOptionKey kParaOptionKeys[] = {
    {u"NoWrap", TRVParaOption::rvpaoNoWrap},
    {u"ReadOnly", TRVParaOption::rvpaoReadOnly},
    {u"StyleProtect", TRVParaOption::rvpaoStyleProtect},
    {u"DoNotWantReturns", TRVParaOption::rvpaoDoNotWantReturns},
    {u"KeepLinesTogether", TRVParaOption::rvpaoKeepLinesTogether},
    {u"KeepWithNext", TRVParaOption::rvpaoKeepWithNext},
};

// The pattern of tab stop j: the tab pattern without "%s", then "Tab%s", then j.
String TabStopPattern(StringView tabPattern, int j) { return IniKey(tabPattern, u"") + u"Tab%s" + IntToStr(j); }

void SaveParaInfo(const TParaInfo& s, Ini& ini, StringView fs) {
    SaveInfo(s, ini, fs);
    ini.Int(fs, u"SpaceBefore", s.SpaceBefore(), 0);
    ini.Int(fs, u"SpaceAfter", s.SpaceAfter(), 0);
    ini.Int(fs, u"LeftIndent", s.LeftIndent(), 0);
    ini.Int(fs, u"RightIndent", s.RightIndent(), 0);
    ini.Int(fs, u"FirstIndent", s.FirstIndent(), 0);
    ini.Int(fs, u"LineSpacing", s.LineSpacing(), 100);
    ini.Int(fs, u"LSType", static_cast<int32_t>(s.LineSpacingType()), 0);
    ini.Int(fs, u"Alignment", static_cast<int32_t>(s.Alignment()), 0);
    ini.Int(fs, u"BiDiMode", static_cast<int32_t>(s.BiDiMode()), 0);
    ini.Int(fs, u"OutlineLevel", s.OutlineLevel(), 0);
    // An option without a row in the table is not stored, and is off after loading, because
    // LoadParaInfo replaces the whole set.
    for (const ParaOptionKey& k : kParaOptionKeys) ini.Bool(fs, k.Key, s.Options().Contains(k.Option), false);
    // The name put into the pattern carries a "%s" of its own, so the result is a pattern again.
    // "Para%s0" gives "ParaBorder%s0", then "ParaBorderOffsets%s0", and with "Left" the key
    // "ParaBorderOffsetsLeft0". The index stays at the end throughout.
    const String border = IniKey(fs, u"Border%s");
    ini.Int(border, u"Width", s.Border().Width(), 1);
    ini.Int(border, u"Style", static_cast<int32_t>(s.Border().Style()), 0);
    ini.Int(border, u"Color", s.Border().Color(), clWindowText);
    ini.Int(border, u"InternalWidth", s.Border().InternalWidth(), 1);
    SaveRect(s.Border().BorderOffsets(), ini, IniKey(border, u"Offsets%s"));
    SaveBooleanRect(s.Border().VisibleBorders(), ini, IniKey(border, u"Visible%s"));
    const String background = IniKey(fs, u"Background%s");
    ini.Int(background, u"Color", s.Background().Color(), clNone);
    SaveRect(s.Background().BorderOffsets(), ini, IniKey(background, u"Offsets%s"));
    const String tabs = IniKey(fs, u"Tab%s");
    // The tab pattern already ends its prefix in "Tab", so for paragraph style 0 this key is
    // "ParaTabTabCount0".
    ini.Int(tabs, u"TabCount", s.Tabs().Count(), 0);
    for (int j = 0; j < s.Tabs().Count(); ++j) {
        const TRVTabInfo& tab = s.Tabs().Items(j);
        // For paragraph style 0 and tab stop 1, "ParaTab%s0" is first closed to "ParaTab0" and
        // then extended to "ParaTab0Tab%s1". Both indexes stay in the key, so tab stops of
        // different paragraphs do not collide.
        const String p = TabStopPattern(tabs, j);
        ini.Int(p, u"Pos", tab.Position(), 0);
        ini.Int(p, u"Align", static_cast<int32_t>(tab.Align()), 0);
        // An empty leader is left out, and the load then falls back to its empty default.
        if (!tab.Leader().empty()) ini.Text(p, u"Leader", tab.Leader());
    }
    ini.Int(fs, u"NextParaNo", s.NextParaNo(), -1);
    ini.Int(fs, u"DefStyleNo", s.DefStyleNo(), -1);
}

// Mirrors SaveParaInfo key for key and default for default. The border, background and tab objects
// are filled in place through their accessors, while the options are collected in a local set and
// assigned at once.
void LoadParaInfo(TParaInfo& s, const Ini& ini, StringView fs) {
    LoadInfo(s, ini, fs, u"Paragraph Style");
    s.SetSpaceBefore(ini.ReadInt(fs, u"SpaceBefore", 0));
    s.SetSpaceAfter(ini.ReadInt(fs, u"SpaceAfter", 0));
    s.SetLeftIndent(ini.ReadInt(fs, u"LeftIndent", 0));
    s.SetRightIndent(ini.ReadInt(fs, u"RightIndent", 0));
    s.SetFirstIndent(ini.ReadInt(fs, u"FirstIndent", 0));
    s.SetLineSpacing(ini.ReadInt(fs, u"LineSpacing", 100));
    s.SetLineSpacingType(ini.ReadEnum(fs, u"LSType", TRVLineSpacingType::rvlsPercent));
    s.SetAlignment(ini.ReadEnum(fs, u"Alignment", TRVAlignment::rvaLeft));
    s.SetBiDiMode(ini.ReadEnum(fs, u"BiDiMode", TRVBiDiMode::rvbdUnspecified));
    s.SetOutlineLevel(ini.ReadInt(fs, u"OutlineLevel", 0));
    TRVParaOptions options;
    for (const ParaOptionKey& k : kParaOptionKeys) SetFlag(options, k.Option, ini.ReadBool(fs, k.Key, false));
    s.SetOptions(options);
    const String border = IniKey(fs, u"Border%s");
    s.Border().SetWidth(ini.ReadInt(border, u"Width", 1));
    s.Border().SetStyle(ini.ReadEnum(border, u"Style", TRVBorderStyle::rvbNone));
    s.Border().SetColor(ini.ReadInt(border, u"Color", clWindowText));
    s.Border().SetInternalWidth(ini.ReadInt(border, u"InternalWidth", 1));
    LoadRect(s.Border().BorderOffsets(), ini, IniKey(border, u"Offsets%s"));
    LoadBooleanRect(s.Border().VisibleBorders(), ini, IniKey(border, u"Visible%s"));
    const String background = IniKey(fs, u"Background%s");
    s.Background().SetColor(ini.ReadInt(background, u"Color", clNone));
    LoadRect(s.Background().BorderOffsets(), ini, IniKey(background, u"Offsets%s"));
    const String tabs = IniKey(fs, u"Tab%s");
    const int count = ini.ReadCount(tabs, u"TabCount", 0, kMaxSmallCount);
    // Add below appends, so the old tab stops go first; otherwise loading into a style that has
    // some would keep them ahead of the stored ones.
    s.Tabs().Clear();
    // The count decides how many tab stops there are, not the keys found. With TabCount 3 and keys
    // for two stops, the third is added at position 0 with the default alignment and no leader.
    for (int j = 0; j < count; ++j) {
        const String p = TabStopPattern(tabs, j);
        TRVTabInfo& tab = s.Tabs().Add();
        tab.SetPosition(ini.ReadInt(p, u"Pos", 0));
        tab.SetAlign(ini.ReadEnum(p, u"Align", TRVTabAlign::rvtaLeft));
        tab.SetLeader(ini.ReadText(p, u"Leader", u""));
    }
    s.SetNextParaNo(ini.ReadInt(fs, u"NextParaNo", -1));
    s.SetDefStyleNo(ini.ReadInt(fs, u"DefStyleNo", -1));
}

// --- list styles ---

// A font as one text: "name,height,style letters,pitch,colour,charset".
String MarkerFontToString(const TRVMarkerFont& f) {
    // A bold, underlined font of height -13 named Arial gives a text that begins "Arial,-13,BU,".
    // With no style set the field stays empty but its commas remain, which keeps the later fields
    // in their places.
    String letters;
    if (f.Style().Contains(TFontStyle::fsBold)) letters += u'B';
    if (f.Style().Contains(TFontStyle::fsItalic)) letters += u'I';
    if (f.Style().Contains(TFontStyle::fsUnderline)) letters += u'U';
    if (f.Style().Contains(TFontStyle::fsStrikeOut)) letters += u'S';
    // The name goes in as it is, commas included. That is why it stands first: the five fields
    // after it can be counted from the end.
    return f.Name() + u"," + IntToStr(f.Height()) + u"," + letters + u"," + IntToStr(static_cast<int>(f.Pitch())) +
           u"," + ColorToString(f.Color()) + u"," + IntToStr(f.Charset());
}

// Reads the fields of a font text in order; a missing or malformed field leaves its property
// unchanged. A name that holds commas comes back whole: fields beyond six belong to the name.
void MarkerFontFromString(TRVMarkerFont& f, StringView text) {
    std::vector<String> fields;
    // One field is added before the end test, so even an empty text yields one empty field and
    // fields[0] below exists. A trailing comma yields an empty last field.
    for (size_t at = 0;;) {
        const size_t comma = text.find(u',', at);
        fields.emplace_back(text.substr(at, comma == StringView::npos ? StringView::npos : comma - at));
        if (comma == StringView::npos) break;
        at = comma + 1;
    }
    // Joins the first two fields, putting back their comma, until six are left.
    // "My,Font,-13,B,0,0,1" splits into seven, and one pass makes the name "My,Font" and the
    // height field "-13".
    while (fields.size() > 6) {
        fields[0] += u"," + fields[1];
        fields.erase(fields.begin() + 1);
    }
    f.SetName(fields[0]);
    if (fields.size() > 1)
        if (const auto h = ParseDecimalInt32(fields[1])) f.SetHeight(*h);
    // A field that is present but empty sets an empty style, so bold and the rest are cleared.
    // Only when the field is missing does the font keep its style.
    if (fields.size() > 2) {
        TFontStyles style;
        // Setting bit 0x20 folds ASCII capitals to small letters, 'B' (0x42) to 'b' (0x62), so
        // both cases are accepted. Unknown letters are skipped.
        for (char16_t c : fields[2]) switch (c | 0x20) {
            case u'b': style.Include(TFontStyle::fsBold); break;
            case u'i': style.Include(TFontStyle::fsItalic); break;
            case u'u': style.Include(TFontStyle::fsUnderline); break;
            case u's': style.Include(TFontStyle::fsStrikeOut); break;
            default: break;
            }
        f.SetStyle(style);
    }
    // The ordinal is checked against fpFixed before the cast, so a number that names no pitch
    // leaves the pitch as it was.
    if (fields.size() > 3)
        if (const auto p = ParseDecimalInt32(fields[3]); p && *p >= 0 && *p <= static_cast<int>(TFontPitch::fpFixed))
            f.SetPitch(static_cast<TFontPitch>(*p));
    if (fields.size() > 4) {
        // Text that is no colour raises EConvertError. Catching it here keeps the current colour
        // and lets the charset after it still be read.
        try {
            f.SetColor(StringToColor(fields[4]));
        } catch (const EConvertError&) {
        }
    }
    if (fields.size() > 5)
        if (const auto c = ParseDecimalInt32(fields[5]); c && *c >= 0 && *c <= 255)
            f.SetCharset(static_cast<TFontCharset>(*c));
}

AnsiString ToUtf16LE(StringView text) {
    AnsiString bytes;
    // Splits each code unit by arithmetic, low byte first, so the stored form does not depend on
    // the machine's byte order: U+2022 becomes 22 20. A character outside the basic plane is
    // simply two units in a row.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// UTF-16LE bytes as hex, two digits per byte; a length that is not a multiple of four gives an empty
// text, and decoding stops at the first byte that is not hex.
String FromUtf16LEHex(std::string_view hex) {
    // One UTF-16 unit is two bytes and so four hex digits. An empty text passes this test and
    // decodes to an empty string.
    if (hex.size() % 4 != 0) return {};
    const AnsiString bytes = HexTextToString(hex);
    String text;
    // Trace: "2220" gives the bytes 0x22 and 0x20, and 0x22 | 0x20 << 8 is 0x2022. The casts to
    // uint8_t stop a byte such as 0xE9 from being sign-extended and setting the high bits. The
    // test on i + 1 drops a single byte left over when decoding stopped early.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    return text;
}

// The pattern passed in already holds the list's index, and its "%s" takes the level's own key
// names. The defaults must match those in LoadListLevel; note that FirstIndent's is 10, not 0.
void SaveListLevel(const TRVListLevel& l, Ini& ini, StringView fs) {
    ini.Int(fs, u"ListType", static_cast<int32_t>(l.ListType()), 0);
    ini.Int(fs, u"ImageIndex", l.ImageIndex(), 0);
    ini.Text(fs, u"FormatString", l.FormatString());
    ini.Int(fs, u"LeftIndent", l.LeftIndent(), 0);
    ini.Int(fs, u"FirstIndent", l.FirstIndent(), 10);
    ini.Int(fs, u"MarkerIndent", l.MarkerIndent(), 0);
    ini.Int(fs, u"MarkerAlignment", static_cast<int32_t>(l.MarkerAlignment()), 0);
    if (l.HasPicture()) {
        // The dereference relies on HasPicture being true just when the picture holds a graphic.
        const TGraphic& g = *l.Picture().Graphic();
        // The class name is stored beside the bytes because the load has to create an object of
        // the right class before it can read them.
        ini.Text(fs, u"GraphicClass", Utf8ToUtf16(g.ClassName()));
        TMemoryStream bytes;
        g.SaveToStream(bytes);
        ini.LongText(fs, u"Picture", Utf8ToUtf16(StreamToHexText(bytes)));
    }
    // A level without a font object gets no key, which is how LoadListLevel tells "no own font"
    // from a font with ordinary settings.
    if (l.HasFontObject()) ini.Text(fs, u"Font", MarkerFontToString(l.Font()));
    // Both options count as on by default, so a level with the two set writes neither key. Any
    // other level option is lost on loading, which assigns a set built from these two.
    ini.Bool(fs, u"Continuous", l.Options().Contains(TRVListLevelOption::rvloContinuous), true);
    ini.Bool(fs, u"LevelReset", l.Options().Contains(TRVListLevelOption::rvloLevelReset), true);
    // Stored as hex of its UTF-16LE bytes, so the INI value itself holds plain hex digits whatever
    // characters the format has.
    if (!l.FormatStringW().empty()) ini.Text(fs, u"FormatStringW", Utf8ToUtf16(StringToHexText(ToUtf16LE(l.FormatStringW()))));
}

// The level's picture from its class name and hex text: only registered classes are created, and a
// picture that does not load is dropped.
void LoadLevelPicture(TRVListLevel& l, const Ini& ini, StringView fs) {
    const String className = ini.ReadText(fs, u"GraphicClass", u"");
    // Cleared before anything can fail, so each early return below leaves the level without a
    // picture rather than with its previous one.
    l.SetPicture(nullptr);
    if (className.empty()) return;
    // Returns null for a class that is not registered; the picture is then given up without
    // reading its data.
    std::unique_ptr<TGraphic> graphic = CreateGraphicByClassName(Utf16ToUtf8(className));
    if (!graphic) return;
    const AnsiString bytes = HexTextToString(Utf16ToUtf8(ini.ReadLongText(fs, u"Picture")));
    // The bytes may be cut short or belong to another format. A failure to load costs this one
    // picture, and the rest of the style sheet goes on loading.
    try {
        graphic->LoadFromBytes(bytes);
    } catch (const Exception&) {
        return;
    }
    if (graphic->Empty()) return;
    TRVPicture picture;
    // Ownership passes to the local picture here, so graphic must not be used after this line.
    picture.SetGraphic(std::move(graphic));
    l.SetPicture(&picture);
}

void LoadListLevel(TRVListLevel& l, const Ini& ini, StringView fs) {
    // The bound is given explicitly, so a type added after rvlstUnicodeBullet would read as a
    // bullet until this line is changed too.
    l.SetListType(ini.ReadEnum(fs, u"ListType", TRVListType::rvlstBullet, TRVListType::rvlstUnicodeBullet));
    l.SetImageIndex(ini.ReadInt(fs, u"ImageIndex", 0));
    l.SetFormatString(ini.ReadText(fs, u"FormatString", u""));
    l.SetLeftIndent(ini.ReadInt(fs, u"LeftIndent", 0));
    l.SetFirstIndent(ini.ReadInt(fs, u"FirstIndent", 10));
    l.SetMarkerIndent(ini.ReadInt(fs, u"MarkerIndent", 0));
    l.SetMarkerAlignment(
        ini.ReadEnum(fs, u"MarkerAlignment", TRVMarkerAlignment::rvmaLeft, TRVMarkerAlignment::rvmaCenter));
    LoadLevelPicture(l, ini, fs);
    // Fields missing from the stored text leave whatever l.Font() holds. Without the key the font
    // is reset to null, the counterpart of the HasFontObject test in SaveListLevel.
    if (ini.Has(fs, u"Font")) MarkerFontFromString(l.Font(), ini.ReadText(fs, u"Font", u""));
    else l.SetFont(nullptr);
    TRVListLevelOptions options;
    SetFlag(options, TRVListLevelOption::rvloContinuous, ini.ReadBool(fs, u"Continuous", true));
    SetFlag(options, TRVListLevelOption::rvloLevelReset, ini.ReadBool(fs, u"LevelReset", true));
    l.SetOptions(options);
    l.SetFormatStringW(FromUtf16LEHex(Utf16ToUtf8(ini.ReadText(fs, u"FormatStringW", u""))));
}

void SaveListInfo(const TRVListInfo& s, Ini& ini, StringView fs) {
    SaveInfo(s, ini, fs);
    ini.Int(fs, u"LevelsCount", s.Levels().Count(), 0);
    ini.Bool(fs, u"OneLevelPreview", s.OneLevelPreview(), false);
    ini.Int(fs, u"ListId", s.ListIDField(), 0);
    // Closes the list's pattern and opens a new one for its levels: "List%s2" gives "List2", then
    // "List2Lvl%s", and for level 0 "List2Lvl%s0". The type of that level is thus stored under
    // "List2LvlListType0".
    const String levelBase = IniKey(fs, u"") + u"Lvl%s";
    for (int j = 0; j < s.Levels().Count(); ++j) SaveListLevel(s.Levels().Items(j), ini, levelBase + IntToStr(j));
}

void LoadListInfo(TRVListInfo& s, const Ini& ini, StringView fs) {
    LoadInfo(s, ini, fs, u"List Style");
    s.SetOneLevelPreview(ini.ReadBool(fs, u"OneLevelPreview", false));
    s.SetListIDField(ini.ReadInt(fs, u"ListId", 0));
    const int count = ini.ReadCount(fs, u"LevelsCount", 0, kMaxSmallCount);
    const String levelBase = IniKey(fs, u"") + u"Lvl%s";
    // Levels are appended to those s already has, with no Clear first, so s is expected to come in
    // without levels.
    for (int j = 0; j < count; ++j) LoadListLevel(s.Levels().Add(), ini, levelBase + IntToStr(j));
}

// The settings group of SaveReg/LoadReg: the base key with "/" for its separators, then "RVStyle".
String SettingsSection(StringView baseKey) {
    String section;
    for (char16_t c : baseKey) {
        const char16_t d = c == u'\\' ? u'/' : c;
        // Skips a separator at the start or right after another one, so "\Software\\App" gives
        // "Software/App" with no empty parts.
        if (d == u'/' && (section.empty() || section.back() == u'/')) continue;
        section += d;
    }
    // A base key that ended in a separator still has it here, so no second one is added: "App" and
    // "App\" both give "App/RVStyle". An empty key gives plain "RVStyle".
    if (!section.empty() && section.back() != u'/') section += u'/';
    return section + u"RVStyle";
}

} // namespace

void TRVStyle::SaveToINI(TCustomIniStore& store, StringView section) const {
    // Everything in the section goes, including keys that are not the style sheet's, so the
    // section must not be shared. Without this, a size saved as 12 and later set back to 10 would
    // write no key, and the old 12 would be read again. Keys of deleted styles would stay as well.
    store.EraseSection(section);
    Ini ini{store, section};
    // With this pattern the name itself is the key, so the sheet's own settings have neither
    // prefix nor index.
    const StringView plain = u"%s";
    ini.Int(plain, u"Color", FColor, clWindow);
    ini.Int(plain, u"HoverColor", FHoverColor, clNone);
    ini.Int(plain, u"CurItemColor", FCurrentItemColor, clNone);
    ini.Int(plain, u"SelColor", FSelColor, clHighlight);
    ini.Int(plain, u"SelTextColor", FSelTextColor, clHighlightText);
    ini.Int(plain, u"ISelColor", FInactiveSelColor, clHighlight);
    ini.Int(plain, u"ISelTextColor", FInactiveSelTextColor, clHighlightText);
    ini.Int(plain, u"CheckpointColor", FCheckpointColor, 0x008000);
    ini.Int(plain, u"CheckpointEvColor", FCheckpointEvColor, 0x00FF00);
    ini.Int(plain, u"PageBreakColor", FPageBreakColor, clBtnShadow);
    ini.Int(plain, u"SoftPageBreakColor", FSoftPageBreakColor, clBtnFace);
    ini.Int(plain, u"LiveSpellingColor", FLiveSpellingColor, 0x0000FF);
    ini.Int(plain, u"FloatLineColor", FFloatingLineColor, 0xBDA28A);
    ini.Int(plain, u"SpecCharColor", FSpecialCharactersColor, clNone);
    ini.Int(plain, u"JumpCursor", FJumpCursor, crJump);
    ini.Bool(plain, u"UseSound", FUseSound, true);
    // Some of these defaults are ordinals other than 0, while LoadFromINI names the enumerator: 1
    // here against rvsmWord there. The number and the name must go on meaning the same value.
    ini.Int(plain, u"SelectionMode", static_cast<int32_t>(FSelectionMode), 1);
    ini.Int(plain, u"SelectionStyle", static_cast<int32_t>(FSelectionStyle), 0);
    ini.Int(plain, u"SpacesInTab", FSpacesInTab, 0);
    ini.Int(plain, u"DefTabWidth", FDefTabWidth, 48);
    ini.Int(plain, u"DefUnicodeStyle", FDefUnicodeStyle, -1);
    ini.Int(plain, u"DefCodePage", FDefCodePage, 0);
    ini.Int(plain, u"FieldHighlightColor", FFieldHighlightColor, clBtnFace);
    ini.Int(plain, u"DisabledFontColor", FDisabledFontColor, clNone);
    ini.Int(plain, u"FieldHighlightType", static_cast<int32_t>(FFieldHighlightType), 1);
    ini.Int(plain, u"FootnoteNumbering", static_cast<int32_t>(FFootnoteNumbering), 0);
    ini.Int(plain, u"EndnoteNumbering", static_cast<int32_t>(FEndnoteNumbering), 3);
    ini.Bool(plain, u"FootnotePageReset", FFootnotePageReset, true);
    ini.Int(plain, u"LineWrapMode", static_cast<int32_t>(FLineWrapMode), 2);
    // The counts bypass the comparison with a default and are written each time, since a missing
    // ParasCount or FontsCount reads as 2 or 6. A sheet without paragraph styles must record its 0
    // to come back empty.
    IniWriteInteger(store, section, u"ParasCount", FParaStyles->Count());
    for (int i = 0; i < FParaStyles->Count(); ++i)
        SaveParaInfo(FParaStyles->Items(i), ini, Indexed(u"Para%s", i));
    IniWriteInteger(store, section, u"FontsCount", FTextStyles->Count());
    for (int i = 0; i < FTextStyles->Count(); ++i)
        SaveFontInfo(FTextStyles->Items(i), ini, Indexed(u"Font%s", i));
    IniWriteInteger(store, section, u"ListCount", FListStyles->Count());
    for (int i = 0; i < FListStyles->Count(); ++i)
        SaveListInfo(FListStyles->Items(i), ini, Indexed(u"List%s", i));
}

void TRVStyle::LoadFromINI(const TCustomIniStore& store, StringView section) {
    // Ini holds a non-const reference for the sake of its writers, hence the cast. Declaring the
    // object const keeps those writers from being called here.
    const Ini ini{const_cast<TCustomIniStore&>(store), section}; // only read
    const StringView plain = u"%s";
    FColor = ini.ReadInt(plain, u"Color", clWindow);
    FHoverColor = ini.ReadInt(plain, u"HoverColor", clNone);
    FCurrentItemColor = ini.ReadInt(plain, u"CurItemColor", clNone);
    FSelColor = ini.ReadInt(plain, u"SelColor", clHighlight);
    FSelTextColor = ini.ReadInt(plain, u"SelTextColor", clHighlightText);
    FInactiveSelColor = ini.ReadInt(plain, u"ISelColor", clHighlight);
    FInactiveSelTextColor = ini.ReadInt(plain, u"ISelTextColor", clHighlightText);
    FCheckpointColor = ini.ReadInt(plain, u"CheckpointColor", 0x008000);
    FCheckpointEvColor = ini.ReadInt(plain, u"CheckpointEvColor", 0x00FF00);
    FPageBreakColor = ini.ReadInt(plain, u"PageBreakColor", clBtnShadow);
    FSoftPageBreakColor = ini.ReadInt(plain, u"SoftPageBreakColor", clBtnFace);
    FLiveSpellingColor = ini.ReadInt(plain, u"LiveSpellingColor", 0x0000FF);
    FFloatingLineColor = ini.ReadInt(plain, u"FloatLineColor", 0xBDA28A);
    FSpecialCharactersColor = ini.ReadInt(plain, u"SpecCharColor", clNone);
    // Has to be read before the text styles, because LoadFontInfo receives it as the cursor of
    // styles that have no Jump key.
    FJumpCursor = static_cast<TCursor>(ini.ReadRange(plain, u"JumpCursor", crJump, INT16_MIN, INT16_MAX));
    FUseSound = ini.ReadBool(plain, u"UseSound", true);
    FSelectionMode = ini.ReadEnum(plain, u"SelectionMode", TRVSelectionMode::rvsmWord);
    FSelectionStyle = ini.ReadEnum(plain, u"SelectionStyle", TRVSelectionStyle::rvssItems);
    FSpacesInTab = ini.ReadInt(plain, u"SpacesInTab", 0);
    FDefTabWidth = ini.ReadInt(plain, u"DefTabWidth", 48);
    FDefUnicodeStyle = ini.ReadInt(plain, u"DefUnicodeStyle", -1);
    FDefCodePage = ini.ReadInt(plain, u"DefCodePage", 0);
    FFieldHighlightColor = ini.ReadInt(plain, u"FieldHighlightColor", clBtnFace);
    FDisabledFontColor = ini.ReadInt(plain, u"DisabledFontColor", clNone);
    FFieldHighlightType = ini.ReadEnum(plain, u"FieldHighlightType", TRVFieldHighlightType::rvfhCurrent);
    FFootnoteNumbering = ini.ReadEnum(plain, u"FootnoteNumbering", TRVSeqType::rvseqDecimal);
    FEndnoteNumbering = ini.ReadEnum(plain, u"EndnoteNumbering", TRVSeqType::rvseqLowerRoman);
    FFootnotePageReset = ini.ReadBool(plain, u"FootnotePageReset", true);
    FLineWrapMode = ini.ReadEnum(plain, u"LineWrapMode", TRVLineWrapMode::rvWrapNormal);

    // A section without any keys still gives two paragraph styles and, further down, six text
    // styles, all with default properties.
    const int paras = ini.ReadCount(plain, u"ParasCount", 2, kMaxStyles);
    FParaStyles->BeginUpdate();
    // The stored styles replace the present ones instead of adding to them. Clear and the
    // additions sit between BeginUpdate and EndUpdate, which must stay paired; the two other
    // collections are handled the same way.
    FParaStyles->Clear();
    for (int i = 0; i < paras; ++i) LoadParaInfo(FParaStyles->Add(), ini, Indexed(u"Para%s", i));
    FParaStyles->EndUpdate();
    const int fonts = ini.ReadCount(plain, u"FontsCount", 6, kMaxStyles);
    FTextStyles->BeginUpdate();
    FTextStyles->Clear();
    // Styles 4 and 5, the last two of the default six, are jumps unless the store says otherwise.
    // The index just supplies a default: a stored "No" for style 4 wins.
    for (int i = 0; i < fonts; ++i)
        LoadFontInfo(FTextStyles->Add(), ini, Indexed(u"Font%s", i), i == 4 || i == 5, FJumpCursor);
    FTextStyles->EndUpdate();
    const int lists = ini.ReadCount(plain, u"ListCount", 0, kMaxStyles);
    FListStyles->BeginUpdate();
    FListStyles->Clear();
    for (int i = 0; i < lists; ++i) LoadListInfo(FListStyles->Add(), ini, Indexed(u"List%s", i));
    FListStyles->EndUpdate();
}

void TRVStyle::SaveINI(StringView fileName, StringView section) const {
    std::unique_ptr<TCustomIniStore> ini = OpenIniFile(fileName);
    SaveToINI(*ini, section);
    // Comes after the whole section has been written, so the file is updated once with the
    // complete style sheet.
    ini->UpdateFile();
}

void TRVStyle::LoadINI(StringView fileName, StringView section) {
    std::unique_ptr<TCustomIniStore> ini = OpenIniFile(fileName);
    // Nothing is written on this path, so there is no UpdateFile.
    LoadFromINI(*ini, section);
}

void TRVStyle::SaveReg(StringView baseKey) const {
    std::unique_ptr<TCustomIniStore> ini = OpenUserSettings();
    // The section name is a temporary String passed as a view. It lives until this call has
    // returned, which is as long as SaveToINI and its Ini need it.
    SaveToINI(*ini, SettingsSection(baseKey));
    ini->UpdateFile();
}

void TRVStyle::LoadReg(StringView baseKey) {
    std::unique_ptr<TCustomIniStore> ini = OpenUserSettings();
    // Builds the section name with the same function as SaveReg, so spellings that differ in
    // doubled, leading or trailing separators, or in the kind of slash, find the same settings.
    LoadFromINI(*ini, SettingsSection(baseKey));
}

} // namespace brimlow
