/*
 * Converts the text parts of older books to RVF by passing them through one rich-text control, and
 * words the message about what was lost. Plain text and RTF are first turned into RVF;
 * NormaliseRVF then loads RVF into the control and writes it back without styles. The stream
 * handed in is both source and result, and the control's document is overwritten on the way.
 */
#include "app/BookImport.h"

#include "app/Config.h"
#include "app/RVUtils.h"
#include "richtext/controls/qt/RaveDove.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The template of each part: description, ingredients, preparation, note.
const TItemStyle& PartStyle(TItemPart part) {
    // Static because a reference is returned; it also serves while Config is null.
    static const TItemStyle fallback;
    if (!Config) return fallback;
    switch (part) {
    case TItemPart::ipDescr: return Config->stDescr;
    case TItemPart::ipStruct: return Config->stStruct;
    case TItemPart::ipCook: return Config->stCook;
    case TItemPart::ipComment: return Config->stComment;
    }
    return fallback;
}

// Warnings of the RVF reader that mean content was dropped.
constexpr TRVFWarnings kLossWarnings{TRVFWarning::rvfwUnknownPicFmt, TRVFWarning::rvfwUnknownCtrls,
                                     TRVFWarning::rvfwInvalidPicture};

} // namespace

TPartConversion TControlBookItemConverter::TextToRVF(TItemPart part, StringView text, TMemoryStream& stream) {
    const TItemStyle& style = PartStyle(part);
    // The qualifier is needed: inside the class the plain name finds this method, which takes
    // other arguments.
    brimlow::TextToRVF(text, stream, FRV, style.Font, style.Para);
    return TPartConversion::pcWhole;
}

TPartConversion TControlBookItemConverter::RTFToRVF(TMemoryStream& stream) {
    // Pictures and objects of an older book never refer to files beside it.
    FRV.RVData().GetRTFReadProperties()->BasePath.clear();
    bool whole = true;
    const bool written = brimlow::RTFToRVF(stream, FRV, &whole);
    return written && whole ? TPartConversion::pcWhole : TPartConversion::pcPartialRTF;
}

TPartConversion TControlBookItemConverter::NormaliseRVF(TMemoryStream& stream) {
    ClearDocument(FRV);
    TCustomRVData& data = FRV.RVData();
    // Reset before reading, so that the check below sees the warnings of this part and not of an
    // earlier one.
    data.SetRVFWarnings({});
    bool read = true;
    // An empty part skips the read and counts as read; the cleared document is still saved.
    if (stream.Size() > 0) {
        stream.SetPosition(0);
        TColor color = clNone;
        read = data.InsertRVFFromStream(stream, 0, color, nullptr, nullptr, false);
    }
    const bool lost = !read || (data.GetRVFWarnings() & kLossWarnings).toBits() != 0;
    stream.Clear();
    // The parts of a book refer to its sheet by number: no styles are written with them.
    const TRVFOptions saved = FRV.RVFOptions();
    TRVFOptions options = saved;
    options.Exclude(TRVFOption::rvfoSaveTextStyles).Exclude(TRVFOption::rvfoSaveParaStyles);
    FRV.SetRVFOptions(options);
    const bool written = FRV.SaveRVFToStream(stream, false);
    FRV.SetRVFOptions(saved);
    // A failed read or write is reported under pcLostPictures too, not only dropped pictures.
    return lost || !written ? TPartConversion::pcLostPictures : TPartConversion::pcWhole;
}

String ImportLossText(int lostPictures, int partialRTF) {
    if (lostPictures == 0 && partialRTF == 0) return {};
    String text = u"Конвертация завершена с потерями.";
    if (lostPictures > 0)
        text += u"\rТекстов, в которых не удалось прочитать рисунки или объекты: " + IntToStr(lostPictures) + u".";
    if (partialRTF > 0) text += u"\rТекстов RTF, прочитанных не полностью: " + IntToStr(partialRTF) + u".";
    return text;
}

} // namespace brimlow
