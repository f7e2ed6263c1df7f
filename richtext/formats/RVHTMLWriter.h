// What the two HTML writers share (the page with CSS and the page with font tags): the output
// sections, host questions, checkpoint anchors, hyperlink tags, the HTML of text items, the hand-over to
// the items' own markup, extra code, the xml declaration and charset meta line, and the note documents
// after the body. Everything written is 8-bit text in the output encoding; lines end with CR LF.
#pragma once

#include "richtext/formats/RVBackground.h"
#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

class TCustomImageList;
class TRVMarkerItemInfo;
class TRVCPInfo;

// A picture file written for an image-list image, so that bullets and markers showing the same image
// over the same colour share one file.
struct TRVHTMLBulletInfo {
    const TCustomImageList* ImageList = nullptr;
    int32_t ImageIndex = 0;
    TColor BackColor = clNone;
    String Location;
};
class TRVHTMLBullets : public TRVList<TRVHTMLBulletInfo> {};

// The location of an image-list image as a file beside the page: one written before for the same image
// and colour, else a new file (through the document's DoSavePicture); empty when there is no image.
String RVSaveImageListImageToHTML(TCustomRVData& rvData, const TCustomImageList* imageList, int32_t imageIndex,
                                  TColor backColor, StringView path, StringView imgSavePrefix, int& imgSaveNo,
                                  TRVSaveOptions options, TRVHTMLBullets* bullets);

// The output of an XHTML page: every "&nbsp;" written through it becomes "&#160;", so the page is
// well-formed XML also where no document type declares the entity (the page without CSS has none).
// Each write must hold whole references, as the writers' texts do.
class TRVXHTMLOutputStream : public TStream {
public:
    explicit TRVXHTMLOutputStream(TStream& target) : FTarget(target) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FTarget.Seek(offset, origin); }

private:
    TStream& FTarget;
};

// Runs write with the stream an XHTML page needs (the stream itself for HTML, or when it already is one).
template <typename Write>
bool RVWriteHTMLPage(TStream& stream, TRVSaveOptions options, Write write) {
    if (!options.Contains(TRVSaveOption::rvsoXHTML) || dynamic_cast<TRVXHTMLOutputStream*>(&stream)) return write(stream);
    TRVXHTMLOutputStream xhtml(stream);
    return write(xhtml);
}

// One pass of an HTML writer over one document.
class TRVHTMLWriterBase {
public:
    TRVHTMLWriterBase(TCustomRVData& data, TStream& stream, StringView path, StringView imagesPrefix,
                      TRVSaveOptions options, int& imgSaveNo, bool cssVersion);

protected:
    void Write(std::string_view text) const;
    void Line(std::string_view text) const;
    // UTF-16 text in the output encoding.
    AnsiString Out(StringView text) const { return UnicodeToHTMLStr(text, FOptions, FStyle); }
    void WriteExtraCode(TRVHTMLSaveArea area, bool spaceBefore) const;
    AnsiString ParaHTMLCode(int itemNo, bool paraStart) const;
    void WriteCheckpointAnchor(const TRVCPInfo* cp, bool newLineBefore, StringView prefix, int& cpNo) const;
    // The a start tag of hyperlink item itemNo (empty when the host gives neither target nor extras).
    String MakeHyperlinkOpenTag(int itemNo, std::string_view attributes) const;
    // The hint of item itemNo as a title attribute (empty when it has none).
    String HintAttribute(int itemNo) const;
    AnsiString GetHTMLTextOfItem(int itemNo, bool symbolToEntities) const;
    // A non-text item (or the non-text output of an item with an associated text style): the host's
    // text or the item's own markup.
    void WriteItemMarkup(int itemNo, TColor currentFileColor, bool useCSS, TRVHTMLBullets* bullets) const;
    // The encoding the page names: UTF-8, the charset of text style 0, else the code page converted to.
    AnsiString EncodingName() const;
    void WriteXMLDeclaration() const;
    void WriteCharsetMeta() const;
    // The footnote or endnote documents of a root document, after the body.
    void WriteNoteDocuments(bool endnotes, bool useCSS, TColor color, TRVHTMLBullets* bullets) const;
    // The page background as a picture file (empty when there is none).
    String BackgroundLocation(const TRVBackground* background, TColor color) const;
    bool IsTextStyleSavedToHTML(int styleNo) const;
    // Styles by number (an index out of range reads the collection's invalid style).
    const TFontInfo& TextStyle(int no) const { return const_cast<TRVStyle&>(FStyle).TextStyles()[no]; }
    const TParaInfo& ParaStyle(int no) const { return const_cast<TRVStyle&>(FStyle).ParaStyles()[no]; }
    // The text style of an item written as text: its own for text, its associated one for others
    // (-1: none, the item writes its own markup only).
    int ItemTextStyle(const TCustomRVItemInfo& item) const;
    bool IsHyperlink(const TCustomRVItemInfo& item) const;

    TCustomRVData& FData;
    TStream& FStream;
    const TRVStyle& FStyle;
    String FPath;
    String FImagesPrefix;
    TRVSaveOptions FOptions;
    int& FImgSaveNo;
    bool FCSSVersion;
};

} // namespace brimlow
