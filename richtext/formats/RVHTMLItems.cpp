// The HTML markup of the item kinds: breaks, tabs, pictures, image-list pictures, labels and the fields
// and notes built on them, and list markers (list tags, list item CSS, markers as text).
#include "platform/core/Files.h"
#include "platform/graphics/ImageList.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVFuncs.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVSymbolFonts.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow {

namespace {

// Empty text is skipped, so the stream is not asked for a zero-byte write. The bytes go out
// unchanged, which means callers must pass text already in the output encoding.
void Put(TStream& stream, std::string_view text) {
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

bool Has(TRVSaveOptions options, TRVSaveOption o) { return options.Contains(o); }

// Under XHTML the number comes back in quotes, so callers put it straight after "=" and add no
// quotes of their own.
AnsiString Num(int64_t v, TRVSaveOptions options) { return HTMLIntAttrValueA(v, options); }

// The hint of an item as a title attribute in the output encoding (empty without hint).
AnsiString HintAttr(const TCustomRVItemInfo& item, TRVSaveOptions options, const TRVStyle& style) {
    // The string starts empty and the result of the lookup is not examined, so an item without a
    // hint goes on with an empty one.
    String hint;
    item.GetExtraStrProperty(TRVExtraItemStrProperty::rvespHint, hint);
    return UnicodeToHTMLStr(MakeHintAttribute(TRVSaveFormat::rvsfHTML, hint), options, style);
}

// UTF-16 text of a document escaped for HTML: UTF-8 under rvsoUTF8, else ASCII with references.
AnsiString EscapedText(StringView text, TRVSaveOptions options) {
    // Both escape functions read raw UTF-16 bytes, hence the conversion first. The character
    // references are plain ASCII, so no code page is needed here.
    const TRVRawByteString raw = StringToRawUnicode(text);
    return Has(options, TRVSaveOption::rvsoUTF8) ? EscapeHTMLText(raw, false) : UnicodeToHTMLCharRefs(raw, false);
}

// A picture file name from a document, relative to the page's folder; empty when it is absolute
// outside that folder or would climb out of it.
String ItemFileLocation(StringView fileName, StringView path) {
    // Backslashes are turned into slashes first, so that the absolute-path test and the search for
    // ".." below have to look for one separator only.
    String name = BackslashesToSlashes(fileName);
    if (!name.empty() && name[0] == u'/') {
        // The folder is compared character by character as a prefix and then cut off: with path
        // "/doc/" the name "/doc/img/a.png" becomes "img/a.png". Any other name that starts with a
        // slash gives an empty result.
        if (path.empty() || name.compare(0, path.size(), path) != 0) return {};
        name.erase(0, path.size());
    }
    // Walks the segments between slashes. For "img/../a.png" the second segment runs from 4 to 6,
    // equals ".." and rejects the name. Whole segments are compared, so a name such as "a..b.png"
    // passes.
    size_t start = 0;
    while (start <= name.size()) {
        // The last segment has no slash after it; find then gives npos, which min cuts down to the
        // length. The next start lies past the end and stops the loop.
        const size_t end = std::min(name.find(u'/', start), name.size());
        if (name.compare(start, end - start, u"..") == 0) return {};
        start = end + 1;
    }
    return name;
}

} // namespace

void TRVBreakItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int, const TRVRawByteString&, StringView,
                                  StringView, int&, TColor, TRVSaveOptions options, bool useCSS, TRVHTMLBullets*) {
    // Style sheets may be off for text and still wanted for other items, so either setting selects
    // the CSS form of the line.
    const bool css = useCSS || Has(options, TRVSaveOption::rvsoForceNonTextCSS);
    const AnsiString n = HTMLBooleanAttr("noshade", options);
    const AnsiString s = Num(LineWidth, options);
    AnsiString h = HintAttr(*this, options, *rvData.GetRVStyle());
    // The hint stands between other attributes, so it brings its own trailing space; without a
    // hint nothing is added and no double space appears.
    if (!h.empty()) h += " ";
    const AnsiString e = HTMLEmptyTagEnd(options);
    AnsiString styleText;
    // Colour and line pattern are collected in one declaration list. The separator goes in only
    // when a colour came first, so a dotted line without a colour starts directly with
    // "border-style".
    if (css) {
        if (Color != clNone) styleText = "color : " + ColorToHTMLA(Color, false);
        if (Style == TRVBreakStyle::rvbsDotted) AppendWithSeparatorA(styleText, "border-style: dotted", "; ");
        else if (Style == TRVBreakStyle::rvbsDashed) AppendWithSeparatorA(styleText, "border-style: dashed", "; ");
    }
    // Three forms of the tag. The color attribute is reached only without CSS, because with CSS a
    // colour has already made styleText non-empty. A plain line falls through to the last form,
    // for example <hr noshade size=2> in HTML 4. Dotted and dashed patterns are not expressed
    // without CSS.
    if (css && !styleText.empty()) Put(stream, "<hr " + n + " size=" + s + " " + h + "style=\"" + styleText + "\"" + e + ">");
    else if (Color != clNone) Put(stream, "<hr " + n + " size=" + s + " " + h + "color=" + ColorToHTMLA(Color, true) + e + ">");
    else Put(stream, "<hr " + n + " " + h + "size=" + s + e + ">");
}

void TRVTabItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int, const TRVRawByteString&, StringView,
                                StringView, int&, TColor, TRVSaveOptions options, bool, TRVHTMLBullets*) {
    const TRVStyle& style = *rvData.GetRVStyle();
    // The style sheet gives the tab width in characters; a value below 1 counts as 8.
    int64_t width = style.SpacesInTab() < 1 ? 8 : style.SpacesInTab();
    // Without a leader the tab is built from pairs of a plain and a non-breaking space. Browsers
    // collapse runs of plain spaces, so the non-breaking ones keep the width while the plain ones
    // still allow a line break.
    AnsiString unit = " &nbsp;";
    int64_t length = 2;
    if (!Leader.empty()) {
        const TRVRawByteString raw = StringToRawUnicode(Leader);
        unit = Has(options, TRVSaveOption::rvsoUTF8) ? EscapeHTMLText(raw, false) : UnicodeToHTMLCharRefs(raw, false);
        // The leader's width is counted before escaping, since "&amp;" is five bytes of output but
        // one character on the page.
        length = static_cast<int64_t>(Leader.size());
    }
    // Rounds up, so the tab is at least as wide as asked until the limit applies: width 8 with the
    // default unit gives (8 + 1) / 2 = 4 units, and with a three-character leader (8 + 2) / 3 = 3
    // units, nine characters. At most 1000 units are written.
    const int64_t count = std::min<int64_t>((width + length - 1) / length, 1000);
    for (int64_t i = 0; i < count; ++i) Put(stream, unit);
}

void TRVGraphicItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString&,
                                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                                    TRVSaveOptions options, bool useCSS, TRVHTMLBullets*) {
    const TRVStyle& style = *rvData.GetRVStyle();
    const bool useNames = Has(options, TRVSaveOption::rvsoUseItemImageFileNames) && !ImageFileName.empty();
    // The host's handler is offered the item's own file name as a starting value, empty when names
    // are not used or the name is not acceptable for this page.
    String location = useNames ? ItemFileLocation(ImageFileName, path) : String();
    bool doDefault = true;
    rvData.HTMLSaveImage(&rvData, itemNo, path, currentFileColor, location, doDefault);
    if (doDefault) {
        // When the default handling stays on, the location is worked out anew, so that whatever
        // the handler left in it does not count. A picture is saved to a file only if no usable
        // name results.
        location = useNames ? ItemFileLocation(ImageFileName, path) : String();
        if (location.empty() && Image)
            location = rvData.DoSavePicture(TRVSaveFormat::rvsfHTML, imgSavePrefix, path, imgSaveNo,
                                            Has(options, TRVSaveOption::rvsoOverrideImages), currentFileColor, *Image);
    }
    // Without a location no tag is written at all. This covers an item with no picture as well as
    // a handler that switched off the default and supplied nothing.
    if (location.empty()) return;
    AnsiString a;
    if (Has(options, TRVSaveOption::rvsoNoHypertextImageBorders)) AppendWithSpaceA(a, "border=" + Num(0, options));
    // An explicit width or height of the item is enough to write both sizes, even when the option
    // is off or the item opts out through NoHTMLImageSize.
    if ((Has(options, TRVSaveOption::rvsoImageSizes) && !NoHTMLImageSize) || ImageWidth >= 1 || ImageHeight >= 1)
        AppendWithSpaceA(a, "width=" + Num(GetImageWidth(&style), options) + " height=" +
                                Num(GetImageHeight(&style), options));
    // With CSS an empty alt is written too. The text is escaped while still UTF-16 and converted
    // to the output encoding afterwards.
    if (!Alt.empty() || useCSS)
        AppendWithSpaceA(a, "alt=\"" + UnicodeToHTMLStr(EscapeHTMLAttrValue(Alt), options, style) + "\"");
    if (Spacing > 0) AppendWithSpaceA(a, "hspace=" + Num(Spacing, options) + " vspace=" + Num(Spacing, options));
    AppendWithSpaceA(a, HintAttr(*this, options, style));
    if (useCSS) {
        const AnsiString shift = ItemVShiftCSS(&style);
        if (!shift.empty()) AppendWithSpaceA(a, "style=\"" + shift + "\"");
    }
    // The attributes stand between the alignment text and src, so they need a space on both sides;
    // with no attributes a single space does both jobs.
    a = a.empty() ? AnsiString(" ") : " " + a + " ";
    // Backslashes have to become slashes before the encoding step, which would otherwise turn them
    // into percent escapes.
    Put(stream, "<img" + ItemVAlignHTML(VAlign, Has(options, TRVSaveOption::rvsoXHTML)) + a + "src=\"" +
                    UnicodeToHTMLStr(EncodeHTMLLocation(BackslashesToSlashes(location)), options, style) + "\"" +
                    HTMLEmptyTagEnd(options) + ">");
}

void TRVBulletItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString&,
                                   StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                                   TRVSaveOptions options, bool useCSS, TRVHTMLBullets* bullets) {
    const TRVStyle& style = *rvData.GetRVStyle();
    String location;
    bool doDefault = true;
    rvData.HTMLSaveImage(&rvData, itemNo, path, currentFileColor, location, doDefault);
    // Unlike a picture item, there is no file name to fall back on: the location comes from the
    // handler or from saving the image-list picture. The bullets list is handed on to that call,
    // as it is for list markers.
    if (doDefault)
        location = SaveBulletImageHTML(ImageList, ImageIndex, nullptr, bullets, options, path, imgSavePrefix, imgSaveNo,
                                       currentFileColor, rvData);
    if (location.empty()) return;
    AnsiString s = Has(options, TRVSaveOption::rvsoNoHypertextImageBorders) ? " border=0 " : " ";
    // The sizes are those of the image list, not of the single image, so a missing list has to be
    // ruled out first.
    if (Has(options, TRVSaveOption::rvsoImageSizes) && !NoHTMLImageSize && ImageList)
        s += "width=" + std::to_string(ImageList->Width) + " height=" + std::to_string(ImageList->Height) + " ";
    AnsiString a;
    if (useCSS) {
        const AnsiString shift = ItemVShiftCSS(&style);
        if (!shift.empty()) AppendWithSpaceA(a, "style=\"" + shift + "\"");
    }
    if (!Alt.empty() || useCSS)
        AppendWithSpaceA(a, "alt=\"" + UnicodeToHTMLStr(EscapeHTMLAttrValue(Alt), options, style) + "\"");
    AppendWithSpaceA(a, HintAttr(*this, options, style));
    if (Spacing > 0) AppendWithSpaceA(a, "hspace=" + Num(Spacing, options) + " vspace=" + Num(Spacing, options));
    if (!a.empty()) a = " " + a + " ";
    Put(stream, "<img" + s + a + "src=\"" + UnicodeToHTMLStr(EncodeHTMLLocation(location), options, style) + "\"" +
                    HTMLEmptyTagEnd(options) + ">");
}

