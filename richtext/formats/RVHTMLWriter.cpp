/*
 * Gathers the bytes of an HTML page into blocks and writes the parts of a page that do not depend
 * on how styles are expressed, such as item text, link tags, anchors, encoding names and note
 * documents. SaveHTML and SaveHTMLEx create a file and hand it to the stream forms, whose output
 * goes through TRVHTMLOutputStream. Questions to the host climb from the document being written to
 * its absolute root and end in the events of TRVRootData. One picture counter is passed by
 * reference through the page and its notes, so their numbering goes on instead of starting again.
 */
#include "richtext/formats/RVHTMLWriter.h"

#include <algorithm>
#include <climits>

#include "platform/core/CodePage.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "richtext/model/RVFuncs.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

constexpr std::string_view kCRLF = "\r\n";

const TRVStyle& StyleOf(TCustomRVData& data) {
    // The writers are entered only with a style sheet (the callers check).
    return *data.GetRVStyle();
}

} // namespace

void TRVHTMLOutputStream::Flush() {
    if (FSize == 0) return;
    // Emptied before the target sees it: a target that raises does not get the same bytes again.
    const size_t size = FSize;
    FSize = 0;
    FTarget.WriteBuffer(FBlock.get(), static_cast<int64_t>(size));
}

// The new capacity is the largest of twice the old one, what the write needs and two blocks: a
// first write of 10 bytes gives max(0, 10, 131072) = 131072. Added flushes from 64 KB on, so at
// most 65535 bytes wait between writes, and pieces of up to 64 KB fit without growing again.
void TRVHTMLOutputStream::Grow(size_t n) {
    const size_t capacity = std::max({2 * FCapacity, FSize + n, 2 * kBlock});
    std::unique_ptr<char[]> block(new char[capacity]);
    // Before the first growth FBlock is null, which memcpy must not be given even for zero bytes.
    if (FSize > 0) std::memcpy(block.get(), FBlock.get(), FSize);
    FBlock = std::move(block);
    FCapacity = capacity;
}

// Copies first and then replaces inside the block, which works because both references are six
// characters long.
void TRVHTMLOutputStream::AppendXHTML(std::string_view text) {
    static constexpr std::string_view kNbsp = "&nbsp;", kNumeric = "&#160;";
    // The same length: the text fits where it would have fitted unchanged.
    char* const start = Room(text.size());
    std::memcpy(start, text.data(), text.size());
    const std::string_view written(start, text.size());
    for (size_t p = written.find(kNbsp); p != std::string_view::npos; p = written.find(kNbsp, p + kNbsp.size()))
        std::memcpy(start + p, kNumeric.data(), kNumeric.size());
    // Counted only after the replacement, because Added may pass the block to the target at once.
    Added(text.size());
}

// FStyle has to be bound before FPageCodePage is computed from it; the order of the members in the
// class keeps this so.
TRVHTMLWriterBase::TRVHTMLWriterBase(TCustomRVData& data, TRVHTMLOutputStream& stream, StringView path, StringView imagesPrefix,
                                     TRVSaveOptions options, int& imgSaveNo, bool cssVersion)
    : FData(data), FStream(stream), FStyle(StyleOf(data)), FPath(path), FImagesPrefix(imagesPrefix),
      FOptions(options), FImgSaveNo(imgSaveNo), FCSSVersion(cssVersion), FPageCodePage(HTMLPageCodePage(FStyle)) {}

// The code is converted but not escaped, so the host can give markup. spaceBefore parts it from a
// tag name just written and adds nothing when there is no code.
void TRVHTMLWriterBase::WriteExtraCode(TRVHTMLSaveArea area, bool spaceBefore) const {
    const String code = FData.GetExtraHTMLCode(area, FCSSVersion);
    if (code.empty()) return;
    if (spaceBefore) Write(" ");
    Write(Out(code));
}

// For the code after a paragraph, itemNo is the item that begins the next one, or ItemCount()
// after the last, so a handler must not use it as an index unchecked.
void TRVHTMLWriterBase::WriteParaHTMLCode(int itemNo, bool paraStart) const {
    const String code = FData.GetParaHTMLCode(&FData, itemNo, paraStart, FCSSVersion);
    if (!code.empty()) Write(Out(code));
}

