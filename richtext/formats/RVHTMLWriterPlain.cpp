// The HTML page without CSS: text styles as font, b, i, u, s, sub and sup tags relative to text style 0
// (whose own tags enclose the body), paragraphs as div or h1..h6 elements with align and dir
// attributes, page colour, background and margins as attributes of the body element.
#include <memory>
#include <optional>
#include <vector>

#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The font tags of one style sheet under one set of options. A table's cells are written by writers of
// their own; they find the outermost writer's tags here instead of making them again for each cell.
struct TPlainFontTagCache {
    // Style is compared by address and Options by value after FontTagOptions has reduced them, so
    // a writer shares this cache only when both match.
    const TRVStyle* Style = nullptr;
    TRVSaveOptions Options;
    // Stays empty until WriteBody first needs it, and stays empty for good when rvsoDefault0Style
    // is set.
    std::optional<std::pair<AnsiString, AnsiString>> Default; // the tags around the whole body
    // An empty optional marks tags not made yet. The shift by one leaves slot 0 for number -1, so
    // style 0 is in slot 1 and style 4 in slot 5.
    std::vector<std::optional<std::pair<AnsiString, AnsiString>>> Tags; // by text style number + 1
    TPlainFontTagCache* Outer = nullptr;
};

// Points at a member of a live writer on this thread, or is null when none is active. Because each
// thread has its own pointer no lock is needed, but nested writers must be destroyed in reverse
// order of their creation.
thread_local TPlainFontTagCache* tActiveFontTags = nullptr;

// The options that font tags depend on: a cell's writer differs from its table's only in which part of
// a page it writes.
TRVSaveOptions FontTagOptions(TRVSaveOptions options) {
    options.Exclude(TRVSaveOption::rvsoFirstOnly);
    options.Exclude(TRVSaveOption::rvsoMiddleOnly);
    options.Exclude(TRVSaveOption::rvsoLastOnly);
    return options;
}

class TRVPlainHTMLWriter : public TRVHTMLWriterBase {
public:
    TRVPlainHTMLWriter(TCustomRVData& data, TRVHTMLOutputStream& stream, StringView path, StringView imagesPrefix,
                       TRVSaveOptions options, int& imgSaveNo)
        : TRVHTMLWriterBase(data, stream, path, imagesPrefix, options, imgSaveNo, false) {
        // A nested writer with the same style sheet and the same reduced options borrows the
        // active cache. Any other writer installs its own, so tags made for different styles or
        // options never mix.
        TPlainFontTagCache* active = tActiveFontTags;
        if (active && active->Style == &FStyle && active->Options == FontTagOptions(FOptions)) {
            FTags = active;
        } else {
            FOwnTags.Style = &FStyle;
            FOwnTags.Options = FontTagOptions(FOptions);
            // The previous cache has to be remembered before the next line replaces the active
            // pointer, since the destructor puts it back from here.
            FOwnTags.Outer = active;
            tActiveFontTags = &FOwnTags;
            FTags = &FOwnTags;
        }
    }
    ~TRVPlainHTMLWriter() {
        // Only a writer that installed its own cache restores the outer one; a borrower leaves the
        // active pointer alone.
        if (FTags == &FOwnTags) tActiveFontTags = FOwnTags.Outer;
    }
    // FTags may point into the writer's own FOwnTags, so a copy would go on using the source's
    // cache, even after the source is gone.
    TRVPlainHTMLWriter(const TRVPlainHTMLWriter&) = delete;
    TRVPlainHTMLWriter& operator=(const TRVPlainHTMLWriter&) = delete;

    void WriteHead(StringView title, TColor color, int left, int top, int right, int bottom,
                   const TRVBackground* background) const;
    void WriteBody(TColor color, TRVHTMLBullets* bullets);
    void WriteTail() const {
        WriteExtraCode(TRVHTMLSaveArea::rv_thms_End, false);
        Line("</body></html>");
    }

private:
    AnsiString ParaAttributes(const TCustomRVItemInfo& item) const;
    AnsiString ClearAttribute(const TCustomRVItemInfo& item) const;
    AnsiString OpeningTag(const TCustomRVItemInfo& item) const;
    AnsiString ClosingTag(int paraNo) const;
    void WriteItemContent(int itemNo, TColor color, TRVHTMLBullets* bullets);

    // The relative tags of text style n, made once per style.
    const std::pair<AnsiString, AnsiString>& FontTags(int n);

    // Filled by WriteBody and repeated inside headings by OpeningTag and ClosingTag. They stay
    // empty under rvsoDefault0Style, so headings then add nothing.
    AnsiString FOpen0, FClose0;
    int FCPNo = 0;
    TPlainFontTagCache FOwnTags;
    TPlainFontTagCache* FTags = nullptr; // the cache in effect: this writer's own or an outer writer's
};

