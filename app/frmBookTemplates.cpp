// The book window's clean-up tools: the formatting templates (each part's text takes the configured font
// and paragraph style, links a link style made from that font) for the selected item or every row, the
// compression of bitmaps into JPEG pictures in the shown recipe or every row, and a picture pasted
// alone into an editor stored as a JPEG.
//
// A part is rewritten only when it loaded whole (nothing skipped or replaced while reading) and its
// document was saved whole, so a damaged part stays byte for byte as it was.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>

#include "app/BookTemplates.h"
#include "app/Config.h"
#include "app/ItemView.h"
#include "app/RVUtils.h"
#include "app/Visual.h"
#include "app/frmBook.h"
#include "app/frmConvertImages.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Format.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/RaveDove.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// JPEG settings of every conversion here.
constexpr int kJpegQuality = 85;

// The bitmaps among the document's top-level pictures (not hot pictures, not inside tables) converted:
// Replace gets each item number and its JPEG; the count of replaced pictures is returned. A bitmap that
// cannot be decoded stays.
int ConvertBitmaps(TCustomRVData& doc, const std::function<bool(int itemNo, std::unique_ptr<TGraphic> jpeg)>& Replace) {
    int converted = 0;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        auto* picture = dynamic_cast<TRVGraphicItemInfo*>(doc.GetItem(i));
        if (!picture || picture->StyleNo != rvsnPicture || !picture->Image) continue;
        if (std::string_view(picture->Image->ClassName()) != "TBitmap") continue;
        std::unique_ptr<TJPEGImage> jpeg = ConvertToJPEG(*picture->Image, kJpegQuality);
        if (jpeg && Replace(i, std::move(jpeg))) ++converted;
    }
    return converted;
}

void SetStatus(TBrimlowMainForm* owner, const String& text) {
    if (owner && owner->StatusBarLabel) owner->StatusBarLabel->setText(ToQString(text));
}

} // namespace

void TBookForm::ConnectPasteEvents() {
    for (ZIdodUvezEdit* e : PartEditors())
        e->OnPaste = [this](ZIdodUvezEdit* sender, bool& doDefault) { EditorPaste(sender, doDefault); };
}

namespace {
// Whether the control's last load read its document whole: nothing skipped or replaced.
bool NothingLostOnLoad(const TCustomRaveDove& control) {
    const TRVFWarnings w = control.RVData().GetRVFWarnings();
    return !w.Contains(TRVFWarning::rvfwUnknownPicFmt) && !w.Contains(TRVFWarning::rvfwUnknownCtrls) &&
           !w.Contains(TRVFWarning::rvfwInvalidPicture);
}
} // namespace

bool TBookForm::LoadedWhole(bool LoadResult) const { return LoadResult && NothingLostOnLoad(*tmpRV); }

// --- templates --------------------------------------------------------------------------------------

bool TBookForm::ApplyTemplateToField(TItemPart Part, const TFontInfo& Font, const TParaInfo& Para) {
    const int textStyleNo = GetTextStyleNo(*RVStyle, Font);
    TFontInfo link;
    MakeLinkFont(Font, link);
    const int linkStyleNo = GetTextStyleNo(*RVStyle, link);
    const StringView field = ItemPartField(Part);
    if (!LoadedWhole(LoadPartIntoControl(*tmpRV, ReadBlobField(*TblRecipes, field)))) return false;
    ApplyStylesToItems(tmpRV->RVData(), textStyleNo, linkStyleNo);
    const int paraStyleNo = GetParaStyleNo(*RVStyle, Para);
    tmpRV->SelectAll();
    tmpRV->ApplyParaStyle(paraStyleNo);
    tmpRV->ClearUndo();
    TMemoryStream stream;
    if (!tmpRV->SaveRVFToStream(stream, false)) return false;
    WriteBlobField(*TblRecipes, field, RawBytes(stream.View()));
    return true;
}

void TBookForm::ApplyTemplateCurRec() {
    if (!HasBook() || !Config) return;
    const std::pair<TItemPart, const TItemStyle*> templates[] = {{TItemPart::ipDescr, &Config->stDescr},
                                                                 {TItemPart::ipStruct, &Config->stStruct},
                                                                 {TItemPart::ipCook, &Config->stCook},
                                                                 {TItemPart::ipComment, &Config->stComment}};
    const int textStyles = RVStyle->TextStyles().Count(), paraStyles = RVStyle->ParaStyles().Count();
    TblRecipes->Edit();
    try {
        for (const auto& [part, style] : templates) ApplyTemplateToField(part, style->Font, style->Para);
    } catch (const Exception&) {
        // A failure ends the row's formatting; the parts done so far are kept.
    } catch (...) {
        if (TblRecipes->State() == TDataSetState::dsEdit) TblRecipes->Cancel(); // never left half-edited
        throw;
    }
    try {
        TblRecipes->Post();
    } catch (...) {
        if (TblRecipes->State() == TDataSetState::dsEdit) TblRecipes->Cancel();
        throw;
    }
    isModified = false;
    // Styles the templates added are stored with the book at once: the parts written refer to them.
    if (RVStyle->TextStyles().Count() != textStyles || RVStyle->ParaStyles().Count() != paraStyles) SaveStyles();
}