void TRVLabelItemInfo::SaveToHTML(TStream& stream, TCustomRVData&, int, const TRVRawByteString&, StringView,
                                  StringView, int&, TColor, TRVSaveOptions options, bool useCSS, TRVHTMLBullets*) {
    // Floating is expressed only with CSS. The same pointer decides on the opening and the closing
    // tag, so the two stay paired.
    const char* floatDiv = nullptr;
    if (useCSS && VAlign == TRVVAlign::rvvaLeft) floatDiv = "<div style=\"float: left;\">";
    else if (useCSS && VAlign == TRVVAlign::rvvaRight) floatDiv = "<div style=\"float: right;\">";
    if (floatDiv) Put(stream, floatDiv);
    // The item's own Text field is written; the text handed in as a parameter is not used.
    Put(stream, EscapedText(Text, options));
    if (floatDiv) Put(stream, "</div>");
}

void TCustomRVNoteItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo,
                                       const TRVRawByteString& text, StringView path, StringView imgSavePrefix,
                                       int& imgSaveNo, TColor currentFileColor, TRVSaveOptions options, bool useCSS,
                                       TRVHTMLBullets* bullets) {
    GetIndexInList(rvData.GetSeqList(false));
    // The label's output goes inside a link to an anchor on the same page, so a floated note has
    // its div within the link.
    Put(stream, "<a href=\"#" + GetHTMLAnchorName() + "\">");
    TRVLabelItemInfo::SaveToHTML(stream, rvData, itemNo, text, path, imgSavePrefix, imgSaveNo, currentFileColor,
                                 options, useCSS, bullets);
    Put(stream, "</a>");
}

// --- List markers ------------------------------------------------------------------------------------

void TRVMarkerItemInfo::HTMLOpenOrCloseTags(TStream& stream, int oldLevelNo, int newLevelNo, const TRVStyle* rvStyle,
                                            bool useCSS, std::vector<int>* openItems) const {
    // Leaves levels from the innermost outwards; -1 stands for being outside the list. Going from
    // level 2 to 0 closes 2, then 1, and leaves 0 open.
    for (int i = oldLevelNo; i > newLevelNo; --i) {
        if (const TRVListLevel* level = GetLevelInfoEx(rvStyle, i)) level->HTMLCloseTag(stream, useCSS);
        // A nested list sits inside an item of the level above, so that item can end only after
        // the nested list has. Just the top of the stack is checked: an entry for level i itself,
        // if still there, would keep the parent item open.
        if (openItems && !openItems->empty() && openItems->back() == i - 1) {
            Put(stream, "</li>");
            openItems->pop_back();
        }
    }
    // Levels are entered from the outside in, so going from -1 to 1 opens 0 and then 1. One of the
    // two loops does nothing in each call.
    for (int i = oldLevelNo + 1; i <= newLevelNo; ++i)
        if (const TRVListLevel* level = GetLevelInfoEx(rvStyle, i)) level->HTMLOpenTag(stream, useCSS);
    if (oldLevelNo != newLevelNo) Put(stream, "\r\n");
}

void TRVMarkerItemInfo::SaveHTMLSpecial(TStream& stream, const TRVMarkerItemInfo* prev, const TRVStyle* rvStyle,
                                        bool useCSS, std::vector<int>* openItems) const {
    // The first marker opens its levels from outside any list; without a previous marker there is
    // nothing to close.
    if (!prev) {
        HTMLOpenOrCloseTags(stream, -1, Level, rvStyle, useCSS, openItems);
    } else if (prev->ListNo != ListNo) {
        // The previous marker closes its own levels, because the closing tags depend on the level
        // definitions of its list. Only then may the new list be opened.
        prev->HTMLOpenOrCloseTags(stream, prev->Level, -1, rvStyle, useCSS, openItems);
        HTMLOpenOrCloseTags(stream, -1, Level, rvStyle, useCSS, openItems);
    } else {
        // Within one list only the difference in level is written, and two neighbours on the same
        // level produce nothing here.
        prev->HTMLOpenOrCloseTags(stream, prev->Level, Level, rvStyle, useCSS, openItems);
    }
}

