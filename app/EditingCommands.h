// The work behind the main window's editing commands that needs no control: the style conversions
// of the font boxes and link commands, the size box's text, and the picture files (loading by content,
// the proposed name and filter for saving, writing the stored bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/String.h"
#include "platform/graphics/Graphic.h"

namespace brimlow {

class TRVStyle;

// The codes of the text style conversions the main window asks the editor for.
constexpr int kConvertFontName = 4;   // FontName := the font name box's choice
constexpr int kConvertFontSize = 6;   // Size := the size box's choice
constexpr int kConvertMakeLink = 9;   // underlined, blue ($FF0000), a jump with the sheet's jump cursor
constexpr int kConvertRemoveLink = 10; // no underline, no jump; the colour stays

// The text style of rvs that equals style StyleNo changed as UserData says (any other code changes
// nothing): StyleNo itself when it is equal, else the lowest equal index, else a new style added at the
// end (not Standard). FontName and FontSize are the values codes 4 and 6 apply.
int ConvertTextStyle(TRVStyle& rvs, int StyleNo, int UserData, const String& FontName, int32_t FontSize);

// The size box's text as a size: none for empty text (the box is being typed into); raises
// EConvertError for anything but an integer in the settings' range 1-1638.
std::optional<int32_t> FontSizeFromText(StringView text);

// The filters of the picture dialogs ("|"-separated caption and pattern pairs).
extern const char16_t* const kOpenPictureFilter;
extern const char16_t* const kSavePictureFilter;
// Picture files larger than this are refused before anything is read.
constexpr int64_t kMaxPictureFileSize = int64_t(64) << 20;

// The picture in a file, its class chosen by the file's content, not by its name. Raises EFOpenError or
// EReadError (no regular file, unreadable, larger than kMaxPictureFileSize) and EInvalidGraphic (no
// picture of a known class).
std::unique_ptr<TGraphic> LoadPictureFromFile(StringView FileName);

// What the save dialog proposes for a picture item: the last component of its name made valid as a
// file name, else "Picture" with the extension of its class; and the filter (1-based) of
// kSavePictureFilter that the name's extension selects.
struct TPictureFileProposal {
    String FileName;
    int FilterIndex;
};
TPictureFileProposal ProposePictureFileName(StringView ItemName, const TGraphic& graphic);

// The extension of the picture's stored format (".png", ".jpg", ".gif", ".bmp", ".ico", ".emf" or
// ".wmf"); empty for a class of no known format.
String PictureFileExtension(const TGraphic& graphic);
// The name the save dialog answered, with the picture's extension added when the name has none (a
// name ending in "." has none either: the dot goes); a name with any extension stays as it is.
String PictureFileNameWithExtension(StringView FileName, const TGraphic& graphic);

// Writes the picture's stored bytes to the file. Raises EFCreateError or EWriteError.
void SavePictureToFile(const TGraphic& graphic, StringView FileName);

} // namespace brimlow