void TBookForm::TplCurrent() {
    if (!HasBook() || Busy()) return;
    SaveCurrent();
    // Only the selected node's own row is formatted: never whatever row happens to be current.
    TTreeNode* node = Selected();
    if (node && node->Data() && LocateID(node->Data()->ID) && Rows().ReadHead().ID == node->Data()->ID)
        ApplyTemplateCurRec();
    ShowCurrent();
    SetStatus(FOwner, u"Шаблон применен");
}

void TBookForm::TplAll() {
    if (!HasBook() || Busy()) return;
    SaveCurrent();
    RunWalk(u"Форматирование", u"Применяю шаблон...", [this](TVisual& progress) {
        TField* name = TblRecipes->FieldByName(u"Name");
        for (TblRecipes->First(); !TblRecipes->Eof(); TblRecipes->Next()) {
            progress.SetText(name->AsString());
            ApplyTemplateCurRec();
            if (!progress.NextVisual()) break;
        }
    });
    ShowCurrent();
    SetStatus(FOwner, u"Шаблон применен");
}

// --- pictures ---------------------------------------------------------------------------------------

void TBookForm::ConvertFieldPictures(TItemPart Part) {
    const StringView field = ItemPartField(Part);
    if (!LoadedWhole(LoadPartIntoControl(*tmpRV, ReadBlobField(*TblRecipes, field)))) return;
    TCustomRVData& doc = tmpRV->RVData();
    const int converted = ConvertBitmaps(doc, [&doc](int itemNo, std::unique_ptr<TGraphic> jpeg) {
        auto* picture = static_cast<TRVGraphicItemInfo*>(doc.GetItem(itemNo));
        picture->Image = std::move(jpeg);
        picture->ImageCopy.reset();
        return true;
    });
    // A part without a converted picture is left as it is stored.
    if (converted == 0) return;
    TMemoryStream stream;
    if (tmpRV->SaveRVFToStream(stream, false)) WriteBlobField(*TblRecipes, field, RawBytes(stream.View()));
}

void TBookForm::ConvertImages() {
    if (!HasBook() || Busy()) return;
    TConvertImagesForm form(this);
    if (!RunModal(form)) return;
    ConvertImagesIn(form.ScopeIndex());
}

void TBookForm::ConvertImagesIn(int Scope) {
    if (!HasBook() || Busy()) return;
    if (Scope == 0) {
        // The shown item's editors, when they show the selected node's row.
        TTreeNode* node = Selected();
        if (FShown.Valid() && node && node->Data() && node->Data()->ID == FShown.ID()) {
            for (ZIdodUvezEdit* editor : PartEditors()) {
                // A part shown without some of its content is not written back by a conversion.
                if (!editor->isEnabled() || !NothingLostOnLoad(*editor)) continue;
                ConvertBitmaps(editor->RVData(), [editor](int itemNo, std::unique_ptr<TGraphic> jpeg) {
                    const TCustomRVItemInfo* item = editor->RVData().GetItem(itemNo);
                    const auto* picture = static_cast<const TRVGraphicItemInfo*>(item);
                    return editor->SetPictureInfoEd(itemNo, picture->ItemText, std::move(jpeg), picture->VAlign, item->Tag);
                });
            }
            SaveCurrent();
        }
    } else {
        SaveCurrent();
        RunWalk(u"Обработка картинок", u"Подождите пожалуйста...", [this](TVisual& progress) {
            const int64_t count = TblRecipes->RecordCount();
            int64_t done = 0;
            for (TblRecipes->First(); !TblRecipes->Eof(); TblRecipes->Next(), ++done) {
                if (!progress.NextVisual()) break;
                progress.SetText(u"Подождите пожалуйста..." +
                                 Format(u"\n\r обработано %d из %d записей.", done, count));
                TblRecipes->Edit();
                try {
                    for (int k = 0; k < kItemPartCount; ++k) ConvertFieldPictures(static_cast<TItemPart>(k));
                    TblRecipes->Post();
                } catch (...) {
                    if (TblRecipes->State() == TDataSetState::dsEdit) TblRecipes->Cancel();
                    throw;
                }
            }
        });
        ShowCurrent();
    }
    ShowInformation(u"Конвертация картинок завершена\rДля уменьшения размера файла, сохраните его под новым именем.\rМеню "
                    u"\"Файл -> Сохранить как...\".");
    SetStatus(FOwner, u"Конвертация картинок завершена.");
}

void TBookForm::EditorPaste(ZIdodUvezEdit* Sender, bool& DoDefault) {
    const QClipboard* cb = QApplication::clipboard();
    const QMimeData* mime = cb ? cb->mimeData() : nullptr;
    if (!Sender || !mime || !mime->hasImage()) return;
    // Only an image offered alone counts as a picture: a document offered with it is pasted as usual.
    static const QString kRTF[] = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")};
    if (mime->hasFormat(QString::fromLatin1(kRVFMimeType)) || mime->hasFormat(kRTF[0]) || mime->hasFormat(kRTF[1]))
        return;
    if (mime->hasText()) {
        // The editor's own paste would prefer the image: text offered with it is what is pasted.
        if (Sender->InsertText(FromQString(mime->text()))) DoDefault = false;
        return;
    }
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) return;
    TBitmap bitmap;
    bitmap.LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    std::unique_ptr<TGraphic> jpeg = ConvertToJPEG(bitmap, kJpegQuality);
    if (!jpeg) return;
    if (Sender->InsertPicture("", jpeg, TRVVAlign::rvvaBaseline)) DoDefault = false;
}

} // namespace brimlow
