// What the two HTML writers share (the page with CSS and the page with font tags): the output
// sections, host questions, checkpoint anchors, hyperlink tags, the HTML of text items, the hand-over to
// the items' own markup, extra code, the xml declaration and charset meta line, and the note documents
// after the body. Everything written is 8-bit text in the output encoding; lines end with CR LF.
#pragma once

#include <cstring>
#include <memory>
#include <typeinfo>

#include "richtext/formats/RVBackground.h"
#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

class TCustomImageList;
class TRVMarkerItemInfo;
class TRVCPInfo;

// A picture file written for an image-list image (or a list level's picture), so that bullets and
// markers showing the same image over the same colour share one file.
struct TRVHTMLBulletInfo {
    String FileName;
    const TCustomImageList* ImageList = nullptr;
    int32_t ImageIndex = 0;
    TColor BackColor = clNone;
    const TGraphic* Graphic = nullptr; // not owned
};
class TRVHTMLBullets : public TRVList<TRVHTMLBulletInfo> {};

// The location of image imageIndex of imageList (or, with graphic given, of that picture) as a file
// beside the page, drawn on currentFileColor: the file written before for the same list, index, colour
// and picture, else a new one (through the document's DoSavePicture) that is added to bullets. Empty
// when there is no such image. bullets may be none (then nothing is shared).
String SaveBulletImageHTML(const TCustomImageList* imageList, int32_t imageIndex, const TGraphic* graphic,
                           TRVHTMLBullets* bullets, TRVSaveOptions saveOptions, StringView path,
                           StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor, TCustomRVData& rvData);

// The output of an HTML page. The writers emit many small pieces; they are gathered here and passed to
// the target in large blocks (at the end of the page, or when Seek or Size asks for the target). Under
// XHTML every "&nbsp;" written through it becomes "&#160;", so the page is well-formed XML also where no
// document type declares the entity (the page without CSS has none); each write must hold whole
// references, as the writers' texts do.
class TRVHTMLOutputStream final : public TStream {
public:
    TRVHTMLOutputStream(TStream& target, bool xhtml) : FTarget(target), FXHTML(xhtml) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        if (count <= 0) return 0;
        Append(std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(count)));
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        Flush();
        return FTarget.Seek(offset, origin);
    }
    int64_t Size() override {
        Flush();
        return FTarget.Size();
    }
    bool XHTML() const { return FXHTML; }
    void Append(std::string_view text) {
        if (FXHTML) {
            AppendXHTML(text);
        } else {
            std::memcpy(Room(text.size()), text.data(), text.size());
            Added(text.size());
        }
    }
    // Writes text of at most `most` bytes as one write: put(char* start) writes it from start and
    // answers its end.
    template <typename Put>
    void AppendBounded(size_t most, Put put) {
        if (FXHTML) {
            if (FScratch.size() < most) FScratch.resize(most);
            char* const start = &FScratch[0];
            AppendXHTML(std::string_view(start, static_cast<size_t>(put(start) - start)));
        } else {
            char* const start = Room(most);
            Added(static_cast<size_t>(put(start) - start));
        }
    }
    // Passes everything gathered to the target.
    void Flush();

private:
    static constexpr size_t kBlock = 64 * 1024; // gathered before the target gets it
    // Where the next n bytes go (the block grows when they do not fit).
    char* Room(size_t n) {
        if (FCapacity - FSize < n) Grow(n);
        return FBlock.get() + FSize;
    }
    void Added(size_t n) {
        FSize += n;
        if (FSize >= kBlock) Flush();
    }
    void Grow(size_t n);
    void AppendXHTML(std::string_view text);

    TStream& FTarget;
    bool FXHTML;
    std::unique_ptr<char[]> FBlock;
    size_t FSize = 0, FCapacity = 0;
    std::string FScratch; // text before "&nbsp;" is replaced
};

// Runs write with the page's output stream: the stream itself when it already is one that fits (a
// table cell or note document inside a page), else a new one over it, flushed when write ends (also
// when it raises, so the page keeps what was written before the error).
template <typename Write>
bool RVWriteHTMLPage(TStream& stream, TRVSaveOptions options, Write write) {
    const bool xhtml = options.Contains(TRVSaveOption::rvsoXHTML);
    // A table writes each of its cells as a page of its own: the class is final, so its type alone tells.
    if (typeid(stream) == typeid(TRVHTMLOutputStream)) {
        auto& outer = static_cast<TRVHTMLOutputStream&>(stream);
        if (!xhtml || outer.XHTML()) return write(outer);
    }
    TRVHTMLOutputStream out(stream, xhtml);
    bool result;
    try {
        result = write(out);
    } catch (...) {
        try {
            out.Flush();
        } catch (...) {
        }
        throw;
    }
    out.Flush();
    return result;
}

// One pass of an HTML writer over one document.
class TRVHTMLWriterBase {
public:
    TRVHTMLWriterBase(TCustomRVData& data, TRVHTMLOutputStream& stream, StringView path, StringView imagesPrefix,
                      TRVSaveOptions options, int& imgSaveNo, bool cssVersion);

protected:
    void Write(std::string_view text) const { FStream.Append(text); }
    void Line(std::string_view text) const {
        FStream.Append(text);
        FStream.Append("\r\n");
    }
    // UTF-16 text in the output encoding.
    AnsiString Out(StringView text) const { return UnicodeToHTMLStrCP(text, FOptions, FPageCodePage); }
    void WriteExtraCode(TRVHTMLSaveArea area, bool spaceBefore) const;
    // The host's code before or after a paragraph, in the output encoding.
    void WriteParaHTMLCode(int itemNo, bool paraStart) const;
    void WriteCheckpointAnchor(const TRVCPInfo* cp, bool newLineBefore, StringView prefix, int& cpNo) const;
    // The a start tag of hyperlink item itemNo (empty when the host gives neither target nor extras).
    String MakeHyperlinkOpenTag(int itemNo, std::string_view attributes) const;
    // The hint of item itemNo as a title attribute (empty when it has none).
    String HintAttribute(int itemNo) const;
    // The text of text item itemNo: the host's, or the item's escaped in the output encoding.
    void WriteHTMLTextOfItem(int itemNo, bool symbolToEntities) const;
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
    TRVHTMLOutputStream& FStream;
    const TRVStyle& FStyle;
    StringView FPath; // the caller's, which outlive the writer
    StringView FImagesPrefix;
    TRVSaveOptions FOptions;
    int& FImgSaveNo;
    bool FCSSVersion;
    int FPageCodePage; // HTMLPageCodePage (unused under UTF-8)
};

} // namespace brimlow
