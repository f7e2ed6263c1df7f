// Page set-up and document information of a document: paper size, orientation, margins, header and
// footer positions in a length unit, the view's zoom, mirrored margins, author, title and comments.
//
// RVF (special record 7): one "Name=value" line per property that differs from its default, in this
// order: Units, Orientation (ordinals); PageHeight, PageWidth, LeftMargin, RightMargin, TopMargin,
// BottomMargin, HeaderY, FooterY (fixed notation, 15 significant digits, "." as decimal separator);
// ZoomPercent, ZoomMode (ordinal); MirrorMargins=1; Author, Title, Comments (encoded RVF strings).
// A length is stored when it differs from its default in inches by more than 1E-20, whatever Units is.
// Reading takes one line at a time: names are case-sensitive, unknown names and lines without "=" are
// ignored, as are ordinals that name no unit, orientation or zoom mode; a number that is no number
// raises EConvertError (which fails the RVF read). Lengths are read with "." or ",".
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

enum class TRVUnits : uint8_t { rvuInches, rvuCentimeters, rvuMillimeters, rvuPicas, rvuPixels, rvuPoints };
inline constexpr const char* TRVUnitsNames[] = {"rvuInches", "rvuCentimeters", "rvuMillimeters",
                                                "rvuPicas", "rvuPixels", "rvuPoints"};
static_assert(std::size(TRVUnitsNames) == 6 && static_cast<int>(TRVUnits::rvuPoints) == 5);

enum class TPrinterOrientation : uint8_t { poPortrait, poLandscape };
inline constexpr const char* TPrinterOrientationNames[] = {"poPortrait", "poLandscape"};
static_assert(static_cast<int>(TPrinterOrientation::poLandscape) == 1);

enum class TRVZoomMode : uint8_t { rvzmFullPage, rvzmPageWidth, rvzmCustom };
inline constexpr const char* TRVZoomModeNames[] = {"rvzmFullPage", "rvzmPageWidth", "rvzmCustom"};
static_assert(static_cast<int>(TRVZoomMode::rvzmCustom) == 2);

// The names of the RVF lines, by index (entry 0 empty).
extern const std::string_view RVDocParamNames[17];

class TRVDocParameters : public TRVPersistent {
public:
    // Defaults in inches: A4 portrait, margins 1.25 left and right, 1.0 top and bottom, header and
    // footer at 0.5; zoom 100 % custom; no mirrored margins; empty texts.
    static constexpr long double kDefPageWidth = 8.2677165354L;
    static constexpr long double kDefPageHeight = 11.692913386L;
    static constexpr long double kDefLeftRightMargin = 1.25L;
    static constexpr long double kDefTopBottomMargin = 1.0L;
    static constexpr long double kDefHeaderFooterY = 0.5L;

    TRVDocParameters() { Reset(); }
    const char* ClassName() const override { return "TRVDocParameters"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    long double PageWidth = 0, PageHeight = 0;
    TRVUnits Units = TRVUnits::rvuInches;
    TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;
    long double LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
    long double HeaderY = 0, FooterY = 0;
    int32_t ZoomPercent = 100;
    TRVZoomMode ZoomMode = TRVZoomMode::rvzmCustom;
    bool MirrorMargins = false;
    String Author, Title, Comments;

    // Every property to its default.
    void Reset();
    // Portrait, no mirrored margins, the eight lengths to their defaults in the current Units.
    void ResetLayout();
    // Converts the eight lengths into aUnits, then sets Units.
    void ConvertToUnits(TRVUnits aUnits);
    // From other page parameters; anything else raises the assignment error.
    void Assign(const TRVPersistent& source) override;

    bool AreAllValuesDefault() const { return GetRVFLineCount() == 0; }
    // The number of stored properties (lines SaveToRVF writes).
    int GetRVFLineCount() const;
    void SaveToRVF(TStream& stream) const;
    // The RTF page keywords (orientation, size, margins, header and footer positions when stored,
    // zoom, mirrored margins), the information group of the non-empty texts, then CR LF. saveAnsi:
    // ANSI duplicates after \u characters.
    void SaveToRTF(TStream& stream, bool saveAnsi) const;
    // Applies one "Name=value" line.
    void ReadProperyFromString(std::string_view s, bool utf8);

    // Value x 1440 / UnitsPerInch(Units), rounded half to even. Raises EConvertError when the result
    // does not fit a 32-bit integer.
    int32_t ToTwips(long double value) const;
    long double FromTwips(int32_t value) const;
    static long double UnitsPerInch(TRVUnits units);

    // Accessors of the published properties that are not lengths (for the property table).
    TRVUnits GetUnits() const { return Units; }
    void SetUnits(TRVUnits v) { Units = v; }
    TPrinterOrientation GetOrientation() const { return Orientation; }
    void SetOrientation(TPrinterOrientation v) { Orientation = v; }
    int32_t GetZoomPercent() const { return ZoomPercent; }
    void SetZoomPercent(int32_t v) { ZoomPercent = v; }
    TRVZoomMode GetZoomMode() const { return ZoomMode; }
    void SetZoomMode(TRVZoomMode v) { ZoomMode = v; }
    bool GetMirrorMargins() const { return MirrorMargins; }
    void SetMirrorMargins(bool v) { MirrorMargins = v; }
    const String& GetAuthor() const { return Author; }
    void SetAuthor(const String& v) { Author = v; }
    const String& GetTitle() const { return Title; }
    void SetTitle(const String& v) { Title = v; }
    const String& GetComments() const { return Comments; }
    void SetComments(const String& v) { Comments = v; }
};

// A length in RVF: fixed notation with 15 significant digits, "." as decimal separator, no trailing
// zeros ("8.2677165354", "210", "0.00001").
AnsiString RVDocLengthToStr(long double value);

} // namespace brimlow