// Makes the tags on first use and returns a reference into the shared vector. A later call with a
// higher number may resize that vector, so use the result at once and don't keep it.
const std::pair<AnsiString, AnsiString>& TRVPlainHTMLWriter::FontTags(int n) {
    // Numbers outside the style list all become -1 and share slot 0. With three styles, 2 maps to
    // slot 3, while 3 and -7 both map to slot 0.
    if (n < 0 || n >= FStyle.TextStyles().Count()) n = -1;
    const size_t slot = static_cast<size_t>(n + 1);
    std::vector<std::optional<std::pair<AnsiString, AnsiString>>>& tags = FTags->Tags;
    if (tags.size() <= slot) tags.resize(slot + 1);
    if (!tags[slot]) {
        const TFontInfo& style = TextStyle(n);
        tags[slot].emplace(Out(HTMLOpenFontTags(style, TextStyle(0), true, FOptions)),
                           HTMLCloseFontTags(style, TextStyle(0), true));
    }
    return *tags[slot];
}

// Leaves the body element open; WriteTail closes it. This lets the head, body and tail be written
// by separate calls.
void TRVPlainHTMLWriter::WriteHead(StringView title, TColor color, int left, int top, int right, int bottom,
                                   const TRVBackground* background) const {
    if (FOptions.Contains(TRVSaveOption::rvsoXHTML)) WriteXMLDeclaration();
    Line("<html><head><title>" + Out(EscapeHTMLAttrValue(title)) + "</title>");
    WriteCharsetMeta();
    WriteExtraCode(TRVHTMLSaveArea::rv_thms_Head, false);
    Line("</head>");
    // The body tag is put together in pieces: extra attribute code must come before the margins,
    // because the line with the margins also ends the tag.
    Write("<body");
    if (color != clNone) Write(" bgcolor=" + ColorToHTMLA(color, true));
    const String location = BackgroundLocation(background, color);
    if (!location.empty()) {
        Write(" background=\"" + Out(EncodeHTMLLocation(location)) + "\"");
        // The background is dereferenced only here, after a non-empty location, so that string
        // must be empty whenever background is null.
        if (background->Style != TBackgroundStyle::bsTiledAndScrolled)
            Write(" bgproperties=" + HTMLAttrValueA("fixed", FOptions));
    }
    WriteExtraCode(TRVHTMLSaveArea::rv_thms_BodyAttribute, true);
    Line(" leftmargin=" + HTMLIntAttrValueA(left, FOptions) + " topmargin=" + HTMLIntAttrValueA(top, FOptions) +
         " rightmargin=" + HTMLIntAttrValueA(right, FOptions) + " bottommargin=" + HTMLIntAttrValueA(bottom, FOptions) +
         ">");
    WriteExtraCode(TRVHTMLSaveArea::rv_thms_Body, false);
}

// Each attribute brings its own leading space, so the result can follow a tag name directly. An
// empty result also matters: WriteBody then puts no div inside the list.
AnsiString TRVPlainHTMLWriter::ParaAttributes(const TCustomRVItemInfo& item) const {
    const TParaInfo& para = ParaStyle(item.ParaNo);
    AnsiString attrs;
    switch (para.Alignment()) {
    case TRVAlignment::rvaRight: attrs += " align=" + HTMLAttrValueA("right", FOptions); break;
    case TRVAlignment::rvaCenter: attrs += " align=" + HTMLAttrValueA("center", FOptions); break;
    case TRVAlignment::rvaJustify: attrs += " align=" + HTMLAttrValueA("justify", FOptions); break;
    default: break;
    }
    if (para.BiDiMode() == TRVBiDiMode::rvbdLeftToRight) attrs += " dir=" + HTMLAttrValueA("LTR", FOptions);
    else if (para.BiDiMode() == TRVBiDiMode::rvbdRightToLeft) attrs += " dir=" + HTMLAttrValueA("RTL", FOptions);
    // HTML has no plain attribute for a page break, so this one piece of CSS is written when the
    // options allow it.
    if (FOptions.Contains(TRVSaveOption::rvsoForceNonTextCSS) && item.PageBreakBefore())
        attrs += " style=\"page-break-before: always;\"";
    return attrs;
}

AnsiString TRVPlainHTMLWriter::ClearAttribute(const TCustomRVItemInfo& item) const {
    if (item.ClearLeft() && item.ClearRight()) return " clear=" + HTMLAttrValueA("all", FOptions);
    if (item.ClearLeft()) return " clear=" + HTMLAttrValueA("left", FOptions);
    if (item.ClearRight()) return " clear=" + HTMLAttrValueA("right", FOptions);
    return {};
}

