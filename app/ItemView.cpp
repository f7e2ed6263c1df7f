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
    view.AppendRVFFromStream(buffer, editor.RVData().GetItemPara(0));
}

const char16_t* ItemPartName(int part) {
    static const char16_t* const kNames[] = {u"Описание", u"Состав", u"Приготовление", u"Примечание"};
    return part >= 0 && part < 4 ? kNames[part] : u"";
}

String DamageNotice(bool recipe, const String& name, const std::vector<int>& unreadable,
                    const std::vector<TUnshownPicture>& pictures) {
    String out;
    auto line = [&](const String& text) { out += (out.empty() ? u"" : u"\n") + text; };
    const String item = (recipe ? u"рецепта «" : u"раздела «") + name + u"»";
    if (!unreadable.empty()) {
        String parts;
        for (int part : unreadable) parts += (parts.empty() ? u"«" : u", «") + String(ItemPartName(part)) + u"»";
        line(u"Не удалось прочитать " + String(unreadable.size() == 1 ? u"часть " : u"части ") + parts + u" " + item +
             u": эти данные в книге повреждены.");
    }
    for (const TUnshownPicture& p : pictures)
        line(u"Картинку " + (p.Name.empty() ? String() : u"«" + p.Name + u"» ") + u"в части «" +
             ItemPartName(p.Part) + u"» " + item + u" не удаётся показать: она повреждена или записана в "
             u"неизвестном формате.");
    return out;
}

} // namespace brimlow
