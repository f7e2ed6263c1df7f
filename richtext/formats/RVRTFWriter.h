// RTF output shared by the document writer (RVRTFWriter.cpp) and the items: the tables one save
// builds once and hands to every nested save, RTF text escaping, and the character properties of
// list-level fonts. All output is 8-bit; lengths of styles are pixels turned into twips.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/String.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

class TStream;
class TGraphic;
class TCustomImageList;
class TRVStyle;
class TRVMarkerFont;
class TRVMarkerItemInfo;
class TRVListLevel;
class TCustomRVData;
struct TRVRTFTables;

// Where the host may add RTF code of its own (TCustomRVData::GetExtraRTFCode).
enum class TRVRTFSaveArea : uint8_t {
    rv_rtfs_TextStyle, rv_rtfs_ParaStyle, rv_rtfs_ListStyle, rv_rtfs_CellProps, rv_rtfs_RowProps, rv_rtfs_Doc
};

struct TRVRTFFontTableItem {
    String FontName;
    uint8_t Charset = 1;
};

// The RTF font table; an entry's index is its RTF font number.
class TRVRTFFontTable {
public:
    // The first entry with this name (case ignored) and charset, or -1.
    int Find(StringView fontName, uint8_t charset) const;
    // Find, or a new entry appended.
    int AddUnique(StringView fontName, uint8_t charset);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TRVRTFFontTableItem& Items(int index) const { return FItems.at(static_cast<size_t>(index)); }

private:
    std::vector<TRVRTFFontTableItem> FItems;
};

// The tables an outermost save builds and every nested save (cells, notes, header, footer) shares.
struct TRVRTFTables {
    TRVColorList ColorList;                  // index = RTF colour number; entry 0 is the automatic colour
    TRVIntegerList StyleToFont;              // text style -> font number
    TRVIntegerList ListOverrideOffsetsList1; // per list: override count, then first number, then running number
    TRVIntegerList ListOverrideOffsetsList2; // per list: first override number
    TRVRTFFontTable FontTable;
    double TwipsPerPixel = 15;
    bool DuplicateUnicode = true; // the document's rvrtfDuplicateUnicode
    // The next paragraph written is the first of a table row that starts a new page: its properties
    // say \pagebb (cleared once written).
    bool RowPageBreak = false;

    // The colour's number in the colour table; 0 (automatic) for clNone or a colour not there.
    int ColorIndex(TColor color) const;
    // Pixels as twips, rounded halves to even, clamped to 32 bits.
    int Twips(int64_t pixels) const;
};

// 8-bit text as RTF: unless rtfCode, "\", "{" and "}" get a backslash; bytes below 32 and from 128 on
// become \'hh, except (with specialChars) 149 "\bullet " and 160 "\~".
AnsiString EscapeRTFAnsiText(std::string_view text, bool rtfCode, bool specialChars);
// UTF-16 text as RTF: ASCII as above; some punctuation by name (unless rtfCode); the rest as \uN with,
// when duplicateUnicode or forceAnsi, the unit in codePage as its 8-bit duplicate (\ucN follows its
// length). Each UTF-16 unit is its own \u, surrogates too.
void EscapeRTFText(TStream& stream, StringView text, int codePage, bool duplicateUnicode, bool forceAnsi,
                   bool rtfCode, bool doubleBackslash);
AnsiString MakeRTFTextW(StringView text, int codePage, bool duplicateUnicode, bool rtfCode, bool forceAnsi);
inline AnsiString MakeRTFTextWDef(StringView text, int codePage, bool duplicateUnicode) {
    return MakeRTFTextW(text, codePage, duplicateUnicode, false, true);
}
// Every character that is no letter or digit replaced by "_".
String MakeRTFBookmarkName(StringView name);
// The RTF language of text style 0's charset of the style sheet (1 without one).
uint8_t DefaultTextCharset(const TRVStyle* style);
// Character properties of a list level's font: font number, styles, size, language, colour.
void WriteRTFFontProperties(TStream& stream, const TRVMarkerFont& font, const TRVRTFTables& tables,
                            const TRVStyle* style);
// A list marker's RTF: "{\listtext...\tab}\lsN\ilvlL " with its list override number (a restarting
// numbered marker takes its list's next one); the picture of picture and image-list levels;
// nothing for a marker without level.
void WriteRTFListMarker(TStream& stream, TRVMarkerItemInfo& marker, TCustomRVData& rvData, TRVRTFTables& tables);
// One RTF picture group ("{\pict...}") of the graphic shown at reqWidth x reqHeight pixels (0: its own
// size); nothing for none. Bitmaps as DIBs, metafiles and (with rvrtfSaveJpegAsJpeg) JPEG pictures with
// their bytes; other pictures are drawn through the installed picture converter onto a bitmap, written
// as a metafile of it (rvrtfSaveEMFDefault: enhanced) or (rvrtfSaveBitmapDefault) as the bitmap, and
// are left out when no converter can draw them. Data in hexadecimal, or binary under
// rvrtfSavePicturesBinary. False when a picture was left out (none and an empty picture are nothing
// to write).
bool WriteRTFPicture(TStream& stream, const TGraphic* graphic, int32_t reqWidth, TRVRTFOptions options,
                     int32_t reqHeight, double twipsPerPixel);
// Image imageIndex of the list as an RTF picture group: a metafile of its bitmap, or the bitmap under
// rvrtfSaveBitmapDefault; always hexadecimal. Nothing without a list, for an index outside it or when
// the list gives no bitmap. False when the image was left out (too large for a metafile).
bool WriteRTFImageListImage(TStream& stream, const TCustomImageList* imageList, int32_t imageIndex,
                            TRVRTFOptions options, double twipsPerPixel);
// The picture of a marker whose level is a picture or image-list level (nothing for other levels).
void WriteRTFMarkerPicture(TStream& stream, const TRVMarkerItemInfo& marker, const TRVListLevel& level,
                           TCustomRVData& rvData, const TRVRTFTables& tables);
// Writes bytes as they are.
void WriteRTF(TStream& stream, std::string_view bytes);

} // namespace brimlow