namespace {

// The picture of a picture or image-list level as a file beside the page (empty when none).
String MarkerImageLocation(TRVMarkerItemInfo& marker, const TRVListLevel& level, TCustomRVData& rvData, int itemNo,
                           StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                           TRVSaveOptions options, TRVHTMLBullets* bullets) {
    const TRVListType type = level.ListType();
    if (type != TRVListType::rvlstPicture && type != TRVListType::rvlstImageList &&
        type != TRVListType::rvlstImageListCounter)
        return {};
    String location;
    bool doDefault = true;
    rvData.HTMLSaveImage(&rvData, itemNo, path, currentFileColor, location, doDefault);
    // A handler that switches off the default has the last word, even with an empty location,
    // which then means no picture.
    if (!doDefault) return location;
    if (type == TRVListType::rvlstPicture) {
        if (!level.HasPicture()) return {};
        return SaveBulletImageHTML(nullptr, 0, level.Picture().Graphic(), bullets, options, path, imgSavePrefix,
                                   imgSaveNo, currentFileColor, rvData);
    }
    int64_t index = level.ImageIndex();
    // The counter starts from 1: with image index 4, counter 1 shows image 4 and counter 3 shows
    // image 6. The sum is 64-bit, so a large counter cannot overflow before the range check.
    if (type == TRVListType::rvlstImageListCounter) index += static_cast<int64_t>(marker.Counter) - 1;
    if (!level.ImageList() || index < 0 || index >= level.ImageList()->Count()) return {};
    return SaveBulletImageHTML(level.ImageList(), static_cast<int32_t>(index), nullptr, bullets, options, path,
                               imgSavePrefix, imgSaveNo, currentFileColor, rvData);
}

const TParaInfo& ItemPara(TCustomRVData& rvData, int itemNo) {
    return rvData.GetRVStyle()->ParaStyles()[rvData.GetItem(itemNo)->ParaNo];
}

} // namespace

// Builds the complete style attribute for a list item with its leading space, or an empty string
// when there is nothing to declare, so the result can be placed straight after the tag name.
String TRVMarkerItemInfo::GetLICSS(TCustomRVData& rvData, int itemNo, StringView path, StringView imgSavePrefix,
                                   int& imgSaveNo, TColor currentFileColor, TRVSaveOptions saveOptions,
                                   TRVHTMLBullets* bullets) {
    const TRVListLevel* level = GetLevelInfo(rvData.GetRVStyle());
    if (!level) return {};
    String css;
    const String location = MarkerImageLocation(*this, *level, rvData, itemNo, path, imgSavePrefix, imgSaveNo,
                                                currentFileColor, saveOptions, bullets);
    // The location is in single quotes inside a double-quoted attribute; the encoding takes care
    // of both kinds of quotes, so neither can end early.
    if (!location.empty()) css = u"list-style-image: url('" + EncodeHTMLLocation(location) + u"')";
    const TParaInfo& para = ItemPara(rvData, itemNo);
    if (para.LeftIndent() != 0) AppendWithSeparatorW(css, u"margin-left: 0", u"; ");
    // The first-line offset of the level. A marker at or right of the text's left indent gives the
    // distance between them: marker 48 and left 24 make 24. Otherwise the level's first indent is
    // taken.
    const int64_t t = level->MarkerIndent() >= level->LeftIndent()
                          ? static_cast<int64_t>(level->MarkerIndent()) - level->LeftIndent()
                          : level->FirstIndent();
    // The offset is declared only where it differs from the paragraph's own first indent.
    if (t != para.FirstIndent())
        AppendWithSeparatorW(css, u"text-indent: " + Utf8ToUtf16(std::to_string(t)) + u"px", u"; ");
    return css.empty() ? String() : u" style=\"" + css + u"\"";
}

