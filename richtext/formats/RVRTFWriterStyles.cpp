// The RTF character properties of a text style.
#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// Indexed by the numeric value of FUnderlineType, so the order must follow TRVUnderlineType; the
// assertion below checks only the length, not the order.
constexpr const char* kUnderlineKeywords[] = {"ul",     "ulth",      "uldb",     "uld",       "ulthd",
                                              "uldash", "ulthdash",  "ulldash",  "ulthldash", "uldashd",
                                              "ulthdashd", "uldashdd", "ulthdashdd"};
static_assert(std::size(kUnderlineKeywords) == static_cast<size_t>(TRVUnderlineType::rvutThickDashDotDotted) + 1);

std::string Num(int64_t v) { return std::to_string(v); }

// A colour the table lacks gives a negative index, which is raised to 0, so the number written is
// never negative.
int ColorNumber(const TRVIntegerList& colorTable, TColor color) {
    return std::max(0, colorTable.IndexOf(static_cast<int32_t>(color)));
}

} // namespace

// Gathers the keywords in one string and writes it once. The colour table must already be filled.
// No space follows the last keyword, so the caller's next output has to delimit it.
void TCustomRVFontInfo::SaveRTFToStream(TStream& stream, int styleNo, double twipsPerPixel,
                                        const TRVIntegerList& styleToFont, const TRVIntegerList& colorTable) const {
    std::string s;
    // A style number outside the map writes no font keyword, leaving the font already in effect.
    if (styleNo >= 0 && styleNo < styleToFont.Count()) s += "\\f" + Num(styleToFont[styleNo]);
    if (FStyle.Contains(TFontStyle::fsBold)) s += "\\b";
    if (FStyle.Contains(TFontStyle::fsItalic)) s += "\\i";
    if (FStyle.Contains(TFontStyle::fsUnderline)) {
        s += std::string("\\") + kUnderlineKeywords[static_cast<size_t>(FUnderlineType)];
        if (FUnderlineColor != clNone) s += "\\ulc" + Num(ColorNumber(colorTable, FUnderlineColor));
    }
    if (FStyle.Contains(TFontStyle::fsStrikeOut)) s += "\\strike";
    if (FSubSuperScriptType == TRVSubSuperScriptType::rvsssSubscript) s += "\\sub";
    else if (FSubSuperScriptType == TRVSubSuperScriptType::rvsssSuperScript) s += "\\super";
    if (FVShift != 0) {
        const int64_t halfPoints = RoundHalfEven(static_cast<long double>(FVShift) * FSize / 50.0L);
        s += FVShift > 0 ? "\\up" + Num(halfPoints) : "\\dn" + Num(-halfPoints);
    }
    if (FCharScale != 100) s += "\\charscalex" + Num(FCharScale);
    // Pixels become twips: 2 pixels at 15 twips each give \expndtw30; negative spacing keeps its
    // sign.
    if (FCharSpacing != 0) s += "\\expndtw" + Num(RoundHalfEven(static_cast<long double>(FCharSpacing) * twipsPerPixel));
    if (FStyleEx.Contains(TRVFontStyle::rvfsAllCaps)) s += "\\caps";
    if (FBiDiMode == TRVBiDiMode::rvbdLeftToRight) s += "\\ltrch";
    else if (FBiDiMode == TRVBiDiMode::rvbdRightToLeft) s += "\\rtlch";
    // The language is written only for a charset that differs from the first style's, or when
    // there is no first style to compare with.
    if (FCharset != 1) {
        auto* infos = dynamic_cast<TFontInfos*>(Collection());
        if (!infos || infos->Count() == 0 || infos->Items(0).Charset() != FCharset)
            if (const int lang = CharsetToLanguage(FCharset); lang != 0) s += "\\lang" + Num(lang);
    }
    if (FOptions.Contains(TRVTextOption::rvteoHidden)) s += "\\v";
    // Half-points again, so 11 pt gives \fs22; widening before doubling avoids int overflow.
    s += "\\fs" + Num(int64_t{FSize} * 2);
    if (FBackColor != clNone) s += "\\chcbpat" + Num(ColorNumber(colorTable, FBackColor));
    if (FColor != clWindowText) s += "\\cf" + Num(ColorNumber(colorTable, FColor));
    WriteRTF(stream, s);
}

} // namespace brimlow