// The clear attribute belongs to br, not to div or headings, so a small line break carrying it
// goes before the block. A heading opens the style 0 tags again inside itself, and ClosingTag must
// close them in the same way.
AnsiString TRVPlainHTMLWriter::OpeningTag(const TCustomRVItemInfo& item) const {
    const TParaInfo& para = ParaStyle(item.ParaNo);
    AnsiString out;
    if (item.ClearLeft() || item.ClearRight())
        out = "<font size=1><br" + ClearAttribute(item) + HTMLEmptyTagEnd(FOptions) + "></font>";
    if (para.IsHeading(6)) return out + "<h" + std::to_string(para.OutlineLevel()) + ParaAttributes(item) + ">" + FOpen0;
    return out + "<div" + ParaAttributes(item) + ">";
}

// Takes the number of the paragraph being closed, not the one about to start; otherwise an h2
// could be closed as a div.
AnsiString TRVPlainHTMLWriter::ClosingTag(int paraNo) const {
    const TParaInfo& para = ParaStyle(paraNo);
    if (para.IsHeading(6)) return FClose0 + "</h" + std::to_string(para.OutlineLevel()) + ">";
    return "</div>";
}

void TRVPlainHTMLWriter::WriteBody(TColor color, TRVHTMLBullets* bullets) {
    FData.DoBeforeSaving();
    // Without a list from the caller, one is made that lives for this call and is shared by the
    // items and the note documents.
    std::unique_ptr<TRVHTMLBullets> ownBullets;
    if (!bullets) {
        ownBullets = std::make_unique<TRVHTMLBullets>();
        bullets = ownBullets.get();
    }
    const TRVStyle* style = &FStyle;
    if (!FOptions.Contains(TRVSaveOption::rvsoDefault0Style)) {
        if (!FTags->Default)
            FTags->Default.emplace(
                Out(HTMLOpenFontTags(TextStyle(0), TextStyle(0), false, FOptions)),
                HTMLCloseFontTags(TextStyle(0), TextStyle(0), false));
        FOpen0 = FTags->Default->first;
        FClose0 = FTags->Default->second;
        Line(FOpen0);
    }
    // While marker is set, a list is open and tags for its levels are still to be closed. The
    // paraOpen flag says that a div or heading awaits its closing tag.
    const TRVMarkerItemInfo* marker = nullptr;
    bool divWrapped = false, paraOpen = false;
    // Reads divWrapped by reference, so it must run before the next list item overwrites that
    // flag.
    auto closeListItem = [&] { Line(divWrapped ? "</li></div>" : "</li>"); };
    for (int i = 0; i < FData.ItemCount(); ++i) {
        TCustomRVItemInfo& item = *FData.GetItem(i);
        // An item that continues the previous one's paragraph skips all block handling and only
        // adds its content. One that starts with a line break stays in the open block too.
        if (!item.SameAsPrev()) {
            if (item.BR()) {
                Write("<br" + ClearAttribute(item) + HTMLEmptyTagEnd(FOptions) + ">");
            } else {
                if (marker) {
                    closeListItem();
                    WriteParaHTMLCode(i, false);
                } else if (paraOpen) {
                    // The paragraph that ends here is that of the previous item; i is at least 1,
                    // since paraOpen is set only after an earlier item.
                    Line(ClosingTag(FData.GetItem(i - 1)->ParaNo));
                    WriteParaHTMLCode(i, false);
                    paraOpen = false;
                }
                auto* itemMarker = dynamic_cast<TRVMarkerItemInfo*>(&item);
                if (item.StyleNo == rvsnBreak) {
                    // A break opens nothing; an open list ends before it (its item was closed above).
                    if (marker) marker->HTMLOpenOrCloseTags(FStream, marker->Level, -1, style, false);
                    marker = nullptr;
                } else if (itemMarker && !FOptions.Contains(TRVSaveOption::rvsoMarkersAsText) &&
                           itemMarker->GetLevelInfo(style)) {
                    // Needs the previous marker to move from its list level to the new one, so
                    // marker is reassigned only afterwards.
                    itemMarker->SaveHTMLSpecial(FStream, marker, style, false);
                    WriteParaHTMLCode(i, true);
                    marker = itemMarker;
                    const AnsiString attrs = ParaAttributes(item);
                    divWrapped = !attrs.empty();
                    if (divWrapped) Write("<div" + attrs + ">");
                    const AnsiString pageBreak =
                        FOptions.Contains(TRVSaveOption::rvsoForceNonTextCSS) && item.PageBreakBefore()
                            ? AnsiString(" style=\"page-break-before: always;\"")
                            : AnsiString();
                    // Numbered items state their counter, so a Counter of 5 shows as 5 whatever
                    // items came before it in the HTML list.
                    if (itemMarker->GetLevelInfo(style)->HTMLNumbered())
                        Write("<li value=" + HTMLIntAttrValueA(itemMarker->Counter, FOptions) + pageBreak + ">");
                    else
                        Write("<li" + pageBreak + ">");
                } else {
                    // Ordinary text ends the list: moving from the marker's level to -1 closes its
                    // levels before the new block opens.
                    if (marker && !itemMarker) {
                        marker->HTMLOpenOrCloseTags(FStream, marker->Level, -1, style, false);
                        marker = nullptr;
                    }
                    WriteParaHTMLCode(i, true);
                    Write(OpeningTag(item));
                    paraOpen = true;
                }
            }
        }
        WriteItemContent(i, color, bullets);
    }
    // The loop closes a block only when the next one starts, so the last is closed here, with
    // ItemCount() as the index one past the end.
    if (marker) {
        closeListItem();
        WriteParaHTMLCode(FData.ItemCount(), false);
        marker->HTMLOpenOrCloseTags(FStream, marker->Level, -1, style, false);
    }
    if (paraOpen) {
        Line(ClosingTag(FData.GetItem(FData.ItemCount() - 1)->ParaNo));
        WriteParaHTMLCode(FData.ItemCount(), false);
    }
    if (!FOptions.Contains(TRVSaveOption::rvsoDefault0Style)) Line(FClose0);
    WriteCheckpointAnchor(FData.NotAddedCP(), false, u"RaveDoveCheckpoint", FCPNo);
    WriteNoteDocuments(false, false, color, bullets);
    WriteNoteDocuments(true, false, color, bullets);
}

