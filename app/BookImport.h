// The conversions of older-format text parts on a rich-text control that shares the book's style sheet
// (the book window's hidden editor): plain text in the configured template styles, RTF with styles
// added when needed and no base path for linked files, RVF with its own styles mapped into the sheet.
#pragma once

#include "app/BookItem.h"

namespace brimlow {

class TCustomRaveDove;

class TControlBookItemConverter final : public IBookItemConverter {
public:
    // Requires: RV has the book's style sheet and outlives this object.
    explicit TControlBookItemConverter(TCustomRaveDove& RV) : FRV(RV) {}

    TPartConversion TextToRVF(TItemPart part, StringView text, TMemoryStream& stream) override;
    TPartConversion RTFToRVF(TMemoryStream& stream) override;
    TPartConversion NormaliseRVF(TMemoryStream& stream) override;

private:
    TCustomRaveDove& FRV;
};

// The message of the information box after an import whose parts lost pictures (lostPictures parts)
// or whose RTF did not read whole (partialRTF parts); empty when both are 0.
String ImportLossText(int lostPictures, int partialRTF);

} // namespace brimlow
