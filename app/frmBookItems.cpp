// The book window's current item: locating its row, moving BLOB fields and documents through memory
// streams, composing the view (title, description, and for a recipe the parts under their headers) and
// filling the edit page, and writing a changed item back with the book's style sheet.
//
// The edit page remembers which row it shows (TShownItem): a write-back goes to that row by its ID,
// writes a part that could not be read only when the user edited it, and writes a stored rating outside
// 0..4 only when the user changed it. A node whose row is missing shows nothing and writes nothing.
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/FailureText.h"
#include "app/BookRows.h"
#include "app/Config.h"
#include "app/ItemView.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/RVPictureCache.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"

namespace brimlow {

namespace {

struct EndFlag {
    bool& flag;
    ~EndFlag() { flag = false; }
};

// The pictures of a document (table cells included) that cannot be drawn.
void CollectUnshownPictures(const TCustomRVData& doc, int part, std::vector<TUnshownPicture>& out) {
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (const auto* picture = dynamic_cast<const TRVGraphicItemInfo*>(item)) {
            if (picture->Image && TRVPictureCache::Shared().Image(*picture->Image).isNull())
                out.push_back({part, doc.GetItemTextW(i)});
        } else if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->Rows().Items(r)->Count(); ++c)
                    if (const TRVTableCellData* cell = table->GetCells(r, c)) CollectUnshownPictures(*cell, part, out);
        }
    }
}

} // namespace

std::array<ZIdodUvezEdit*, kItemPartCount> TBookForm::PartEditors() const { return {edDescr, edStruct, edCook, edComment}; }

void TBookForm::ConnectItemEvents() {
    connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
    connect(MarkCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { MarkChange(); });
    const auto editors = PartEditors();
    for (int k = 0; k < kItemPartCount; ++k)
        editors[k]->OnChange = [this, k](ZIdodUvezEdit*) { EditRecipeChange(static_cast<TItemPart>(k)); };
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        try {
            PageControlChange(index);
        } catch (const std::exception& e) {
            ShowFailure(String(), e); // the item stays modified when its write-back failed
        }
    });
}

bool TBookForm::LocateID(int32_t ID) {
    if (!TblRecipes->Active()) return false;
    return Rows().LocateID(ID);
}

bool TBookForm::LoadFieldToRV(TABSTable& Table, StringView FieldName, TCustomRaveDove& RV) {
    bool ok = false;
    try {
        ok = LoadPartIntoControl(RV, ReadBlobField(Table, FieldName));
    } catch (const Exception&) {
        // The engine could not read the stored bytes (a broken page chain): shown like any other
        // unreadable part, so that the item's other parts still show.
        ClearDocument(RV);
    }
    if (!ok) FDamageSeen = true;
    RV.Format();
    return ok;
}

void TBookForm::BackupBeforeFirstWrite() {
    if (!FDamageSeen || !FDamageBackup.empty()) return;
    // Raises when the copy cannot be made: the write that asked for it does not happen.
    FDamageBackup = CopyBookBeside();
    ShowWarning(u"В книге есть повреждённые данные. Прежде чем записать в неё изменения, программа сохранила "
                u"копию книги:\n" + FDamageBackup);
}

String TBookForm::CopyBookBeside() {
    DB->Checkpoint();
    return ABSWriteBackupCopy(DB->DatabaseFileName());
}

void TBookForm::WriteRefusedForDamage() {
    FDamageSeen = true;
    String copy;
    try {
        if (FDamageBackup.empty()) FDamageBackup = CopyBookBeside();
        copy = u"Копия книги сохранена:\n" + FDamageBackup;
    } catch (const Exception& e) {
        copy = u"Копию книги сохранить не удалось: " + e.Message();
    }
    throw Exception(u"Изменение не записано: в книге повреждена карта свободного места, и запись могла бы испортить "
                    u"другие рецепты. Книга осталась как была.\n" + copy +
                    u"\nПри следующем открытии книга будет восстановлена.");
}

void TBookForm::SaveRVToField(TCustomRaveDove& RV, TABSTable& Table, StringView FieldName) {
    WriteBlobField(Table, FieldName, SavePartOfControl(RV));
}

