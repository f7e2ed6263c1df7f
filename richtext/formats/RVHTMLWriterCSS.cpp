// The HTML page with CSS: the style sheet in the head, text in spans of class rvtsN, paragraphs in p or
// h1..h6 elements of class rvpsN, or the same CSS in style attributes under rvsoInlineCSS; XHTML 1.1
// under rvsoXHTML, else HTML 4.01 Transitional.
#include <memory>
#include <optional>
#include <vector>

#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

struct TBackgroundKeywords {
    const char* Repeat;
    const char* Attachment;
    const char* Position; // vertical then horizontal; none for tiles
};

// Rows are indexed by the numeric value of TBackgroundStyle, so their order must follow the
// enumeration: value 3 gives repeat and scroll with no position. The assertion below checks the
// number of rows, not their order.
constexpr TBackgroundKeywords kBackgroundKeywords[] = {
    {"", "", nullptr},
    {"no-repeat", "fixed", "center center"},
    {"repeat", "fixed", nullptr},
    {"repeat", "scroll", nullptr},
    {"no-repeat", "fixed", "center center"},
    {"no-repeat", "fixed", "top left"},
    {"no-repeat", "fixed", "top right"},
    {"no-repeat", "fixed", "bottom left"},
    {"no-repeat", "fixed", "bottom right"},
};
static_assert(std::size(kBackgroundKeywords) == static_cast<size_t>(TBackgroundStyle::bsBottomRight) + 1);

