/*
 * Finds or adds styles in a style sheet, and turns plain text or RTF into RVF by passing it
 * through a rich-text control. The two style look-ups share one template and differ in the
 * collection, the property set and the name prefix. Both conversions empty the control, fill it
 * and save it into the caller's stream, so the document it held before is gone afterwards. The
 * file-name helper stands apart and touches neither control nor stream.
 */
#include "app/RVUtils.h"

#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The first style of the collection equal to wanted (style 0 first), else a copy appended and named
// prefix + the new count.
template <typename Styles, typename Style, typename Props>
int FindOrAddStyle(Styles& styles, const Style& wanted, Props allProperties, StringView prefix) {
    if (styles.Count() > 0) {
        const int found = styles.FindSuchStyle(0, wanted, allProperties);
        if (found >= 0) return found;
    }
    Style& added = styles.Add();
    added.Assign(wanted);
    // Set after Assign, so nothing copied from wanted can override the flag or the name. The count
    // already includes the new style: with two styles present, the third is named "fst3" and gets
    // index 2.
    added.SetStandard(false);
    added.SetStyleName(String(prefix) + IntToStr(styles.Count()));
    return styles.Count() - 1;
}

} // namespace

void ClearDocument(TCustomRaveDove& RV) {
    // An editor also puts its caret at the start and forgets its undo list.
    if (auto* editor = dynamic_cast<ZIdodUvezEdit*>(&RV)) editor->Clear();
    else RV.Clear();
}

bool LoadDocument(TCustomRaveDove& RV, TStream& Stream) {
    if (auto* editor = dynamic_cast<ZIdodUvezEdit*>(&RV)) return editor->LoadRVFFromStream(Stream);
    return RV.LoadRVFFromStream(Stream);
}

int GetTextStyleNo(TRVStyle& RVStyle, const TFontInfo& Font) {
    return FindOrAddStyle(RVStyle.TextStyles(), Font, RVAllFontInfoProperties, u"fst");
}

int GetParaStyleNo(TRVStyle& RVStyle, const TParaInfo& Para) {
    return FindOrAddStyle(RVStyle.ParaStyles(), Para, RVAllParaInfoProperties, u"pst");
}

void TextToRVF(StringView Text, TMemoryStream& Stream, TCustomRaveDove& RV, const TFontInfo& Font, const TParaInfo& Para) {
    Stream.Clear();
    ClearDocument(RV);
    const int paraNo = GetParaStyleNo(*RV.Style(), Para);
    const int styleNo = GetTextStyleNo(*RV.Style(), Font);
    RV.AddTextNL(Text, styleNo, paraNo, paraNo);
    RV.SaveRVFToStream(Stream, false);
}

bool RTFToRVF(TMemoryStream& Stream, TCustomRaveDove& RV, bool* ReadWhole) {
    ClearDocument(RV);
    Stream.SetPosition(0);
    const bool whole = RV.LoadRTFFromStream(Stream); // what was read before an error is kept and written
    if (ReadWhole) *ReadWhole = whole;
    // The RTF may go only once it has been read, since the RVF is written into the same stream.
    Stream.Clear();
    return RV.SaveRVFToStream(Stream, false);
}

String MakeValidFileName(StringView Name) {
    // first and last close in on the part to keep; a name of blanks alone leaves them equal and
    // gives an empty string. "  a/b: c " becomes "ab c".
    size_t first = 0, last = Name.size();
    while (first < last && Name[first] <= u' ') ++first;
    while (last > first && Name[last - 1] <= u' ') --last;
    static constexpr StringView kForbidden = u"\"*/:<>?\\|";
    String out;
    out.reserve(last - first);
    for (size_t i = first; i < last; ++i)
        if (kForbidden.find(Name[i]) == StringView::npos) out.push_back(Name[i]);
    return out;
}

} // namespace brimlow