void TRVMarkerItemInfo::SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString&,
                                   StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                                   TRVSaveOptions options, bool useCSS, TRVHTMLBullets* bullets) {
    // Writes something only when markers are saved as text; otherwise the list tags and GetLICSS
    // carry the marker.
    if (!Has(options, TRVSaveOption::rvsoMarkersAsText)) return;
    const TRVStyle& style = *rvData.GetRVStyle();
    const TRVListLevel* level = GetLevelInfo(&style);
    if (!level) return;
    const TRVListType type = level->ListType();
    if (type == TRVListType::rvlstPicture || type == TRVListType::rvlstImageList ||
        type == TRVListType::rvlstImageListCounter) {
        // For image lists with CSS the picture gets a box as wide as the space from the marker to
        // the text: left 24 + first 36 - marker 30 = 30 px.
        const bool span = useCSS && type != TRVListType::rvlstPicture && level->MarkerIndent() >= level->LeftIndent();
        if (span)
            Put(stream, "<span style=\"width:" +
                            std::to_string(static_cast<int64_t>(level->LeftIndent()) + level->FirstIndent() -
                                           level->MarkerIndent()) +
                            "px\">");
        const String location = MarkerImageLocation(*this, *level, rvData, itemNo, path, imgSavePrefix, imgSaveNo,
                                                    currentFileColor, options, bullets);
        if (!location.empty()) {
            AnsiString img = Has(options, TRVSaveOption::rvsoNoHypertextImageBorders) ? "<img border=0 " : "<img ";
            if (Has(options, TRVSaveOption::rvsoImageSizes) && !NoHTMLImageSize) {
                // Sizes stay 0 when the level has neither a picture nor an image list, and then no
                // size attributes are written.
                int64_t w = 0, h = 0;
                if (type == TRVListType::rvlstPicture && level->HasPicture()) {
                    w = level->Picture().Graphic()->Width();
                    h = level->Picture().Graphic()->Height();
                } else if (level->ImageList()) {
                    w = level->ImageList()->Width;
                    h = level->ImageList()->Height;
                }
                if (w > 0 || h > 0) img += "width=" + std::to_string(w) + " height=" + std::to_string(h) + " ";
            }
            Put(stream, img + "src=\"" + UnicodeToHTMLStr(EncodeHTMLLocation(location), options, style) + "\"" +
                            HTMLEmptyTagEnd(options) + ">\r\n");
        }
        // Closed outside the location test, since the box was opened before it was known whether
        // there is a picture.
        if (span) Put(stream, "</span>");
        return;
    }
    const TRVMarkerFont& font = level->Font();
    const TFontDescription fontDesc{font.Name(), font.Size(), font.Color(), font.Style(), font.Charset()};
    // Text style 0 is the base the font tags are measured against. Opening and closing below must
    // get the same font, base style and face flag, or the tags will not match.
    const TFontInfo& style0 = const_cast<TRVStyle&>(style).TextStyles()[0];
    if (useCSS) {
        AnsiString open = "<span style=\"" + UnicodeToHTMLStr(FontToCSS(fontDesc, true), options, style);
        // The same width as for pictures, added to the font declarations. It is left out when the
        // marker stands left of the text's indent.
        if (level->MarkerIndent() >= level->LeftIndent())
            open += " width: " +
                    std::to_string(static_cast<int64_t>(level->LeftIndent()) + level->FirstIndent() -
                                   level->MarkerIndent()) +
                    "px;";
        Put(stream, open + "\">");
    } else {
        Put(stream, UnicodeToHTMLStr(HTMLOpenFontTagsForFont(fontDesc, style0, true, options), options, style));
    }
    // This test comes first, so the format string of a Unicode bullet is not remapped even if the
    // level's font is Wingdings or Symbol. It is written as references, with or without UTF-8.
    if (type == TRVListType::rvlstUnicodeBullet) {
        Put(stream, UnicodeToHTMLCharRefs(StringToRawUnicode(level->FormatStringW()), false));
    } else if (AsciiSameText(StringView(font.Name()), StringView(u"Wingdings"))) {
        // Only the low byte selects the glyph, so 0x00A7 and 0xF0A7 give the same result. Each is
        // written as a decimal reference to its Unicode counterpart.
        for (char16_t c : DisplayString) Put(stream, "&#" + std::to_string(RVWingdingsToUnicode(c & 0xFF)) + ";");
    } else if (AsciiSameText(StringView(font.Name()), StringView(u"Symbol"))) {
        Put(stream, SymbolFontToHTMLEntitiesW(DisplayString));
    } else {
        Put(stream, Has(options, TRVSaveOption::rvsoUTF8) ? EscapeHTMLText(StringToRawUnicode(DisplayString), false)
                                                          : UnicodeToHTMLCharRefs(StringToRawUnicode(DisplayString), false));
    }
    Put(stream, useCSS ? AnsiString("</span>") : HTMLCloseFontTagsForFont(fontDesc, style0, true));
    Put(stream, "\r\n");
}

} // namespace brimlow
