// A table as an HTML table element: HTML attributes for the writer without CSS, style attributes with
// CSS; every cell's document is written by the same writer into the stream.
#include <charconv>
#include <cmath>
#include <typeinfo>

#include "platform/core/MathUtil.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

// Sends text to the stream. The typeid test matches the exact type only, so a class derived from
// TRVHTMLOutputStream takes the WriteBuffer path and its own override still runs. Empty text
// returns early and causes no write at all.
void Put(TStream& stream, std::string_view text) {
    if (text.empty()) return;
    // The writers' own stream takes text directly (a table's many small pieces).
    if (typeid(stream) == typeid(TRVHTMLOutputStream)) static_cast<TRVHTMLOutputStream&>(stream).Append(text);
    else stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// " name=value" when value is set and differs from its default.
AnsiString AttrIfSet(std::string_view name, std::string_view value, TRVSaveOptions options,
                     std::string_view defaultValue = {}) {
    // The comparison is made on the value as passed, before HTMLAttrValueA formats it, so value
    // and default must be in the same form: both quoted or both plain.
    if (value.empty() || value == defaultValue) return {};
    return " " + AnsiString(name) + "=" + HTMLAttrValueA(value, options);
}

// Appends " name=value" for a number (quoted under XHTML).
void AddIntAttr(AnsiString& out, std::string_view name, int64_t value, TRVSaveOptions options) {
    // The longest int64_t text is 20 characters with its sign, so to_chars cannot run out of room
    // and its error code needs no check.
    char digits[24];
    const std::string_view text(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    const bool quoted = options.Contains(TRVSaveOption::rvsoXHTML);
    out.append(" ").append(name).append(quoted ? "=\"" : "=").append(text);
    if (quoted) out += '"';
}

// Appends " name=value" when value is set (quoted under XHTML).
void AddWordAttr(AnsiString& out, std::string_view name, std::string_view value, TRVSaveOptions options) {
    // An empty value drops the whole attribute, which lets callers pass the result of VAlignWord
    // without testing it. The value is appended unescaped, so it must be a plain word.
    if (value.empty()) return;
    const bool quoted = options.Contains(TRVSaveOption::rvsoXHTML);
    out.append(" ").append(name).append(quoted ? "=\"" : "=").append(value);
    if (quoted) out += '"';
}

// Appends " name="length"" for a set length: pixels as a number, percent with "%".
void AddLengthAttr(AnsiString& out, std::string_view name, int32_t length) {
    // The sign of a length carries its unit: 120 gives width="120", -50 gives width="50%", and 0
    // means automatic and writes nothing. The quotes are written whatever the options are, since a
    // percent sign is not allowed in an unquoted value under strict HTML.
    if (length == 0) return;
    char digits[24];
    // Widened to 64 bits before the negation, because negating the smallest int32_t would
    // overflow.
    const int64_t magnitude = length > 0 ? length : -static_cast<int64_t>(length);
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    out.append(" ").append(name).append("=\"").append(digits, end);
    if (length < 0) out += '%';
    out += '"';
}

// "" for automatic, pixels as a number, percent with "%".
AnsiString LengthText(int32_t length, bool quoted) {
    // Uses the same sign rule as AddLengthAttr, but returns only the value: the quoted form goes
    // into an attribute, the plain form into a style declaration where the caller adds the unit
    // for pixels.
    if (length == 0) return {};
    AnsiString s = length > 0 ? std::to_string(length) : std::to_string(-static_cast<int64_t>(length)) + "%";
    return quoted ? "\"" + s + "\"" : s;
}

// The empty word for other alignments makes AddWordAttr leave valign out, so a cell then takes the
// alignment of its row.
const char* VAlignWord(TRVCellVAlign v) {
    switch (v) {
    case TRVCellVAlign::rvcTop: return "top";
    case TRVCellVAlign::rvcMiddle: return "middle";
    case TRVCellVAlign::rvcBottom: return "bottom";
    default: return "";
    }
}

// Colours of the four sides (top, right, bottom, left) of a coloured 3-D border.
AnsiString SideColours(TRVTableBorderStyle style, TColor color, TColor light) {
    // A raised border has the light colour at the top and left, and a lowered one at the bottom
    // and right. With colour C and light L, raised gives "L C C L" and lowered gives "C L L C", in
    // the CSS order of sides.
    const TColor topLeft = style == TRVTableBorderStyle::rvtbRaisedColor ? light : color;
    const TColor bottomRight = style == TRVTableBorderStyle::rvtbRaisedColor ? color : light;
    return ColorToHTMLA(topLeft, false) + " " + ColorToHTMLA(bottomRight, false) + " " +
           ColorToHTMLA(bottomRight, false) + " " + ColorToHTMLA(topLeft, false);
}

// These declarations have to be appended after any border-style in the same style attribute,
// because the later declaration wins; placed earlier, they would be undone and the hidden sides
// would show.
AnsiString HiddenSides(const TRVBooleanRect& visible) {
    AnsiString out;
    if (!visible.Top()) AppendWithSpaceA(out, "border-top: none;");
    if (!visible.Right()) AppendWithSpaceA(out, "border-right: none;");
    if (!visible.Bottom()) AppendWithSpaceA(out, "border-bottom: none;");
    if (!visible.Left()) AppendWithSpaceA(out, "border-left: none;");
    return out;
}

// Stretched and centred backgrounds are treated alike: both are written as one centred picture
// that does not repeat.
bool Stretched(TRVItemBackgroundStyle s) {
    return s == TRVItemBackgroundStyle::rvbsStretched || s == TRVItemBackgroundStyle::rvbsCentered;
}

} // namespace

// Writes the start tag of the table, then each row with its cells, directly to the stream.
// Background pictures are saved while the tags are being built, so a table's picture takes its
// file number before those of its cells, and a cell's before those in its content.
void TRVTableItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString&,
                                  StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                                  TRVSaveOptions options, bool useCSS, TRVHTMLBullets* bullets) {
    // There are three modes. With useCSS, colours and pictures go into style attributes; with only
    // rvsoForceNonTextCSS, the HTML attributes stay and styles add what they cannot express;
    // otherwise there are attributes alone. Hence useCSS guards what would be written twice, and
    // cssWanted guards the rest.
    const bool cssWanted = useCSS || options.Contains(TRVSaveOption::rvsoForceNonTextCSS);
    const bool xhtml = options.Contains(TRVSaveOption::rvsoXHTML);
    const TRVStyle& style = *rvData.GetRVStyle();
    // The location of a background picture as a file beside the page (empty when none is shown).
    auto pictureLocation = [&](const TGraphic* image, TRVItemBackgroundStyle bgStyle, TColor pictureColor,
                               TCustomRVData& document, int pictureItemNo) -> AnsiString {
        // Returning here also leaves imgSaveNo untouched, so a picture that is not shown uses up
        // no file number.
        if (!image || bgStyle == TRVItemBackgroundStyle::rvbsColor) return {};
        // The colour is what the picture is drawn on when it is converted, so a background without
        // a colour of its own falls back to that of the page.
        if (pictureColor == clNone) pictureColor = currentFileColor;
        String location;
        bool doDefault = true;
        // The host is asked first, through the document that owns the background: the table's
        // document with the item number, or the cell itself with -1. If it clears doDefault, its
        // location is used as it stands, and an empty one means no background.
        document.HTMLSaveImage(&document, pictureItemNo, path, pictureColor, location, doDefault);
        if (doDefault)
            location = rvData.DoSavePicture(TRVSaveFormat::rvsfHTML, imgSavePrefix, path, imgSaveNo,
                                            options.Contains(TRVSaveOption::rvsoOverrideImages), pictureColor, *image);
        if (location.empty()) return {};
        return UnicodeToHTMLStr(EncodeHTMLLocation(BackslashesToSlashes(location)), options, style);
    };
    auto colourAttributes = [&](TColor color, TColor defaultColor, const AnsiString& location) -> AnsiString {
        // Under useCSS the same colour and picture are written as background-color and
        // background-image, so nothing is returned here.
        if (useCSS) return {};
        AnsiString out = AttrIfSet("bgcolor", ColorToHTMLA(color, true), options, ColorToHTMLA(defaultColor, true));
        if (!location.empty()) out += " background=\"" + location + "\"";
        return out;
    };
    auto cellBorderDecls = [&](const TRVTableCellData* cell) -> AnsiString {
        if (!cssWanted) return {};
        // Each of the two colours falls back separately to the table's cell border colour, so a
        // cell may override one and keep the other. A null cell gives the declarations shared by
        // cells without their own colours.
        TColor bc = cell ? cell->BorderColor() : clNone;
        if (bc == clNone) bc = CellBorderColor();
        TColor lc = cell ? cell->BorderLightColor() : clNone;
        if (lc == clNone) lc = CellBorderLightColor();
        AnsiString out;
        const int32_t cw = CellBorderWidth(), bw = BorderWidth();
        // A non-zero border attribute on the table already gives cells a border of 1 pixel, and
        // zero gives none, so the width is left out where that is right. With a table border of 3,
        // a cell width of 1 writes nothing, while 2 writes "border-width : 2px;".
        if (!((cw == bw && bw < 2) || (cw == 1 && bw > 1))) out = "border-width : " + std::to_string(cw) + "px;";
        if (cw > 0) {
            switch (CellBorderStyle()) {
            case TRVTableBorderStyle::rvtbRaised: AppendWithSpaceA(out, "border-style: outset;"); break;
            case TRVTableBorderStyle::rvtbLowered: AppendWithSpaceA(out, "border-style: inset;"); break;
            case TRVTableBorderStyle::rvtbColor:
                AppendWithSpaceA(out, "border-color: " + ColorToHTMLA(bc, false) + "; border-style: solid;");
                break;
            default:
                AppendWithSpaceA(out, "border-color : " + SideColours(CellBorderStyle(), bc, lc) +
                                          "; border-style: solid;");
            }
        }
        return out;
    };

    // HTML has one cellspacing for both directions, so the two are averaged, with halves going to
    // the even number: 2 and 3 give 2, 3 and 4 give 4.
    const int64_t spacing = RoundHalfEven((static_cast<long double>(CellVSpacing()) + CellHSpacing()) / 2.0L);
    const AnsiString tableLocation = pictureLocation(BackgroundImage(), BackgroundStyle(), Color(), rvData, itemNo);
    AnsiString table = "<table" + AttrIfSet("width", LengthText(BestWidth(), true), options);
    // Cells with borders in a table without one need a non-zero border attribute. With BorderWidth
    // 0 and CellBorderWidth 1 this writes 1, and the "border-width: 0px;" in the style below takes
    // the table's own frame away again.
    const int32_t border = cssWanted && BorderWidth() < 1 && CellBorderWidth() != 0 ? 1 : BorderWidth();
    table += " border=" + HTMLIntAttrValueA(border, options);
    table += AttrIfSet("cellpadding", std::to_string(CellVPadding()), options);
    if (!useCSS) {
        const auto quoted = [](TColor c) { return ColorToHTMLA(c, true); };
        switch (BorderStyle()) {
        case TRVTableBorderStyle::rvtbColor: table += AttrIfSet("bordercolor", quoted(BorderColor()), options); break;
        case TRVTableBorderStyle::rvtbRaisedColor:
            table += AttrIfSet("bordercolordark", quoted(BorderColor()), options) +
                     AttrIfSet("bordercolorlight", quoted(BorderLightColor()), options);
            break;
        case TRVTableBorderStyle::rvtbLoweredColor:
            // The dark and light colours change places compared with the raised case, which turns
            // the relief inwards.
            table += AttrIfSet("bordercolordark", quoted(BorderLightColor()), options) +
                     AttrIfSet("bordercolorlight", quoted(BorderColor()), options);
            break;
        default: break;
        }
    }
    table += AttrIfSet("cellspacing", std::to_string(spacing), options);
    table += colourAttributes(Color(), clNone, tableLocation);
    if (cssWanted) {
        AnsiString css;
        if (BorderWidth() > 0) {
            switch (BorderStyle()) {
            // Browsers draw the border attribute as outset by default, so a raised border needs no
            // declaration.
            case TRVTableBorderStyle::rvtbRaised: break;
            case TRVTableBorderStyle::rvtbLowered: css = "border-style: inset;"; break;
            case TRVTableBorderStyle::rvtbColor:
                // Without useCSS the bordercolor attribute has already been written for this
                // style.
                if (useCSS) css = "border-color: " + ColorToHTMLA(BorderColor(), false) + "; border-style: solid;";
                break;
            default:
                css = "border-color: " + SideColours(BorderStyle(), BorderColor(), BorderLightColor()) +
                      "; border-style: solid;";
            }
        } else {
            css = "border-width: 0px;";
        }
        // Wanted in the forced mode too, since the background attribute alone would tile the
        // picture.
        if (Stretched(BackgroundStyle()))
            AppendWithSpaceA(css, "background-position: center center; background-repeat: no-repeat;");
        if (useCSS && !tableLocation.empty()) AppendWithSpaceA(css, "background-image: url('" + tableLocation + "');");
        if (Color() != clNone) AppendWithSpaceA(css, "background-color: " + ColorToHTMLA(Color(), false) + ";");
        // Tests the rounded average: -1 and -1 collapse the borders, but -1 and 0 average to -0.5,
        // which rounds to 0 and does not.
        if (spacing < 0) AppendWithSpaceA(css, "border-collapse: collapse;");
        if (BorderWidth() > 0) AppendWithSpaceA(css, HiddenSides(VisibleBorders()));
        if (!css.empty()) table += " style=\"" + css + "\"";
    }
    Put(stream, table + ">\r\n");

    // Made once for the table, as building it for every cell would repeat the same text.
    const AnsiString defaultCellBorders = cellBorderDecls(nullptr);
    TRVSaveOptions cellOptions = options;
    // Cell documents go inside a page that is already being written, so they are saved as middle
    // parts. The caller's first or last options are removed from this copy so that they do not
    // reach the cells.
    cellOptions.Include(TRVSaveOption::rvsoMiddleOnly);
    cellOptions.Exclude(TRVSaveOption::rvsoFirstOnly);
    cellOptions.Exclude(TRVSaveOption::rvsoLastOnly);
    // The start tags of rows and cells are made in these two strings, kept across cells.
    AnsiString td, css;
    for (int r = 0; r < RowCount(); ++r) {
        const TRVTableRow& row = *Rows().Items(r);
        td.assign("<tr");
        AddWordAttr(td, "valign", VAlignWord(row.VAlign), options);
        td.append(">\r\n");
        Put(stream, td);
        for (int c = 0; c < ColCount(); ++c) {
            TRVTableCellData* cell = GetCells(r, c);
            // A position without a cell gets no tag; an extra td beside a cell whose colspan or
            // rowspan covers the position would push the row out of line.
            if (!cell) continue;
            const TColor cellColor = cell->GetColor();
            const AnsiString location =
                pictureLocation(cell->BackgroundImage(), cell->BackgroundStyle(), cellColor, *cell, -1);
            td.assign("<td");
            if (cell->ColSpan != 1) AddIntAttr(td, "colspan", cell->ColSpan, options);
            if (cell->RowSpan != 1) AddIntAttr(td, "rowspan", cell->RowSpan, options);
            // With CSS and XHTML together the size is written as style declarations further down
            // instead.
            if (!(useCSS && xhtml)) {
                AddLengthAttr(td, "width", cell->BestWidth());
                AddLengthAttr(td, "height", cell->BestHeight());
            }
            AddWordAttr(td, "valign", VAlignWord(cell->VAlign()), options);
            if (!useCSS) td += colourAttributes(cell->Color(), Color(), location);
            // Both branches replace the whole of css, which still holds the previous cell's
            // declarations.
            if (cell->BorderColor() != clNone || cell->BorderLightColor() != clNone) css = cellBorderDecls(cell);
            else css.assign(defaultCellBorders);
            if (cssWanted) {
                if (!location.empty()) {
                    // The cell's own placement comes first; tiling from the top left is spelled
                    // out only when the table's background is a stretched or centred one.
                    if (Stretched(cell->BackgroundStyle()))
                        AppendWithSpaceA(css, "background-position: center center; background-repeat: no-repeat;");
                    else if (Stretched(BackgroundStyle()))
                        AppendWithSpaceA(css, "background-position: left top; background-repeat: repeat;");
                    if (useCSS) AppendWithSpaceA(css, "background-image: url('" + location + "');");
                }
                if (CellBorderWidth() > 0) AppendWithSpaceA(css, HiddenSides(cell->VisibleBorders()));
                // A cell with the table's colour, or none, writes nothing and lets the table's
                // background show through.
                if (cell->Color() != Color() && cell->Color() != clNone)
                    AppendWithSpaceA(css, "background-color: " + ColorToHTMLA(cell->Color(), false) + ";");
                if (useCSS && xhtml) {
                    // Percent values already carry their sign: 120 becomes "width: 120px;" and -50
                    // becomes "width: 50%;".
                    const AnsiString w = LengthText(cell->BestWidth(), false), h = LengthText(cell->BestHeight(), false);
                    // Standards mode ignores unitless lengths: pixels carry "px".
                    if (!w.empty()) AppendWithSpaceA(css, "width: " + w + (cell->BestWidth() > 0 ? "px" : "") + ";");
                    if (!h.empty()) AppendWithSpaceA(css, "height: " + h + (cell->BestHeight() > 0 ? "px" : "") + ";");
                }
            }
            if (!css.empty()) td.append(" style=\"").append(css).append("\"");
            td += '>';
            Put(stream, td);
            if (cell->HasData(true)) {
                // A fresh copy for each cell, so that every cell starts from the page's colour.
                TColor cellFileColor = currentFileColor;
                // All cells get the same bullets list, so a bullet picture saved for one cell can
                // be reused by a later one.
                if (useCSS)
                    cell->SaveHTMLToStreamEx(stream, path, u"", imgSavePrefix, u"", u"", u"", cellOptions, cellColor,
                                             cellFileColor, imgSaveNo, 0, 0, 0, 0, nullptr, bullets);
                else
                    cell->SaveHTMLToStream(stream, path, u"", imgSavePrefix, cellOptions, cellColor, imgSaveNo, 0, 0, 0,
                                           0, nullptr, bullets);
            } else {
                // A line break keeps the cell from being empty, as browsers may collapse an empty
                // cell or leave out its borders.
                Put(stream, xhtml ? "<br />\r\n" : "<br>\r\n");
            }
            Put(stream, "</td>\r\n");
        }
        Put(stream, "</tr>\r\n");
    }
    Put(stream, "</table>\r\n");
}

} // namespace brimlow