void TRVHTMLWriterBase::WriteCheckpointAnchor(const TRVCPInfo* cp, bool newLineBefore, StringView prefix,
                                              int& cpNo) const {
    if (!cp) return;
    if (newLineBefore) Write(kCRLF);
    String name;
    if (FOptions.Contains(TRVSaveOption::rvsoUseCheckpointsNames) && !cp->Name.empty()) name = cp->Name;
    else name = String(prefix) + Utf8ToUtf16(std::to_string(cpNo));
    Line("<a name=\"" + Out(EscapeHTMLAttrValue(name)) + "\"></a>");
    // Named checkpoints count too. With prefix "cp" and a count from 0, a checkpoint written under
    // its own name uses up 0, and the next one without a name becomes "cp1".
    ++cpNo;
}

// Answers UTF-16 text, which the caller still converts with Out. The target is escaped, while
// extras go in as the host gave them and must be ready attributes. An empty answer tells the
// caller to write no end tag either.
String TRVHTMLWriterBase::MakeHyperlinkOpenTag(int itemNo, std::string_view attributes) const {
    TCustomRVItemInfo* item = FData.GetItem(itemNo);
    String target, extras;
    FData.WriteHyperlink(item->JumpID + FData.FirstJumpNo(), &FData, itemNo, TRVSaveFormat::rvsfHTML, target, extras);
    if (target.empty() && extras.empty()) return {};
    if (!extras.empty()) extras = u" " + extras;
    String attrs = attributes.empty() ? String() : u" " + Utf8ToUtf16(attributes);
    if (target.empty()) return u"<a" + attrs + extras + u">";
    return u"<a" + attrs + u" href=\"" + EscapeHTMLAttrValue(target) + u"\"" + extras + u">";
}

String TRVHTMLWriterBase::HintAttribute(int itemNo) const {
    String hint;
    FData.GetItem(itemNo)->GetExtraStrProperty(TRVExtraItemStrProperty::rvespHint, hint);
    return MakeHintAttribute(TRVSaveFormat::rvsfHTML, hint);
}

bool TRVHTMLWriterBase::IsTextStyleSavedToHTML(int styleNo) const {
    const TRVTextOptions o = TextStyle(styleNo).Options();
    return !(o.Contains(TRVTextOption::rvteoRTFCode) && !o.Contains(TRVTextOption::rvteoHTMLCode));
}

// Style numbers from 0 on mark text items. Others may borrow an associated style, resolved
// together with the item's paragraph number.
int TRVHTMLWriterBase::ItemTextStyle(const TCustomRVItemInfo& item) const {
    if (item.StyleNo >= 0) return FData.GetActualStyle(item);
    const int associated = item.GetAssociatedTextStyleNo();
    if (associated < 0) return -1;
    return FData.GetActualStyle2(associated, item.ParaNo);
}

bool TRVHTMLWriterBase::IsHyperlink(const TCustomRVItemInfo& item) const {
    return item.GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, &FStyle);
}