bool TBookForm::ShowPart(TItemPart Part, ZIdodUvezEdit& Editor, const String& Header, const TItemStyle* HeaderStyle,
                         TMemoryStream& Stream) {
    Editor.setEnabled(true);
    const bool ok = LoadFieldToRV(*TblRecipes, ItemPartField(Part), Editor);
    // Scrolling lays out; an editor on a hidden page is laid out only when it is shown.
    if (Editor.isVisible()) Editor.ScrollTo(0);
    else Editor.verticalScrollBar()->setValue(0);
    Editor.ClearUndo();
    TViewStyleNo style;
    if (HeaderStyle) style = {GetTextStyleNo(*RVStyle, HeaderStyle->Font), GetParaStyleNo(*RVStyle, HeaderStyle->Para)};
    AppendViewPart(*Viewer, Editor, HeaderStyle ? Header : String(), style, Stream);
    return ok;
}

void TBookForm::ShowCurrent() {
    ClearLinkStatus();
    TTreeNode* node = Selected();
    PageControl->setTabVisible(PageControl->indexOf(TabEdit), node != nullptr);
    FShown.Clear();
    if (!node) {
        ViewNotice->hide();
        return;
    }
    PageControl->setVisible(true);
    FAutoUpdating = true;
    EndFlag endUpdating{FAutoUpdating};
    for (ZIdodUvezEdit* e : PartEditors()) e->Clear();
    Viewer->Clear();
    // Only the row of the selected item is shown, found anew by its ID (the current row may have been
    // deleted by another cursor): a node whose row is missing shows nothing, and nothing can be typed
    // that would be written anywhere.
    TItemHead head;
    const bool onRow = HasBook() && node->Data() && LocateID(node->Data()->ID);
    if (onRow) head = Rows().ReadHead();
    ViewNotice->hide();
    if (!onRow || head.ID != node->Data()->ID) {
        NameEdit->clear();
        NameEdit->setEnabled(false);
        MarkCombo->setCurrentIndex(-1);
        MarkCombo->setEnabled(false);
        for (ZIdodUvezEdit* e : PartEditors()) e->setEnabled(false);
        Viewer->Format();
        return;
    }
    NameEdit->setEnabled(true);
    NameEdit->setText(ToQString(head.Name));
    const TItemStyle& title = Config->stTitle;
    AppendViewTitle(*Viewer, FromQString(NameEdit->text()),
                    {GetTextStyleNo(*RVStyle, title.Font), GetParaStyleNo(*RVStyle, title.Para)});
    TMemoryStream stream;
    std::array<bool, kItemPartCount> failed{};
    failed[0] = !ShowPart(TItemPart::ipDescr, *edDescr, String(), nullptr, stream);
    const bool recipe = head.ItemType == static_cast<int16_t>(TBookItemType::biRecipe);
    const int sheets[] = {PageControl1->indexOf(SheetIngredients), PageControl1->indexOf(SheetPreparation),
                          PageControl1->indexOf(SheetComment)};
    // A section has a name of its own kind and no rating: the rating's label and box are not shown.
    LabelName->setText(recipe ? QStringLiteral("Название рецепта") : QStringLiteral("Название раздела"));
    Label6->setVisible(recipe);
    MarkCombo->setVisible(recipe);
    if (!recipe) {
        MarkCombo->setCurrentIndex(-1);
        MarkCombo->setEnabled(false);
        for (ZIdodUvezEdit* e : {edStruct, edCook, edComment}) e->setEnabled(false);
        for (int sheet : sheets) PageControl1->setTabVisible(sheet, false);
    } else {
        failed[1] = !ShowPart(TItemPart::ipStruct, *edStruct, u"Состав", &Config->stStructHdr, stream);
        failed[2] = !ShowPart(TItemPart::ipCook, *edCook, u"Приготовление", &Config->stCookHdr, stream);
        failed[3] = !ShowPart(TItemPart::ipComment, *edComment, u"Примечание", &Config->stCommentHdr, stream);
        MarkCombo->setEnabled(true);
        MarkCombo->setCurrentIndex(TShownItem::ComboIndexOf(head.Mark));
        for (int sheet : sheets) PageControl1->setTabVisible(sheet, true);
    }
    FShown.Shown(head, failed);
    // What cannot be shown is said above the view.
    std::vector<int> unreadable;
    std::vector<TUnshownPicture> pictures;
    const auto editors = PartEditors();
    for (int k = 0; k < kItemPartCount; ++k) {
        if (failed[static_cast<size_t>(k)]) unreadable.push_back(k);
        else if (editors[static_cast<size_t>(k)]->isEnabled()) CollectUnshownPictures(editors[static_cast<size_t>(k)]->RVData(), k, pictures);
    }
    const String notice = DamageNotice(recipe, head.Name, unreadable, pictures);
    ViewNotice->setText(ToQString(notice));
    ViewNotice->setVisible(!notice.empty());
    Viewer->Format();
    Viewer->ScrollTo(0);
}

