/*
 * Does the work of the font, link and picture commands on a style sheet and on files, without
 * touching a control. A style change is made on a separate copy, which is matched against the
 * sheet so that an equal style is reused before a new one is added. Loading a picture lets its
 * bytes choose the class. Saving runs in three steps around the dialog: propose a name and filter,
 * complete the extension of the answer, write the bytes.
 */
#include "app/EditingCommands.h"

#include "app/RVUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "platform/graphics/GraphicRegistry.h"
#include "platform/graphics/Metafile.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The size box takes the sizes the settings can store.
constexpr int32_t kMinFontSize = 1;
// The Size check in Config.cpp uses the same 1 to 1638; change both together.
constexpr int32_t kMaxFontSize = 1638;

// The link colour: blue as a platform colour ($00BBGGRR).
constexpr TColor kLinkColor = 0xFF0000;

} // namespace

int ConvertTextStyle(TRVStyle& rvs, int StyleNo, int UserData, const String& FontName, int32_t FontSize) {
    TFontInfos& styles = rvs.TextStyles();
    // The change is made on a copy because other text may use style StyleNo and must keep its
    // look.
    std::unique_ptr<TFontInfo> copy = rvs.CreateTextStyle();
    copy->Assign(styles.Items(StyleNo));
    TFontStyles style = copy->Style();
    switch (UserData) {
    case kConvertFontName: copy->SetFontName(FontName); break;
    case kConvertFontSize: copy->SetSize(FontSize); break;
    case kConvertMakeLink:
        style.Include(TFontStyle::fsUnderline);
        copy->SetStyle(style);
        copy->SetColor(kLinkColor);
        copy->SetJump(true);
        copy->SetJumpCursor(rvs.JumpCursor());
        break;
    case kConvertRemoveLink:
        style.Exclude(TFontStyle::fsUnderline);
        copy->SetStyle(style);
        copy->SetJump(false);
        break;
    default: break;
    }
    // An unknown code leaves the copy equal to StyleNo, so the search finds that style and nothing
    // is added.
    const int found = styles.FindSuchStyle(StyleNo, *copy, RVAllFontInfoProperties);
    if (found >= 0) return found;
    TFontInfo& added = styles.Add();
    added.Assign(*copy);
    // Follows Assign, so that nothing copied from the source style can undo it.
    added.SetStandard(false);
    return styles.Count() - 1;
}

std::optional<int32_t> FontSizeFromText(StringView text) {
    if (text.empty()) return std::nullopt;
    const std::optional<int32_t> parsed = TryStrToInt(text);
    // Text that is no integer is refused like one out of range: "12" gives 12, while "abc", "0"
    // and "1639" raise.
    const int32_t size = parsed.value_or(0);
    if (!parsed || size < kMinFontSize || size > kMaxFontSize)
        throw EConvertError(u"Размер шрифта \"" + String(text) + u"\" недопустим: возможны размеры от " +
                            IntToStr(kMinFontSize) + u" до " + IntToStr(kMaxFontSize) + u".");
    return size;
}

// Every kind of picture file the program reads (by content: see CreateGraphicForContent) is among
// "Все картинки".
const char16_t* const kOpenPictureFilter =
    u"Все картинки (*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.ico;*.emf;*.wmf)|*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.ico;*.emf;*.wmf|"
    u"Картинки PNG (*.png)|*.png|Картинки GIF (*.gif)|*.gif|Картинки JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    u"Точечные рисунки (*.bmp)|*.bmp|Значки (*.ico)|*.ico|Расширенные метафайлы (*.emf)|*.emf|"
    u"Метафайлы (*.wmf)|*.wmf|Все файлы|*.*";
// ProposePictureFileName counts these pairs from 1: GIF 1, JPEG 2, BMP 3, all files 4. A change of
// order here must be made there too.
const char16_t* const kSavePictureFilter =
    u"Картинки GIF (*.gif)|*.gif|Картинки JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|Точечные рисунки (*.bmp)|*.bmp|"
    u"Все файлы|*.*";

std::unique_ptr<TGraphic> LoadPictureFromFile(StringView FileName) {
    const std::string bytes = ReadFileLimited(FileName, kMaxPictureFileSize);
    // The file is read once, and the same bytes choose the class and then fill the picture.
    std::unique_ptr<TGraphic> graphic = CreateGraphicForContent(bytes);
    if (!graphic) throw EInvalidGraphic(u"Файл \"" + String(FileName) + u"\" не содержит картинки известного формата.");
    graphic->LoadFromBytes(bytes);
    return graphic;
}

TPictureFileProposal ProposePictureFileName(StringView ItemName, const TGraphic& graphic) {
    // Names in documents may carry a path of any platform: only the last component is proposed.
    const size_t slash = ItemName.find_last_of(u"/\\");
    // "C:\pics\cake.png" is cut to "cake.png", whose extension has no filter of its own and so
    // selects 4.
    String name = MakeValidFileName(slash == StringView::npos ? ItemName : ItemName.substr(slash + 1));
    if (name.empty()) {
        const std::string_view cls = graphic.ClassName();
        // Other classes get "Picture." with a bare dot; PictureFileNameWithExtension later turns
        // it into, say, "Picture.png".
        name = cls == "TJPEGImage" ? u"Picture.jpg" : cls == "TBitmap" ? u"Picture.bmp"
             : cls == "TGIFImage"  ? u"Picture.gif" : u"Picture.";
    }
    const String ext = AsciiUpperCase(ExtractFileExt(name));
    const int filter = ext == u".GIF" ? 1 : ext == u".JPG" || ext == u".JPEG" ? 2 : ext == u".BMP" ? 3 : 4;
    return {std::move(name), filter};
}

String PictureFileExtension(const TGraphic& graphic) {
    const std::string_view cls = graphic.ClassName();
    if (cls == "TPngImage") return u".png";
    if (cls == "TJPEGImage") return u".jpg";
    if (cls == "TGIFImage") return u".gif";
    if (cls == "TBitmap") return u".bmp";
    if (cls == "TIcon") return u".ico";
    // The cast relies on the class name just compared.
    if (cls == "TMetafile") return static_cast<const TMetafile&>(graphic).Enhanced() ? u".emf" : u".wmf";
    return String();
}

String PictureFileNameWithExtension(StringView FileName, const TGraphic& graphic) {
    String name(FileName);
    const String ext = ExtractFileExt(name);
    if (!ext.empty() && ext != u".") return name;
    const String own = PictureFileExtension(graphic);
    // Tested before the dot is dropped, so a picture of unknown format keeps its name exactly as
    // answered.
    if (own.empty()) return name;
    // The added extension brings its own dot: "cake." becomes "cake.jpg" for a JPEG, not
    // "cake..jpg".
    if (ext == u".") name.pop_back();
    return name + own;
}

void SavePictureToFile(const TGraphic& graphic, StringView FileName) {
    TFileStream file(FileName, fmCreate);
    graphic.SaveToStream(file);
}

} // namespace brimlow