void TRVHTMLWriterBase::WriteHTMLTextOfItem(int itemNo, bool symbolToEntities) const {
    const bool utf8 = FOptions.Contains(TRVSaveOption::rvsoUTF8);
    TRVRawByteString hostText;
    if (FData.SaveItemToFile(FPath, &FData, itemNo, TRVSaveFormat::rvsfHTML, utf8, hostText)) {
        // Under UTF-8 the host's text arrives as raw UTF-16 bytes and is converted; otherwise its
        // bytes are written as they come.
        Write(utf8 ? Utf16ToUtf8(RawUnicodeToString(hostText)) : hostText);
        return;
    }
    const TCustomRVItemInfo& item = *FData.GetItem(itemNo);
    const TRVRawByteString& text = item.ItemText;
    // An empty item alone in its paragraph gets a br, since browsers collapse a paragraph with no
    // content and the blank line would vanish. The test against ItemCount() comes first, so
    // IsParaStart is not asked about an item past the end.
    if (text.empty() && FData.IsFromNewLine(itemNo) &&
        (itemNo + 1 == FData.ItemCount() || FData.IsParaStart(itemNo + 1))) {
        Write("<br" + HTMLEmptyTagEnd(FOptions) + ">");
        return;
    }
    const int styleNo = FData.GetActualStyle(item);
    const TFontInfo& style = TextStyle(styleNo);
    const bool isHTMLCode = style.Options().Contains(TRVTextOption::rvteoHTMLCode);
    // Letters in the Symbol font stand for that font's own glyphs, so their codes are mapped to
    // entities rather than escaped as plain letters.
    const bool symbol = symbolToEntities && AsciiSameText(StringView(style.FontName()), StringView(u"Symbol"));
    if (item.IsUnicode()) {
        if (symbol) Write(SymbolRawUnicodeToHTMLEntities(text));
        else if (utf8)
            FStream.AppendBounded(EscapedHTMLTextBound(text.size()),
                                  [&](char* d) { return PutEscapedHTMLText(d, text, isHTMLCode); });
        else
            FStream.AppendBounded(HTMLCharRefsBound(text.size()),
                                  [&](char* d) { return PutHTMLCharRefs(d, text, isHTMLCode); });
        return;
    }
    if (symbol) {
        Write(SymbolFontToHTMLEntities(text));
        return;
    }
    const int codePage = FData.GetStyleCodePage(styleNo);
    // With a style in code page 1251 on a 1252 page, byte 0xE0 is a Cyrillic letter but would be
    // read as a Latin one, so such text goes out as references. The cast matters where char is
    // signed: 0xE0 would be -32 and fail the test. UTF-8 output skips this, as its text is
    // converted from the style's code page below.
    if (!utf8 && ResolveCodePage(codePage) != FPageCodePage &&
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; })) {
        // 8-bit text of another code page than the page's: its characters as references, never its
        // bytes read in the wrong code page.
        const TRVRawByteString raw = AnsiToUnicodeText(codePage, text);
        FStream.AppendBounded(HTMLCharRefsBound(raw.size()), [&](char* d) { return PutHTMLCharRefs(d, raw, isHTMLCode); });
        return;
    }
    AnsiString escaped = EscapeHTMLAnsiText(text, isHTMLCode);
    Write(utf8 ? AnsiToUTF8Text(codePage, escaped) : escaped);
}

void TRVHTMLWriterBase::WriteItemMarkup(int itemNo, TColor currentFileColor, bool useCSS,
                                        TRVHTMLBullets* bullets) const {
    const bool utf8 = FOptions.Contains(TRVSaveOption::rvsoUTF8);
    TRVRawByteString hostText;
    if (FData.SaveItemToFile(FPath, &FData, itemNo, TRVSaveFormat::rvsfHTML, utf8, hostText)) {
        Write(utf8 ? Utf16ToUtf8(RawUnicodeToString(hostText)) : hostText);
        return;
    }
    TCustomRVItemInfo* item = FData.GetItem(itemNo);
    item->SaveToHTML(FStream, FData, itemNo, item->ItemText, FPath, FImagesPrefix, FImgSaveNo, currentFileColor,
                     FOptions, useCSS, bullets);
}

// Tries UTF-8, then the charset of text style 0, then the default code page, where 0 stands for
// the system's ANSI page. Code page 1251 gives windows-1251. An empty answer makes the callers
// leave the encoding out.
AnsiString TRVHTMLWriterBase::EncodingName() const {
    if (FOptions.Contains(TRVSaveOption::rvsoUTF8)) return "UTF-8";
    const TFontInfos& fonts = FStyle.TextStyles();
    AnsiString name = fonts.Count() > 0 ? CharsetToHTMLEncoding(fonts.At(0).Charset()) : AnsiString();
    if (!name.empty()) return name;
    // The page must name the code page its 8-bit text is in, or readers guess another one.
    const int codePage = FStyle.DefCodePage() == 0 ? GetACP() : FStyle.DefCodePage();
    if (codePage == 65001) return "UTF-8";
    if (codePage == 20866) return "KOI8-R";
    if (codePage == 28591) return "ISO-8859-1";
    if (codePage >= 874 && codePage <= 1258) return "windows-" + std::to_string(codePage);
    if (auto iconv = CodePageIconvName(codePage)) return *iconv;
    return {};
}

void TRVHTMLWriterBase::WriteXMLDeclaration() const {
    Write("<?xml version=\"1.0\"");
    const AnsiString encoding = EncodingName();
    if (!encoding.empty()) Write(" encoding=\"" + encoding + "\"");
    Line("?>");
}

