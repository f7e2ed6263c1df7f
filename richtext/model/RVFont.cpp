/*
 * Translates charset and cursor numbers to identifier names and back by linear search in two
 * constant tables, which RVCharsetIdents and RVCursorIdents expose as pairs of function pointers.
 */
#include "richtext/model/RVFont.h"

#include <string_view>

namespace brimlow {

namespace {
struct IdentEntry {
    int64_t Value;
    const char16_t* Name;
};

constexpr IdentEntry kCharsets[] = {
    {0, u"ANSI_CHARSET"},          {1, u"DEFAULT_CHARSET"},      {2, u"SYMBOL_CHARSET"},
    {77, u"MAC_CHARSET"},          {128, u"SHIFTJIS_CHARSET"},   {129, u"HANGEUL_CHARSET"},
    {130, u"JOHAB_CHARSET"},       {134, u"GB2312_CHARSET"},     {136, u"CHINESEBIG5_CHARSET"},
    {161, u"GREEK_CHARSET"},       {162, u"TURKISH_CHARSET"},    {163, u"VIETNAMESE_CHARSET"},
    {177, u"HEBREW_CHARSET"},      {178, u"ARABIC_CHARSET"},     {186, u"BALTIC_CHARSET"},
    {204, u"RUSSIAN_CHARSET"},     {222, u"THAI_CHARSET"},       {238, u"EASTEUROPE_CHARSET"},
    {255, u"OEM_CHARSET"},
};

// The numbers have gaps: -5 has no entry, so ToIdent answers nullopt for it.
constexpr IdentEntry kCursors[] = {
    {0, u"crDefault"},     {-1, u"crNone"},       {-2, u"crArrow"},       {-3, u"crCross"},
    {-4, u"crIBeam"},      {-6, u"crSizeNESW"},   {-7, u"crSizeNS"},      {-8, u"crSizeNWSE"},
    {-9, u"crSizeWE"},     {-10, u"crUpArrow"},   {-11, u"crHourGlass"},  {-12, u"crDrag"},
    {-13, u"crNoDrop"},    {-14, u"crHSplit"},    {-15, u"crVSplit"},     {-16, u"crMultiDrag"},
    {-17, u"crSQLWait"},   {-18, u"crNo"},        {-19, u"crAppStart"},   {-20, u"crHelp"},
    {-21, u"crHandPoint"}, {-22, u"crSizeAll"},
};

// The table is a template argument rather than a parameter, so each instantiation is an ordinary
// function whose address can go into a TRVIdentMap.
template <const auto& Table>
std::optional<String> ToIdent(int64_t value) {
    for (const auto& e : Table)
        if (e.Value == value) return String(e.Name);
    return std::nullopt;
}

template <const auto& Table>
std::optional<int64_t> FromIdent(StringView ident) {
    // ASCII case is ignored, so "crhandpoint" also gives -21; an unknown name gives nullopt, which
    // stays distinct from the valid value 0.
    for (const auto& e : Table)
        if (AsciiSameText(StringView(e.Name), ident)) return e.Value;
    return std::nullopt;
}
} // namespace

const TRVIdentMap RVCharsetIdents = {&ToIdent<kCharsets>, &FromIdent<kCharsets>};
const TRVIdentMap RVCursorIdents = {&ToIdent<kCursors>, &FromIdent<kCursors>};

} // namespace brimlow
