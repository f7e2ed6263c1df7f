/*
 * Holds page set-up and document information, and converts it to and from RVF lines and to RTF
 * keywords. The lengths are plain numbers in the current Units; only ConvertToUnits rescales them,
 * while reading or assigning Units leaves them as they are. One table of lengths drives resetting,
 * converting, counting, writing and reading, so these stay in step. RVF stores the numbers as they
 * stand, whereas RTF output passes them through ToTwips. Reading changes only the property named
 * by each line, so an object should hold its defaults before the first line is applied.
 */
#include "richtext/model/RVDocParams.h"

#include <cmath>
#include <cstdio>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/RVUni.h"
#include "richtext/model/RVStrFuncs.h"

namespace brimlow {

// SaveToRVF, ReadProperyFromString and kLengths use these positions as literal numbers, so
// inserting or moving a name means changing all three.
const std::string_view RVDocParamNames[17] = {
    "", "Units", "Orientation", "ZoomPercent", "ZoomMode", "PageWidth", "PageHeight", "LeftMargin", "RightMargin",
    "TopMargin", "BottomMargin", "HeaderY", "FooterY", "MirrorMargins", "Author", "Title", "Comments"};

namespace {

using C = TRVDocParameters;

// The tolerance is so small that even rounding left by a unit conversion can count as a
// difference. A NaN compares as not different.
bool Differs(long double value, long double def) { return std::fabs(value - def) > 1E-20L; }

// The eight lengths with their defaults, in the order SaveToRVF writes them.
struct TLength {
    // Index into RVDocParamNames, used both to write the line and to recognise it when reading.
    int NameIndex;
    long double C::*Field;
    long double Default;
};
// PageHeight stands before PageWidth because the order of the written lines follows this table. A
// new length must also be added to Assign, ClassProperties and, if wanted there, SaveToRTF, which
// name the fields themselves.
constexpr TLength kLengths[] = {
    {6, &C::PageHeight, C::kDefPageHeight},         {5, &C::PageWidth, C::kDefPageWidth},
    {7, &C::LeftMargin, C::kDefLeftRightMargin},    {8, &C::RightMargin, C::kDefLeftRightMargin},
    {9, &C::TopMargin, C::kDefTopBottomMargin},     {10, &C::BottomMargin, C::kDefTopBottomMargin},
    {11, &C::HeaderY, C::kDefHeaderFooterY},        {12, &C::FooterY, C::kDefHeaderFooterY}};

// A published length: stored when it differs from its default in inches. (The default is passed by
// address: not every compiler takes a floating-point template argument.)
template <long double C::*Field, const long double* Default>
TRVPropertyInfo LengthProperty(const char* name) {
    // Field and Default are template arguments, so the lambdas below need no captures.
    TRVPropertyInfo p;
    p.Name = name;
    p.Kind = TRVPropertyKind::Float;
    p.GetFloat = [](const TRVPersistent& o) { return static_cast<const C&>(o).*Field; };
    p.SetFloat = [](TRVPersistent& o, long double v) { static_cast<C&>(o).*Field = v; };
    // The number is compared with the inch default without regard to Units, the same test that
    // SaveToRVF applies.
    p.Stored = [](const TRVPersistent& o) { return Differs(static_cast<const C&>(o).*Field, *Default); };
    return p;
}

// A stored ordinal that names a member of an enumeration of count members; others are ignored.
template <typename E>
void SetOrdinal(E& field, std::string_view value, int count) {
    // For Units, with a count of 6, "5" selects rvuPoints, while "6" or "-1" leaves the field
    // unchanged.
    const int32_t v = RVStrToInt(value);
    if (v >= 0 && v < count) field = static_cast<E>(v);
}

// Joins name and value into one line: index 1 with value "1" gives "Units=1".
void WriteLine(TStream& stream, int nameIndex, std::string_view value) {
    AnsiString line(RVDocParamNames[nameIndex]);
    line += '=';
    line += value;
    WriteRVFLine(stream, line);
}

} // namespace

const TRVPropertyList& TRVDocParameters::ClassProperties() {
    // Built once, on first use, and shared by all objects. The defaults have to agree with those
    // set by Reset.
    static const TRVPropertyList list{
        LengthProperty<&C::PageWidth, &C::kDefPageWidth>("PageWidth"),
        LengthProperty<&C::PageHeight, &C::kDefPageHeight>("PageHeight"),
        RVProperty::Ordinal<C, &C::GetUnits, &C::SetUnits>("Units", TRVUnitsNames).WithDefault(0),
        RVProperty::Ordinal<C, &C::GetOrientation, &C::SetOrientation>("Orientation", TPrinterOrientationNames)
            .WithDefault(0),
        LengthProperty<&C::LeftMargin, &C::kDefLeftRightMargin>("LeftMargin"),
        LengthProperty<&C::RightMargin, &C::kDefLeftRightMargin>("RightMargin"),
        LengthProperty<&C::TopMargin, &C::kDefTopBottomMargin>("TopMargin"),
        LengthProperty<&C::BottomMargin, &C::kDefTopBottomMargin>("BottomMargin"),
        LengthProperty<&C::HeaderY, &C::kDefHeaderFooterY>("HeaderY"),
        LengthProperty<&C::FooterY, &C::kDefHeaderFooterY>("FooterY"),
        RVProperty::Ordinal<C, &C::GetZoomPercent, &C::SetZoomPercent>("ZoomPercent").WithDefault(100),
        RVProperty::Ordinal<C, &C::GetZoomMode, &C::SetZoomMode>("ZoomMode", TRVZoomModeNames)
            .WithDefault(static_cast<int>(TRVZoomMode::rvzmCustom)),
        RVProperty::Ordinal<C, &C::GetMirrorMargins, &C::SetMirrorMargins>("MirrorMargins").WithDefault(0),
        RVProperty::Text<C, &C::GetAuthor, &C::SetAuthor>("Author"),
        RVProperty::Text<C, &C::GetTitle, &C::SetTitle>("Title"),
        RVProperty::Text<C, &C::GetComments, &C::SetComments>("Comments"),
    };
    return list;
}

void TRVDocParameters::Reset() {
    // Units must be set before ResetLayout, which scales the defaults by it; otherwise an object
    // in centimeters would end up with a page width of about 21 inches.
    Units = TRVUnits::rvuInches;
    ResetLayout();
    ZoomPercent = 100;
    ZoomMode = TRVZoomMode::rvzmCustom;
    Author.clear();
    Title.clear();
    Comments.clear();
}

void TRVDocParameters::ResetLayout() {
    Orientation = TPrinterOrientation::poPortrait;
    MirrorMargins = false;
    // The defaults are in inches, so k brings them into the current unit: in centimeters a side
    // margin becomes 1.25 x 2.54 = 3.175.
    const long double k = UnitsPerInch(Units);
    PageWidth = kDefPageWidth * k;
    PageHeight = kDefPageHeight * k;
    for (const TLength& l : kLengths) this->*l.Field = l.Default * k;
}

void TRVDocParameters::ConvertToUnits(TRVUnits aUnits) {
    // Returning early spares the lengths a needless multiplication and division, which could
    // change their last digits.
    if (aUnits == Units) return;
    const long double to = UnitsPerInch(aUnits), from = UnitsPerInch(Units);
    // Goes through inches: 25.4 mm to points is 25.4 x 72 / 25.4 = 72. Setting Units alone would
    // keep the number 25.4 and change its meaning.
    for (const TLength& l : kLengths) this->*l.Field = this->*l.Field * to / from;
    Units = aUnits;
}

void TRVDocParameters::Assign(const TRVPersistent& source) {
    const auto* s = dynamic_cast<const TRVDocParameters*>(&source);
    if (!s) {
        TRVPersistent::Assign(source);
        return;
    }
    PageWidth = s->PageWidth;
    PageHeight = s->PageHeight;
    // Units is copied along with the raw lengths, so no conversion is needed and the numbers keep
    // their meaning.
    Units = s->Units;
    Orientation = s->Orientation;
    LeftMargin = s->LeftMargin;
    RightMargin = s->RightMargin;
    TopMargin = s->TopMargin;
    BottomMargin = s->BottomMargin;
    HeaderY = s->HeaderY;
    FooterY = s->FooterY;
    ZoomPercent = s->ZoomPercent;
    ZoomMode = s->ZoomMode;
    MirrorMargins = s->MirrorMargins;
    Author = s->Author;
    Title = s->Title;
    Comments = s->Comments;
}

int TRVDocParameters::GetRVFLineCount() const {
    // Each condition counts as 0 or 1 and must match one in SaveToRVF, or the count will not fit
    // the lines written. A default layout converted to centimeters counts 9: Units and all eight
    // lengths.
    int n = (Units != TRVUnits::rvuInches) + (Orientation != TPrinterOrientation::poPortrait);
    for (const TLength& l : kLengths) n += Differs(this->*l.Field, l.Default);
    n += (ZoomPercent != 100) + (ZoomMode != TRVZoomMode::rvzmCustom) + MirrorMargins;
    n += !Author.empty() + !Title.empty() + !Comments.empty();
    return n;
}

void TRVDocParameters::SaveToRVF(TStream& stream) const {
    if (Units != TRVUnits::rvuInches) WriteLine(stream, 1, RVIntToStr(static_cast<int>(Units)));
    if (Orientation != TPrinterOrientation::poPortrait) WriteLine(stream, 2, RVIntToStr(static_cast<int>(Orientation)));
    // Leaving out a length equal to its inch default works in any unit: a top margin of 1 cm is
    // not written, and a reader starting from the defaults still holds the number 1, since reading
    // Units converts nothing.
    for (const TLength& l : kLengths)
        if (Differs(this->*l.Field, l.Default)) WriteLine(stream, l.NameIndex, RVDocLengthToStr(this->*l.Field));
    if (ZoomPercent != 100) WriteLine(stream, 3, RVIntToStr(ZoomPercent));
    if (ZoomMode != TRVZoomMode::rvzmCustom) WriteLine(stream, 4, RVIntToStr(static_cast<int>(ZoomMode)));
    if (MirrorMargins) WriteLine(stream, 13, "1");
    if (!Author.empty()) WriteLine(stream, 14, EncodeRVFString(Author));
    if (!Title.empty()) WriteLine(stream, 15, EncodeRVFString(Title));
    if (!Comments.empty()) WriteLine(stream, 16, EncodeRVFString(Comments));
}

void TRVDocParameters::ReadProperyFromString(std::string_view s, bool utf8) {
    // Splits at the first "=", so further ones remain part of the value, as a title may need.
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = s.substr(0, eq), value = s.substr(eq + 1);
    // Index 0 means an unknown name; it matches no case and no entry of kLengths, so the line has
    // no effect.
    int index = 0;
    for (int i = 1; i < 17; ++i)
        if (RVDocParamNames[i] == name) index = i;
    switch (index) {
    case 1: SetOrdinal(Units, value, 6); break;
    case 2: SetOrdinal(Orientation, value, 2); break;
    // The percentage is taken without a range check, unlike the ordinals around it.
    case 3: ZoomPercent = RVStrToInt(value); break;
    case 4: SetOrdinal(ZoomMode, value, 3); break;
    // Anything but exactly "0" switches mirrored margins on, even an empty value.
    case 13: MirrorMargins = value != "0"; break;
    case 14: Author = DecodeRVFString(value, utf8); break;
    case 15: Title = DecodeRVFString(value, utf8); break;
    case 16: Comments = DecodeRVFString(value, utf8); break;
    default:
        for (const TLength& l : kLengths)
            if (l.NameIndex == index) {
                AnsiString text(value);
                // Accepts a decimal comma: "1,25" is read as 1.25. Only the first comma is
                // replaced.
                if (const size_t comma = text.find(','); comma != AnsiString::npos) text[comma] = '.';
                const long double v = RVStrToFloat(text);
                // Infinity and NaN are refused before the assignment, so the field keeps its
                // former value. The message shows the text after the comma was replaced.
                if (!std::isfinite(v))
                    throw EConvertError(u"'" + Utf8ToUtf16(text) + u"' is not a valid floating point value");
                this->*l.Field = v;
            }
        break;
    }
}

long double TRVDocParameters::UnitsPerInch(TRVUnits units) {
    // Inches, and any value outside the enumeration, take the default factor 1, so callers can
    // divide by the result without testing for zero.
    switch (units) {
    case TRVUnits::rvuCentimeters: return 2.54L;
    case TRVUnits::rvuMillimeters: return 25.4L;
    case TRVUnits::rvuPicas: return 6;
    case TRVUnits::rvuPixels: return 96; // the screen's pixels per inch of the whole system
    case TRVUnits::rvuPoints: return 72;
    default: return 1;
    }
}

int32_t TRVDocParameters::ToTwips(long double value) const {
    // There are 1440 twips to an inch: the default width 8.2677165354 gives 11905.51, rounded to
    // 11906. The tie rule relies on the floating-point rounding mode being the default one.
    const long double twips = std::nearbyint(value * 1440 / UnitsPerInch(Units));
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected too. The test has to come before the cast, whose result is undefined for values
    // that do not fit.
    if (!(twips >= INT32_MIN && twips <= INT32_MAX)) throw EConvertError("Page length out of range");
    return static_cast<int32_t>(twips);
}

// The inverse of ToTwips without rounding: 720 twips in centimeters give 2.54 x 720 / 1440 = 1.27.
long double TRVDocParameters::FromTwips(int32_t value) const { return UnitsPerInch(Units) * value / 1440; }

AnsiString RVDocLengthToStr(long double value) {
    if (!std::isfinite(value)) return RVFloatToStr(value);
    // Also catches negative zero, which would otherwise come out with a sign.
    if (value == 0) return "0";
    char buffer[64];
    // One digit before the point and 14 after it make the 15 significant digits; the exponent form
    // keeps the text short whatever the size of the value.
    std::snprintf(buffer, sizeof buffer, "%.14Le", value);
    const std::string_view text(buffer);
    // "[-]d<point>dddddddddddddde<sign>exp": whatever character the C library uses as the point.
    const bool negative = text[0] == '-';
    const size_t first = negative ? 1 : 0;
    std::string digits(1, text[first]);
    const size_t e = text.find_first_of("eE");
    // Starting at first + 2 skips the leading digit, already stored, and the point, taken to be a
    // single byte.
    for (size_t i = first + 2; i < e; ++i) digits.push_back(text[i]);
    // The sign is part of the exponent text: "+02" gives 2 and "-05" gives -5.
    const int exponent = std::atoi(buffer + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Example: 8.2677165354 has exponent 0, so one digit stands before the point.
    const int point = exponent + 1; // digits before the decimal point
    std::string r = negative ? "-" : "";
    if (point <= 0) {
        // For 0.00001 the exponent is -5 and point is -4, so four zeros go between "0." and the
        // digit 1.
        r += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        // For 210 the trimmed digits are "21" and point is 3, so one zero is put back.
        r += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        r += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return r;
}

void TRVDocParameters::SaveToRTF(TStream& stream, bool saveAnsi) const {
    // The whole text is collected first, so a length that ToTwips refuses raises its error before
    // anything reaches the stream.
    std::string s;
    if (Orientation == TPrinterOrientation::poLandscape) s += "\\landscape";
    s += "\\paperw" + std::to_string(ToTwips(PageWidth)) + "\\paperh" + std::to_string(ToTwips(PageHeight)) +
         "\\margl" + std::to_string(ToTwips(LeftMargin)) + "\\margr" + std::to_string(ToTwips(RightMargin)) +
         "\\margt" + std::to_string(ToTwips(TopMargin)) + "\\margb" + std::to_string(ToTwips(BottomMargin));
    if (Differs(HeaderY, kDefHeaderFooterY)) s += "\\headery" + std::to_string(ToTwips(HeaderY));
    if (Differs(FooterY, kDefHeaderFooterY)) s += "\\footery" + std::to_string(ToTwips(FooterY));
    // The percentage is written in every zoom mode, not just the custom one.
    s += "\\viewscale" + std::to_string(ZoomPercent);
    switch (ZoomMode) {
    case TRVZoomMode::rvzmFullPage: s += "\\viewzk1"; break;
    case TRVZoomMode::rvzmPageWidth: s += "\\viewzk2"; break;
    case TRVZoomMode::rvzmCustom: s += "\\viewzk0"; break;
    }
    if (MirrorMargins) s += "\\margmirror";
    if (!Author.empty() || !Title.empty() || !Comments.empty()) {
        // A text beyond ASCII goes as the 8-bit form for older readers and the Unicode form beside it.
        auto text = [saveAnsi](const String& t) {
            // A text of ASCII characters only is returned in this form alone; the first character
            // from 128 up switches to the double form.
            const AnsiString unicodeForm = MakeRTFTextW(t, 0, saveAnsi, false, false);
            for (const char16_t c : t)
                if (c >= 128)
                    return "{\\upr{" + EscapeRTFAnsiText(StringToAnsi(t), false, true) + "}{\\*\\ud " +
                           unicodeForm + "}}";
            return unicodeForm;
        };
        s += "{\\info";
        if (!Author.empty()) s += "{\\author " + text(Author) + "}";
        if (!Title.empty()) s += "{\\title " + text(Title) + "}";
        if (!Comments.empty()) s += "{\\doccomm " + text(Comments) + "}";
        s += "}";
    }
    // The line break also ends the last control word, keeping it apart from whatever is written
    // next.
    s += "\r\n";
    WriteRTF(stream, s);
}

} // namespace brimlow