void TRVHTMLWriterBase::WriteCharsetMeta() const {
    const AnsiString encoding = EncodingName();
    if (encoding.empty()) return;
    Line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + encoding + "\"" +
         HTMLEmptyTagEnd(FOptions) + ">");
}

void TRVHTMLWriterBase::WriteNoteDocuments(bool endnotes, bool useCSS, TColor color, TRVHTMLBullets* bullets) const {
    // The body of a note document ends by calling this method as well. Going on only for a root
    // that is not itself a note document keeps notes from being written again inside notes.
    if (!FData.GetFlags().Contains(TRVFlag::rvflRoot) || dynamic_cast<TRVNoteData*>(&FData)) return;
    TRVSaveOptions options = FOptions;
    // A note is written as a body only, without head and tail. The other two options must go,
    // because the CSS writer leaves out every part when two of the three are set.
    options.Include(TRVSaveOption::rvsoMiddleOnly);
    options.Exclude(TRVSaveOption::rvsoFirstOnly);
    options.Exclude(TRVSaveOption::rvsoLastOnly);
    auto next = [&](const TCustomRVNoteItemInfo* note) -> TCustomRVNoteItemInfo* {
        if (endnotes) return GetNextNoteInData<TRVEndnoteItemInfo>(FData, note);
        return GetNextNoteInData<TRVFootnoteItemInfo>(FData, note);
    };
    TCustomRVNoteItemInfo* note = next(nullptr);
    if (!note) return;
    const AnsiString grey = ColorToHTMLA(0xC0C0C0, false);
    const AnsiString colourPart = !useCSS && !FOptions.Contains(TRVSaveOption::rvsoForceNonTextCSS)
                                      ? "color=\"" + grey + "\""
                                      : "style= \"color : " + grey + "\"";
    Write("<hr " + HTMLBooleanAttr("noshade", FOptions) + " " + colourPart + " width=\"30%\" align=\"left\" size=\"2\" " +
          HTMLEmptyTagEnd(FOptions) + ">");
    TRVSeqList* list = FData.GetSeqList(false);
    for (; note; note = next(note)) {
        note->GetIndexInList(list);
        Write("<a name=\"" + note->GetHTMLAnchorName() + "\"></a>");
        // The call needs a colour to write to; each note starts from the page colour, and what it
        // leaves here is dropped.
        TColor currentFileColor = color;
        if (useCSS)
            note->Document().SaveHTMLToStreamEx(FStream, FPath, {}, FImagesPrefix, {}, {}, {}, options, color,
                                                currentFileColor, FImgSaveNo, 0, 0, 0, 0, nullptr, bullets);
        else
            note->Document().SaveHTMLToStream(FStream, FPath, {}, FImagesPrefix, options, color, FImgSaveNo, 0, 0, 0, 0,
                                              nullptr, bullets);
    }
}

String TRVHTMLWriterBase::BackgroundLocation(const TRVBackground* background, TColor color) const {
    // The null test has to come first. An empty answer also means that no picture file was
    // written.
    if (!background || background->Style == TBackgroundStyle::bsNoBitmap || background->Bitmap.Empty()) return {};
    return FData.SaveBackgroundToHTML(background->Bitmap, color, FPath, FImagesPrefix, FImgSaveNo, FOptions);
}

// --- The document's operations -------------------------------------------------------------------------

namespace {

// Runs a file form of a writer: the file is created (or truncated), the page's folder is the picture
// folder; any error answers False.
template <typename Save>
bool SaveHTMLFile(StringView fileName, Save save) {
    try {
        // fmCreate empties an existing file at once, so a save that fails later does not bring the
        // old page back.
        TFileStream file(fileName, fmCreate);
        return save(file, ExtractFilePath(fileName));
    } catch (...) {
        return false;
    }
}

// Null at the root itself ends the climb: there the forwarding methods below would otherwise call
// themselves without end.
TCustomRVData* HookRoot(const TCustomRVData* data) {
    TCustomRVData* root = data->GetAbsoluteRootData();
    return root == data ? nullptr : root;
}

} // namespace