// Writes the checkpoint anchor first, so that it stays outside the link, then nests link, hint
// span and font tags around the content and closes them in reverse order.
void TRVPlainHTMLWriter::WriteItemContent(int itemNo, TColor color, TRVHTMLBullets* bullets) {
    TCustomRVItemInfo& item = *FData.GetItem(itemNo);
    WriteCheckpointAnchor(item.Checkpoint.get(), true, u"RaveDoveCheckpoint", FCPNo);
    bool linkOpen = false;
    String hint;
    if (IsHyperlink(item)) {
        const String tag = MakeHyperlinkOpenTag(itemNo, {});
        // An empty tag means no link is written, and linkOpen then stays false so that no stray
        // closing tag follows.
        if (!tag.empty()) {
            Write(Out(tag));
            linkOpen = true;
        }
    } else {
        hint = HintAttribute(itemNo);
    }
    const int n = ItemTextStyle(item);
    if (n < 0) {
        WriteItemMarkup(itemNo, color, false, bullets);
        if (item.StyleNo == rvsnBreak) Write("\r\n");
    } else if (IsTextStyleSavedToHTML(n)) {
        if (!hint.empty()) Write("<span " + Out(hint) + ">");
        // Style 0 needs no tags here, because its own already enclose the body.
        if (n != 0) Write(FontTags(n).first);
        // An item can have a text style without being text; a negative StyleNo sends it to the
        // markup writer, inside the same font tags.
        if (item.StyleNo >= 0) WriteHTMLTextOfItem(itemNo, false);
        else WriteItemMarkup(itemNo, color, false, bullets);
        // Looked up again on purpose: writing the item may run cell writers that grow the shared
        // vector and move its entries.
        if (n != 0) Write(FontTags(n).second);
        if (!hint.empty()) Write("</span>");
    }
    if (linkOpen) Write("</a>");
}

} // namespace

bool TCustomRVData::SaveHTMLToStream(TStream& stream, StringView path, StringView title, StringView imagesPrefix,
                                     TRVSaveOptions options, TColor color, int& imgSaveNo, int leftMargin,
                                     int topMargin, int rightMargin, int bottomMargin, const TRVBackground* background,
                                     TRVHTMLBullets* bullets) {
    // Writers need a style sheet, so without one nothing is written and the result is false.
    if (!GetRVStyle()) return false;
    try {
        return RVWriteHTMLPage(stream, options, [&](TRVHTMLOutputStream& out) {
            // Lives only inside this callback, so its font tag cache is taken off the thread again
            // even when writing throws.
            TRVPlainHTMLWriter writer(*this, out, path, imagesPrefix, options, imgSaveNo);
            const bool first = options.Contains(TRVSaveOption::rvsoFirstOnly);
            const bool middle = options.Contains(TRVSaveOption::rvsoMiddleOnly);
            const bool last = options.Contains(TRVSaveOption::rvsoLastOnly);
            // With no part option all three parts are written. First gives the head alone, middle
            // the body alone and last the tail alone; two of them together exclude each other's
            // parts and write nothing.
            if (!middle && !last)
                writer.WriteHead(title, color, leftMargin, topMargin, rightMargin, bottomMargin, background);
            if (!first && !last) writer.WriteBody(color, bullets);
            if (!first && !middle) writer.WriteTail();
            return true;
        });
    } catch (...) {
        // Exceptions stop here, so a caller learns of a failure only from the result.
        return false;
    }
}

} // namespace brimlow