std::string StreamText(TMemoryStream& m) {
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// Writes one document in the order WriteHead, WriteBody, WriteTail, of which SaveHTMLToStreamEx
// may leave parts out. WriteBody walks the items and opens and closes paragraphs and lists, while
// WriteItemContent writes what stands inside them. The attribute builders answer class names or,
// under rvsoInlineCSS, the declarations themselves.
class TRVCSSHTMLWriter : public TRVHTMLWriterBase {
public:
    TRVCSSHTMLWriter(TCustomRVData& data, TRVHTMLOutputStream& stream, StringView path, StringView imagesPrefix,
                     TRVSaveOptions options, int& imgSaveNo)
        : TRVHTMLWriterBase(data, stream, path, imagesPrefix, options, imgSaveNo, true) {}

    void WriteHead(StringView title, StringView externalCSS, StringView extraStyles, TColor color, int left, int top,
                   int right, int bottom, const TRVBackground* background) const;
    void WriteBody(StringView cpPrefix, TColor color, TColor& currentFileColor, TRVHTMLBullets* bullets);
    void WriteTail() const {
        WriteExtraCode(TRVHTMLSaveArea::rv_thms_End, false);
        Line("</body></html>");
    }

private:
    bool Inline() const { return FOptions.Contains(TRVSaveOption::rvsoInlineCSS); }
    // When set, style 0 is written like the others, with its own class, instead of being left to
    // the page's defaults.
    bool NoDef() const { return FOptions.Contains(TRVSaveOption::rvsoNoDefCSSStyle); }
    // The attribute of text style n in span and a tags (made once per style).
    const AnsiString& TextStyleAttr(int n) const;
    AnsiString MakeTextStyleAttr(int n) const;
    // bare leaves off the style attribute around the declarations, for a caller that joins them
    // with others. spaceBefore adds a blank only when there is something to write.
    AnsiString ClearDecl(const TCustomRVItemInfo& item, bool bare, bool spaceBefore) const;
    AnsiString ItemParaDecls(const TCustomRVItemInfo& item, bool bare, bool spaceBefore) const;
    AnsiString ParaInlineDecls(const TCustomRVItemInfo& item, bool ignoreLeftIndents) const;
    AnsiString ParaStyleAttr(const TCustomRVItemInfo& item, bool ignoreLeftIndents) const;
    // The array is indexed only for a heading, where outline level 3 gives kHeadings[2], h3.
    // ClosePara asks again with the same paragraph number, so start and end tags agree.
    std::string_view ParaTagName(int paraNo) const {
        static constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
        const TParaInfo& para = ParaStyle(paraNo);
        return para.IsHeading(6) ? kHeadings[para.OutlineLevel() - 1] : std::string_view("p");
    }
    void ClosePara(int& curPara, bool& divMode, AnsiString& divAlign) const;
    void WriteItemContent(int itemNo, TColor currentFileColor, TRVHTMLBullets* bullets);

    StringView FCPPrefix;
    int FCPNo = 0;
    mutable std::vector<std::optional<AnsiString>> FTextStyleAttrs; // made once per style
    mutable AnsiString FOtherTextStyleAttr; // of a style number outside the sheet
    bool FStyle0IsDefault = false;
};

void TRVCSSHTMLWriter::WriteHead(StringView title, StringView externalCSS, StringView extraStyles, TColor color,
                                 int left, int top, int right, int bottom, const TRVBackground* background) const {
    const bool xhtml = FOptions.Contains(TRVSaveOption::rvsoXHTML);
    if (xhtml) {
        WriteXMLDeclaration();
        Line("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">");
        Line("<html xmlns=\"http://www.w3.org/1999/xhtml\">");
    } else {
        Line("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
        Write("<html>");
    }
    Line("<head><title>" + Out(EscapeHTMLAttrValue(title)) + "</title>");
    WriteCharsetMeta();
    Line("<meta http-equiv=\"Content-Style-Type\" content=\"text/css\"" + HTMLEmptyTagEnd(FOptions) + ">");
    Write("<style type=\"text/css\">");
    // In HTML the sheet sits in a comment, which hides it from readers that do not know the style
    // element. An XML parser may drop comments, and the sheet with them, so XHTML gets none.
    Line(xhtml ? "" : "<!--");
    Line("body {");
    // CSS wants top, right, bottom, left, unlike the parameters: left 10, top 20, right 30, bottom
    // 40 give 20px 30px 40px 10px.
    Line("  margin: " + std::to_string(top) + "px " + std::to_string(right) + "px " + std::to_string(bottom) + "px " +
         std::to_string(left) + "px;");
    if (color != clNone) Line("  background-color: " + ColorToHTMLA(color, false) + ";");
    const String location = BackgroundLocation(background, color);
    if (!location.empty()) {
        const TBackgroundKeywords& k = kBackgroundKeywords[static_cast<size_t>(background->Style)];
        Line("  background-image: url(\"" + Out(EncodeHTMLLocation(location)) + "\");");
        Line(std::string("  background-repeat: ") + k.Repeat + ";");
        Line(std::string("  background-attachment: ") + k.Attachment + ";");
        if (k.Position) Line(std::string("  background-position: ") + k.Position + ";");
    }
    Line("}");
    // The rules are written here only when they are neither in an external sheet, linked below,
    // nor in style attributes.
    if (externalCSS.empty() && !Inline()) {
        TRVSaveCSSOptions css;
        if (NoDef()) css.Include(TRVSaveCSSOption::rvcssNoDefCSSStyle);
        if (FOptions.Contains(TRVSaveOption::rvsoUTF8)) css.Include(TRVSaveCSSOption::rvcssUTF8);
        if (FOptions.Contains(TRVSaveOption::rvsoDefault0Style)) css.Include(TRVSaveCSSOption::rvcssDefault0Style);
        FStyle.SaveCSSToStream(FStream, css);
    }
    // Text written into a style element ends it at "</": the host's extra CSS may not.
    if (!extraStyles.empty()) {
        String styles(extraStyles);
        // The backslash goes between the two characters, and CSS reads an escaped slash as a plain
        // one, so the meaning stays. The search goes on at p + 2, behind the insertion.
        for (size_t p = styles.find(u"</"); p != String::npos; p = styles.find(u"</", p + 2)) styles.insert(p + 1, u"\\");
        Line(Out(styles));
    }
    if (!xhtml) Write("-->");
    Line("</style>");
    if (!externalCSS.empty() && !Inline())
        Line("<link type=\"text/css\" href=\"" + Out(EscapeHTMLAttrValue(externalCSS)) + "\" rel=\"stylesheet\"" +
             HTMLEmptyTagEnd(FOptions) + ">");
    WriteExtraCode(TRVHTMLSaveArea::rv_thms_Head, false);
    Line("</head>");
    // The start tag is ended only after the host has added its attributes; the body element itself
    // stays open until WriteTail.
    Write("<body");
    WriteExtraCode(TRVHTMLSaveArea::rv_thms_BodyAttribute, true);
    Line(">");
    WriteExtraCode(TRVHTMLSaveArea::rv_thms_Body, false);
}

// Use the answer before the next call: a higher n may resize the vector and move its strings, and
// another number outside the sheet overwrites FOtherTextStyleAttr. Text styles must not change
// during the pass, as cached texts are not made again.
const AnsiString& TRVCSSHTMLWriter::TextStyleAttr(int n) const {
    if (n >= 0 && n < FStyle.TextStyles().Count()) {
        if (FTextStyleAttrs.size() <= static_cast<size_t>(n)) FTextStyleAttrs.resize(static_cast<size_t>(n) + 1);
        std::optional<AnsiString>& cached = FTextStyleAttrs[static_cast<size_t>(n)];
        if (!cached) cached = MakeTextStyleAttr(n);
        return *cached;
    }
    FOtherTextStyleAttr = MakeTextStyleAttr(n);
    return FOtherTextStyleAttr;
}

AnsiString TRVCSSHTMLWriter::MakeTextStyleAttr(int n) const {
    if (Inline()) {
        TMemoryStream m;
        TextStyle(n).SaveCSSToStream(m, nullptr, false, FOptions.Contains(TRVSaveOption::rvsoUTF8));
        return "style=\"" + StreamText(m) + "\"";
    }
    return "class=" + HTMLAttrValueA("rvts" + std::to_string(n), FOptions);
}

AnsiString TRVCSSHTMLWriter::ClearDecl(const TCustomRVItemInfo& item, bool bare, bool spaceBefore) const {
    AnsiString decl;
    if (item.ClearLeft() && item.ClearRight()) decl = "clear: both;";
    else if (item.ClearLeft()) decl = "clear: left;";
    else if (item.ClearRight()) decl = "clear: right;";
    if (decl.empty()) return decl;
    if (!bare) decl = "style=\"" + decl + "\"";
    return spaceBefore ? " " + decl : decl;
}

// Page break and clear go into one declaration list, because an element may carry only one style
// attribute. ClearDecl is therefore asked for its bare form.
AnsiString TRVCSSHTMLWriter::ItemParaDecls(const TCustomRVItemInfo& item, bool bare, bool spaceBefore) const {
    AnsiString decl;
    if (item.PageBreakBefore()) decl = "page-break-before: always;";
    if (item.ClearLeft() || item.ClearRight()) AppendWithSpaceA(decl, ClearDecl(item, true, false));
    if (decl.empty()) return decl;
    if (!bare) decl = "style=\"" + decl + "\"";
    return spaceBefore ? " " + decl : decl;
}

// Outside inline mode the answer holds just the item's own page break and clear, since the
// paragraph style comes from its class. ignoreLeftIndents is set for paragraphs with a list level,
// which brings its own indent.
AnsiString TRVCSSHTMLWriter::ParaInlineDecls(const TCustomRVItemInfo& item, bool ignoreLeftIndents) const {
    AnsiString decls;
    if (Inline()) {
        TMemoryStream m;
        ParaStyle(item.ParaNo).SaveCSSToStream(m, nullptr, false, false, ignoreLeftIndents);
        decls = StreamText(m);
    }
    const AnsiString item_ = ItemParaDecls(item, true, false);
    if (!item_.empty()) decls += (decls.empty() ? "" : " ") + item_;
    return decls;
}

// Paragraph style 0 has no class unless NoDef() holds, so the answer may be empty. Style 2 with a
// page break gives class rvps2 followed by a style attribute.
AnsiString TRVCSSHTMLWriter::ParaStyleAttr(const TCustomRVItemInfo& item, bool ignoreLeftIndents) const {
    if (Inline()) return "style=\"" + ParaInlineDecls(item, ignoreLeftIndents) + "\"";
    if (item.ParaNo > 0 || NoDef())
        return "class=" + HTMLAttrValueA("rvps" + std::to_string(item.ParaNo), FOptions) +
               ItemParaDecls(item, false, true);
    return ItemParaDecls(item, false, false);
}

// In div mode the inner alignment div, if there is one, ends before the outer; otherwise the
// paragraph number gives the tag again. curPara is left as it is, and the caller sets its next
// value.
void TRVCSSHTMLWriter::ClosePara(int& curPara, bool& divMode, AnsiString& divAlign) const {
    if (divMode) {
        if (!divAlign.empty()) Write("</div>");
        Line("</div>");
        divAlign.clear();
    } else {
        Write("</");
        Write(ParaTagName(curPara));
        Write(">\r\n");
    }
    divMode = false;
}

// curPara is the paragraph number of the open p, heading or div (-1 for none), divMode and
// divAlign tell how to end it, and marker is the list marker whose item is open. An item that
// begins a paragraph first closes the old element, then opens its own, and then its content is
// written.
void TRVCSSHTMLWriter::WriteBody(StringView cpPrefix, TColor color, TColor& currentFileColor, TRVHTMLBullets* bullets) {
    FData.DoBeforeSaving();
    FCPPrefix = cpPrefix.empty() ? StringView(u"RaveDoveCheckpoint") : cpPrefix;
    std::unique_ptr<TRVHTMLBullets> ownBullets;
    // A caller's list is used when given, so nested documents reuse the page's picture files;
    // without one, the bullets of this document still share through a list made here.
    if (!bullets) {
        ownBullets = std::make_unique<TRVHTMLBullets>();
        bullets = ownBullets.get();
    }
    const TFontInfos& fonts = FStyle.TextStyles();
    FStyle0IsDefault = fonts.Count() > 0 && !fonts.At(0).Jump() && fonts.At(0).BackColor() == clNone && !NoDef();
    const TRVStyle* style = &FStyle;
    int curPara = -1;
    bool divMode = false;
    AnsiString divAlign;
    const TRVMarkerItemInfo* marker = nullptr;
    // Levels whose list item stays open around a deeper list (a list stands inside an item in HTML).
    std::vector<int> openItems;
    for (int i = 0; i < FData.ItemCount(); ++i) {
        TCustomRVItemInfo& item = *FData.GetItem(i);
        if (!item.SameAsPrev()) {
            if (i > 0 && curPara == -1 && !marker) Write("\r\n");
            if (item.BR()) {
                Write("<br" + ClearDecl(item, false, true) + HTMLEmptyTagEnd(FOptions) + ">");
            } else {
                // Markers are never text items (whose style numbers are not negative).
                auto* itemMarker = item.StyleNo < 0 ? dynamic_cast<TRVMarkerItemInfo*>(&item) : nullptr;
                // Null for everything but a marker with a list level; such items go on as ordinary
                // paragraphs or breaks.
                const TRVListLevel* level = itemMarker ? itemMarker->GetLevelInfo(style) : nullptr;
                if (marker) {
                    // When level 0 is followed by level 2 of the same list, 0 goes on openItems
                    // and no end tag is written, since the nested list must stand inside the open
                    // li.
                    const bool deeper = level && !FOptions.Contains(TRVSaveOption::rvsoMarkersAsText) &&
                                        itemMarker->ListNo == marker->ListNo && itemMarker->Level > marker->Level;
                    if (deeper) {
                        openItems.push_back(marker->Level);
                        Line("");
                    } else {
                        Line("</li>");
                    }
                    WriteParaHTMLCode(i, false);
                } else if (curPara != -1) {
                    ClosePara(curPara, divMode, divAlign);
                    WriteParaHTMLCode(i, false);
                }
                // Pictures are drawn on this colour: the paragraph's own background if it has one,
                // else the page's.
                const TColor paraColor = ParaStyle(item.ParaNo).Background().Color();
                currentFileColor = paraColor != clNone ? paraColor : color;
                if (item.StyleNo == rvsnBreak) {
                    // A break opens nothing; an open list ends before it (its item was closed above).
                    if (marker) marker->HTMLOpenOrCloseTags(FStream, marker->Level, -1, style, true, &openItems);
                    marker = nullptr;
                    curPara = -1;
                } else if (level && FOptions.Contains(TRVSaveOption::rvsoMarkersAsText)) {
                    WriteParaHTMLCode(i, true);
                    const AnsiString tag(ParaTagName(item.ParaNo));
                    if (Inline() || (item.ParaNo == 0 && !NoDef()))
                        Write("<" + tag + " style=\"" + ParaInlineDecls(item, true) + " " +
                              level->GetIndentCSSForTextVersion() + "\">");
                    else
                        Write("<" + tag + " " + ParaStyleAttr(item, true) + " style=\"" +
                              level->GetIndentCSSForTextVersion() + "\">");
                    curPara = item.ParaNo;
                } else if (level) {
                    // Takes the marker before this one, so it has to run before marker is
                    // replaced.
                    itemMarker->SaveHTMLSpecial(FStream, marker, style, true, &openItems);
                    WriteParaHTMLCode(i, true);
                    marker = itemMarker;
                    // The number is stated so that a list resumed after other text goes on
                    // correctly: Counter 4 is written as 4, where a browser counting anew would
                    // show 1. XHTML 1.1 has no value attribute on li.
                    AnsiString li = level->HTMLNumbered() && !FOptions.Contains(TRVSaveOption::rvsoXHTML)
                                        ? "<li value=" + HTMLIntAttrValueA(itemMarker->Counter, FOptions)
                                        : AnsiString("<li");
                    AnsiString attr = ParaStyleAttr(item, true);
                    const AnsiString liCSS = Out(itemMarker->GetLICSS(FData, i, FPath, FImagesPrefix, FImgSaveNo,
                                                                      currentFileColor, FOptions, bullets));
                    // One style attribute: the list item's declarations join the paragraph's.
                    const size_t styleAt = attr.find("style=\"");
                    if (!liCSS.empty() && styleAt != AnsiString::npos) {
                        // The search starts 7 characters on, behind the opening quote, and so
                        // finds the closing one. If the paragraph's style holds "a: b;" and the
                        // list item's holds "c: d", the result holds "a: b; c: d". The last
                        // character of liCSS is cut off, so it must be the closing quote.
                        const size_t close = attr.find('"', styleAt + 7);
                        const size_t from = liCSS.find('"') + 1;
                        attr.insert(close, " " + liCSS.substr(from, liCSS.size() - 1 - from));
                    } else {
                        attr += liCSS;
                    }
                    if (!attr.empty()) li += (attr[0] == ' ' ? "" : " ") + attr;
                    Write(li + ">");
                    curPara = -1;
                } else {
                    // An ordinary paragraph ends the list; the target level -1 stands for no level
                    // left open.
                    if (marker && !itemMarker) {
                        marker->HTMLOpenOrCloseTags(FStream, marker->Level, -1, style, true, &openItems);
                        marker = nullptr;
                    }
                    WriteParaHTMLCode(i, true);
                    AnsiString a = ParaStyleAttr(item, false);
                    if (!a.empty()) a = " " + a;
                    // Items with this property are not put in a p, which in HTML cannot hold block
                    // elements such as tables; they get a div. The align attribute used below does
                    // not exist in XHTML 1.1, hence the test for it.
                    if (!itemMarker && item.GetBoolValue(TRVItemBoolProperty::rvbpNoHTML_P)) {
                        Write("<div" + a + ">");
                        const TRVAlignment align = ParaStyle(item.ParaNo).Alignment();
                        divAlign.clear();
                        if (!FOptions.Contains(TRVSaveOption::rvsoXHTML)) {
                            if (align == TRVAlignment::rvaRight) divAlign = "<div align=right>";
                            else if (align == TRVAlignment::rvaCenter) divAlign = "<div align=center>";
                        }
                        Write(divAlign);
                        divMode = true;
                    } else {
                        Write("<");
                        Write(ParaTagName(item.ParaNo));
                        Write(a);
                        Write(">");
                    }
                    curPara = item.ParaNo;
                }
            }
        }
        WriteItemContent(i, currentFileColor, bullets);
    }
    // No further item comes that would close the last list item or paragraph, so both are closed
    // here, with ItemCount() as the number given to the host.
    if (marker) {
        Line("</li>");
        WriteParaHTMLCode(FData.ItemCount(), false);
        marker->HTMLOpenOrCloseTags(FStream, marker->Level, -1, style, true, &openItems);
    }
    if (curPara != -1) {
        ClosePara(curPara, divMode, divAlign);
        WriteParaHTMLCode(FData.ItemCount(), false);
    }
    WriteCheckpointAnchor(FData.NotAddedCP(), false, FCPPrefix, FCPNo);
    WriteNoteDocuments(false, true, color, bullets);
    WriteNoteDocuments(true, true, color, bullets);
}

void TRVCSSHTMLWriter::WriteItemContent(int itemNo, TColor currentFileColor, TRVHTMLBullets* bullets) {
    TCustomRVItemInfo& item = *FData.GetItem(itemNo);
    // Comes before any link tag, since an a element may not stand inside another, and before the
    // style test below, so the anchor is written even for an item whose text is kept out.
    WriteCheckpointAnchor(item.Checkpoint.get(), false, FCPPrefix, FCPNo);
    const int n = ItemTextStyle(item);
    if (n < 0) {
        bool linkOpen = false;
        if (IsHyperlink(item)) {
            const String tag = MakeHyperlinkOpenTag(itemNo, {});
            if (!tag.empty()) {
                Write(Out(tag));
                linkOpen = true;
            }
        }
        WriteItemMarkup(itemNo, currentFileColor, true, bullets);
        if (linkOpen) Write("</a>");
        return;
    }
    if (!IsTextStyleSavedToHTML(n)) return;
    const bool heading = ParaStyle(item.ParaNo).IsHeading(6);
    auto openSpan = [this](std::string_view attr) {
        Write("<span ");
        Write(attr);
        Write(">");
    };
    // Browsers give headings a font of their own; style 0 is laid over it first, and the item's
    // own style then goes inside.
    if (heading) openSpan(TextStyleAttr(0));
    bool linkWritten = false, styleSpan = false;
    String hint;
    if (IsHyperlink(item)) {
        const String tag = MakeHyperlinkOpenTag(itemNo, TextStyleAttr(n));
        if (!tag.empty()) {
            Write(Out(tag));
            linkWritten = true;
        }
    }
    // Also reached for a link for which the host gave nothing: it is written as plain text in its
    // style. End tags follow in reverse order: hint, link or style, heading.
    if (!linkWritten) {
        if (!(n == 0 && FStyle0IsDefault && !Inline())) {
            openSpan(TextStyleAttr(n));
            styleSpan = true;
        }
        hint = HintAttribute(itemNo);
        if (!hint.empty()) openSpan(Out(hint));
    }
    if (item.StyleNo >= 0) WriteHTMLTextOfItem(itemNo, true);
    else WriteItemMarkup(itemNo, currentFileColor, true, bullets);
    if (!hint.empty()) Write("</span>");
    if (linkWritten) Write("</a>");
    else if (styleSpan) Write("</span>");
    if (heading) Write("</span>");
}

} // namespace

bool TCustomRVData::SaveHTMLToStreamEx(TStream& stream, StringView path, StringView title, StringView imagesPrefix,
                                       StringView extraStyles, StringView externalCSS, StringView cpPrefix,
                                       TRVSaveOptions options, TColor color, TColor& currentFileColor, int& imgSaveNo,
                                       int leftMargin, int topMargin, int rightMargin, int bottomMargin,
                                       const TRVBackground* background, TRVHTMLBullets* bullets) {
    // Tested before a writer is made, because its constructor dereferences the style sheet.
    if (!GetRVStyle()) return false;
    currentFileColor = color;
    try {
        return RVWriteHTMLPage(stream, options, [&](TRVHTMLOutputStream& out) {
            TRVCSSHTMLWriter writer(*this, out, path, imagesPrefix, options, imgSaveNo);
            const bool first = options.Contains(TRVSaveOption::rvsoFirstOnly);
            const bool middle = options.Contains(TRVSaveOption::rvsoMiddleOnly);
            const bool last = options.Contains(TRVSaveOption::rvsoLastOnly);
            // With none of the three options the whole page is written; one of them gives just its
            // part, and two together give nothing.
            if (!middle && !last)
                writer.WriteHead(title, externalCSS, extraStyles, color, leftMargin, topMargin, rightMargin, bottomMargin,
                                 background);
            if (!first && !last) writer.WriteBody(cpPrefix, color, currentFileColor, bullets);
            if (!first && !middle) writer.WriteTail();
            return true;
        });
    } catch (...) {
        return false;
    }
}

} // namespace brimlow