bool TCustomRVData::SaveHTML(StringView fileName, StringView title, StringView imagesPrefix, TRVSaveOptions options,
                             TColor color, int& imgSaveNo, int leftMargin, int topMargin, int rightMargin,
                             int bottomMargin, const TRVBackground* background) {
    return SaveHTMLFile(fileName, [&](TStream& stream, StringView path) {
        return SaveHTMLToStream(stream, path, title, imagesPrefix, options, color, imgSaveNo, leftMargin, topMargin,
                                rightMargin, bottomMargin, background, nullptr);
    });
}

bool TCustomRVData::SaveHTMLEx(StringView fileName, StringView title, StringView imagesPrefix, StringView extraStyles,
                               StringView externalCSS, StringView cpPrefix, TRVSaveOptions options, TColor color,
                               TColor& currentFileColor, int& imgSaveNo, int leftMargin, int topMargin,
                               int rightMargin, int bottomMargin, const TRVBackground* background) {
    return SaveHTMLFile(fileName, [&](TStream& stream, StringView path) {
        return SaveHTMLToStreamEx(stream, path, title, imagesPrefix, extraStyles, externalCSS, cpPrefix, options, color,
                                  currentFileColor, imgSaveNo, leftMargin, topMargin, rightMargin, bottomMargin,
                                  background, nullptr);
    });
}

String TCustomRVData::GetExtraHTMLCode(TRVHTMLSaveArea area, bool cssVersion) {
    if (TCustomRVData* root = HookRoot(this)) return root->GetExtraHTMLCode(area, cssVersion);
    return {};
}

// rvData stays the document that holds itemNo while the question climbs, since the root numbers
// its own items.
String TCustomRVData::GetParaHTMLCode(TCustomRVData* rvData, int itemNo, bool paraStart, bool cssVersion) {
    if (TCustomRVData* root = HookRoot(this)) return root->GetParaHTMLCode(rvData, itemNo, paraStart, cssVersion);
    return {};
}

// Without another root to ask, location and doDefault keep the values the caller set.
void TCustomRVData::HTMLSaveImage(TCustomRVData* rvData, int itemNo, StringView path, TColor backgroundColor,
                                  String& location, bool& doDefault) {
    if (TCustomRVData* root = HookRoot(this))
        root->HTMLSaveImage(rvData, itemNo, path, backgroundColor, location, doDefault);
}

void TCustomRVData::SaveImage2(const TGraphic& graphic, TRVSaveFormat saveFormat, StringView path,
                               StringView imagePrefix, int& imgSaveNo, String& location, bool& doDefault) {
    if (TCustomRVData* root = HookRoot(this))
        root->SaveImage2(graphic, saveFormat, path, imagePrefix, imgSaveNo, location, doDefault);
}

void TCustomRVData::PictureNotSaved(const TGraphic& graphic, TRVSaveFormat saveFormat) {
    if (TCustomRVData* root = HookRoot(this)) root->PictureNotSaved(graphic, saveFormat);
}

String TRVRootData::GetExtraHTMLCode(TRVHTMLSaveArea area, bool cssVersion) {
    String code;
    if (OnSaveHTMLExtra) OnSaveHTMLExtra(area, cssVersion, code);
    return code;
}

String TRVRootData::GetParaHTMLCode(TCustomRVData* rvData, int itemNo, bool paraStart, bool cssVersion) {
    String code;
    if (OnSaveParaToHTML) OnSaveParaToHTML(rvData, itemNo, paraStart, cssVersion, code);
    return code;
}

void TRVRootData::HTMLSaveImage(TCustomRVData* rvData, int itemNo, StringView path, TColor backgroundColor,
                                String& location, bool& doDefault) {
    // With no handler doDefault is left alone, so the caller's own setting decides.
    if (OnHTMLSaveImage) OnHTMLSaveImage(rvData, itemNo, path, backgroundColor, location, doDefault);
}

void TRVRootData::SaveImage2(const TGraphic& graphic, TRVSaveFormat saveFormat, StringView path,
                             StringView imagePrefix, int& imgSaveNo, String& location, bool& doDefault) {
    if (OnSaveImage2) OnSaveImage2(graphic, saveFormat, path, imagePrefix, imgSaveNo, location, doDefault);
}

void TRVRootData::PictureNotSaved(const TGraphic& graphic, TRVSaveFormat saveFormat) {
    if (OnPictureNotSaved) OnPictureNotSaved(graphic, saveFormat);
}

} // namespace brimlow
