// Writes a document that a fuzz target built as RTF, as plain text and as HTML pages of both writers, in
// memory: the writers must take whatever the readers accept. Picture files are answered by the root's
// hook (a location without a file), so a run leaves no files behind.
#pragma once

#include <cstdint>

#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVRootData.h"

namespace brimlow::fuzz {

inline void ExportAll(TRVRootData& doc, uint8_t mode) {
    doc.OnSaveImage2 = [](const TGraphic&, TRVSaveFormat, StringView, StringView, int& imgSaveNo, String& location,
                          bool& doDefault) {
        location = u"p" + Utf8ToUtf16(std::to_string(++imgSaveNo)) + u".jpg";
        doDefault = false;
    };
    TMemoryStream rtf;
    doc.SaveRTFToStream(rtf, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr);
    TMemoryStream text;
    doc.SaveTextToStream(u"", text, 80, false, (mode & 64) != 0, (mode & 128) != 0, false);
    TRVSaveOptions options{TRVSaveOption::rvsoImageSizes};
    if (mode & 1) options.Include(TRVSaveOption::rvsoXHTML);
    if (mode & 2) options.Include(TRVSaveOption::rvsoUTF8);
    if (mode & 4) options.Include(TRVSaveOption::rvsoInlineCSS);
    if (mode & 8) options.Include(TRVSaveOption::rvsoMarkersAsText);
    if (mode & 16) options.Include(TRVSaveOption::rvsoNoDefCSSStyle);
    if (mode & 32) options.Include(TRVSaveOption::rvsoForceNonTextCSS);
    int imgSaveNo = 0;
    TColor current = clNone;
    TMemoryStream css, plain;
    doc.SaveHTMLToStreamEx(css, u"", u"t", u"p", u"", u"", u"cp", options, clWhite, current, imgSaveNo, 1, 2, 3, 4,
                           nullptr, nullptr);
    doc.SaveHTMLToStream(plain, u"", u"t", u"p", options, clWhite, imgSaveNo, 1, 2, 3, 4, nullptr, nullptr);
    doc.OnSaveImage2 = nullptr;
}

} // namespace brimlow::fuzz
