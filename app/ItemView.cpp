/*
 * Passes RVF between stored bytes, editors and the view through memory streams; the two append
 * functions add at the view's end, so the order of calls is the order on the page.
 */
#include "app/ItemView.h"

#include "app/RVUtils.h"
#include "platform/core/Stream.h"
#include "richtext/controls/qt/RaveDove.h"

namespace brimlow {

bool LoadPartIntoControl(TCustomRaveDove& control, const RawBytes& bytes) {
    if (bytes.empty()) {
        ClearDocument(control);
        return true;
    }
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, where a reader would find nothing.
    stream.SetPosition(0);
    if (LoadDocument(control, stream)) return true;
    // What a failed read left behind is not the stored text: show nothing rather than a fragment.
    ClearDocument(control);
    return false;
}

RawBytes SavePartOfControl(TCustomRaveDove& control) {
    TMemoryStream stream;
    control.SaveRVFToStream(stream, false);
    return RawBytes(stream.View());
}

bool IsDocumentEmpty(const TCustomRaveDove& control) {
    const TRVControlData& data = control.RVData();
    const int count = data.ItemCount();
    if (count == 0) return true;
    // Equal offsets before and after mean that the item spans no character.
    return count == 1 && data.GetOffsBeforeItem(0) == data.GetOffsAfterItem(0);
}

void AppendViewTitle(TCustomRaveDove& view, const String& title, TViewStyleNo style) {
    view.AddNL(title, style.TextNo, style.ParaNo);
}

void AppendViewPart(TCustomRaveDove& view, TCustomRaveDove& editor, const String& header, TViewStyleNo headerStyle,
                    TMemoryStream& buffer) {
    if (IsDocumentEmpty(editor)) return;
    if (!header.empty()) view.AddNL(header, headerStyle.TextNo, headerStyle.ParaNo);
    buffer.Clear();
    editor.SaveRVFToStream(buffer, false);
    buffer.SetPosition(0);
    // Item 0 exists here because a document without items returned above; moving that check would
    // break this index.
    view.AppendRVFFromStream(buffer, editor.RVData().GetItemPara(0));
}

} // namespace brimlow