RawBytes TBookForm::StyleSheetRVF() {
    tmpRV->Clear();
    tmpRV->AddNLATag(" ", 0, 0, TRVTag());
    const TRVFOptions previous = tmpRV->RVFOptions();
    TRVFOptions withStyles = previous;
    withStyles.Include(TRVFOption::rvfoSaveTextStyles);
    withStyles.Include(TRVFOption::rvfoSaveParaStyles);
    tmpRV->SetRVFOptions(withStyles);
    RawBytes rvf;
    try {
        rvf = SavePartOfControl(*tmpRV);
    } catch (...) {
        tmpRV->SetRVFOptions(previous);
        throw;
    }
    tmpRV->SetRVFOptions(previous);
    return rvf;
}

void TBookForm::SaveStyles() { Rows().WriteStyles(StyleSheetRVF()); }

void TBookForm::SaveCurrent() {
    if (!isModified || !HasBook()) return;
    if (FShown.Valid()) {
        const String name = Trim(FromQString(NameEdit->text()));
        TItemWrite item;
        item.ID = FShown.ID();
        item.Name = name;
        item.Mark = FShown.MarkToWrite(MarkCombo->currentIndex());
        const auto editors = PartEditors();
        for (int k = 0; k < kItemPartCount; ++k)
            if (FShown.WritesPart(static_cast<TItemPart>(k))) item.Parts[k] = SavePartOfControl(*editors[k]);
        if (!Rows().WriteItem(item)) {
            // The row went away (another program, damage): its edits are written nowhere else.
            FShown.Clear();
            isModified = false;
            ShowError(u"Запись \"" + name + u"\" не найдена в книге: изменения не сохранены.");
            return;
        }
        if (TTreeNode* node = FindNodeByID(item.ID)) {
            node->setText(0, ToQString(name));
            if (item.Mark && node->Data()) node->Data()->Mark = *item.Mark;
        }
        TreeView->viewport()->update();
        FShown.Written();
    }
    isModified = false;
    SaveStyles();
}

void TBookForm::StartEditing() {
    if (!Selected()) return;
    PageControl->setTabVisible(PageControl->indexOf(TabEdit), true);
    PageControl->setCurrentWidget(TabEdit);
    NameEdit->selectAll();
    NameEdit->setFocus();
}

void TBookForm::OnConfigChanged() {
    Viewer->SetColor(Config->BackGround);
    ApplyAnimationSetting();
    // Showing reloads the edit page: what was typed there is written back first.
    SaveCurrent();
    ShowCurrent();
}

void TBookForm::ApplyAnimationSetting() {
    const bool on = Config ? Config->isAnimation : true;
    Viewer->SetAllowAnimation(on);
    for (ZIdodUvezEdit* editor : {edDescr, edStruct, edCook, edComment}) editor->SetAllowAnimation(on);
}

void TBookForm::TreeViewChanging() {
    if (!FChanging && PageControl->currentWidget() == TabEdit) SaveCurrent();
    FChanging = true;
}

void TBookForm::TreeViewChange() {
    FChanging = false;
    ShowCurrent(); // makes the selected item's row current
    if (PageControl->currentIndex() > 1) PageControl->setCurrentIndex(0);
}

void TBookForm::PageControlChange(int Index) {
    if (Index != 0) return;
    SaveCurrent();
    ShowCurrent();
}

void TBookForm::NameEditChange() {
    if (FAutoUpdating || !FShown.Valid()) return;
    if (TTreeNode* node = FindNodeByID(FShown.ID())) node->setText(0, ToQString(Trim(FromQString(NameEdit->text()))));
    isModified = true;
}

void TBookForm::MarkChange() {
    if (FAutoUpdating || !FShown.Valid()) return;
    const int index = MarkCombo->currentIndex();
    TTreeNode* node = FindNodeByID(FShown.ID());
    if (node && node->Data() && index >= 0 && index <= 4) node->Data()->Mark = static_cast<int16_t>(index);
    TreeView->viewport()->update();
    FShown.MarkChanged();
    isModified = true;
}

void TBookForm::EditRecipeChange(TItemPart Part) {
    if (FAutoUpdating) return;
    FShown.PartEdited(Part);
    isModified = true;
}

} // namespace brimlow
