// The book window's current item: locating its row, moving BLOB fields and documents through memory
// streams, composing the view (title, description, and for a recipe the parts under their headers) and
// filling the edit page, and writing a changed item back with the book's style sheet.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/Config.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Stream.h"
#include "platform/gui/QtString.h"
#include "platform/zidoduvez/qt/ZIdodUvez.h"
#include "platform/zidoduvez/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// No items, or one empty text item.
bool IsDocumentEmpty(const TCustomRaveDove& rv) {
    const TCustomRVData& doc = rv.RVData();
    if (doc.ItemCount() == 0) return true;
    return doc.ItemCount() == 1 && doc.GetOffsBeforeItem(0) == doc.GetOffsAfterItem(0);
}

} // namespace

bool TBookForm::LocateID(int32_t ID) {
    if (!TblRecipes->Active()) return false;
    TblRecipes->SetIndexName(u"idxID");
    return TblRecipes->FindKey({Variant(ID)});
}

void TBookForm::LoadFieldToRV(TABSTable& Table, StringView FieldName, TCustomRaveDove& RV) {
    std::unique_ptr<TStream> blob = Table.CreateBlobStream(Table.FieldByName(FieldName), TBlobStreamMode::bmRead);
    LoadDocument(RV, *blob);
    RV.Format();
}

void TBookForm::SaveRVToField(TCustomRaveDove& RV, TABSTable& Table, StringView FieldName) {
    std::unique_ptr<TStream> blob = Table.CreateBlobStream(Table.FieldByName(FieldName), TBlobStreamMode::bmWrite);
    TMemoryStream rvf;
    RV.SaveRVFToStream(rvf, false);
    blob->SetPosition(0);
    static_cast<TABSBLOBStream*>(blob.get())->Truncate();
    rvf.SetPosition(0);
    if (rvf.Size() > 0) blob->CopyFrom(rvf, rvf.Size());
}

void TBookForm::ShowPart(StringView FieldName, ZIdodUvezEdit& Editor, const String& Header, const TItemStyle* HeaderStyle,
                         TMemoryStream& Stream) {
    Editor.setEnabled(true);
    LoadFieldToRV(*TblRecipes, FieldName, Editor);
    Editor.ScrollTo(0);
    if (IsDocumentEmpty(Editor)) return;
    if (!Header.empty() && HeaderStyle)
        Viewer->AddNL(Header, GetTextStyleNo(*RVStyle, HeaderStyle->Font), GetParaStyleNo(*RVStyle, HeaderStyle->Para));
    Stream.Clear();
    Editor.SaveRVFToStream(Stream, false);
    Stream.SetPosition(0);
    const int firstPara = Editor.RVData().GetItemPara(0);
    Viewer->AppendRVFFromStream(Stream, firstPara);
}

void TBookForm::ShowCurrent() {
    TTreeNode* node = Selected();
    PageControl->setTabVisible(PageControl->indexOf(TabEdit), node != nullptr);
    FShownID = 0;
    if (!node) return;
    PageControl->setVisible(true);
    // Only the row of the selected item is shown: a node whose row was not found shows nothing.
    if (!TblRecipes->Active() || TblRecipes->RecNo() < 0 || !node->Data() ||
        TblRecipes->FieldByName(u"ID")->AsInteger() != node->Data()->ID) {
        Viewer->Clear();
        Viewer->Format();
        return;
    }
    FShownID = node->Data()->ID;
    NameEdit->setEnabled(true);
    FAutoUpdating = true;
    struct EndUpdating {
        bool& flag;
        ~EndUpdating() { flag = false; }
    } endUpdating{FAutoUpdating};
    for (ZIdodUvezEdit* e : {edDescr, edStruct, edCook, edComment}) e->Clear();
    Viewer->Clear();
    NameEdit->setText(ToQString(TblRecipes->FieldByName(u"Name")->AsString()));
    const TItemStyle& title = Config->stTitle;
    Viewer->AddNL(FromQString(NameEdit->text()), GetTextStyleNo(*RVStyle, title.Font), GetParaStyleNo(*RVStyle, title.Para));
    TMemoryStream stream;
    ShowPart(u"Descr", *edDescr, String(), nullptr, stream);
    const bool recipe = TblRecipes->FieldByName(u"ItemType")->AsInteger() == static_cast<int>(TBookItemType::biRecipe);
    const int sheets[] = {PageControl1->indexOf(SheetIngredients), PageControl1->indexOf(SheetPreparation),
                          PageControl1->indexOf(SheetComment)};
    if (!recipe) {
        MarkCombo->setCurrentIndex(-1);
        MarkCombo->setEnabled(false);
        for (ZIdodUvezEdit* e : {edStruct, edCook, edComment}) e->setEnabled(false);
        for (int sheet : sheets) PageControl1->setTabVisible(sheet, false);
    } else {
        ShowPart(u"Struct", *edStruct, u"Состав", &Config->stStructHdr, stream);
        ShowPart(u"Cook", *edCook, u"Приготовление", &Config->stCookHdr, stream);
        ShowPart(u"Comment", *edComment, u"Примечание", &Config->stCommentHdr, stream);
        const int mark = TblRecipes->FieldByName(u"Mark")->AsInteger();
        MarkCombo->setEnabled(true);
        MarkCombo->setCurrentIndex(mark >= 0 && mark <= 4 ? mark : -1);
        for (int sheet : sheets) PageControl1->setTabVisible(sheet, true);
    }
    Viewer->Format();
    Viewer->ScrollTo(0);
}

void TBookForm::SaveStyles() {
    TblSettings->First();
    TblSettings->Edit();
    tmpRV->Clear();
    tmpRV->AddNLATag(" ", 0, 0, TRVTag());
    const TRVFOptions previous = tmpRV->RVFOptions();
    TRVFOptions withStyles = previous;
    withStyles.Include(TRVFOption::rvfoSaveTextStyles);
    withStyles.Include(TRVFOption::rvfoSaveParaStyles);
    tmpRV->SetRVFOptions(withStyles);
    struct Restore {
        ZIdodUvezEdit* rv;
        TRVFOptions options;
        ~Restore() { rv->SetRVFOptions(options); }
    } restore{tmpRV, previous};
    SaveRVToField(*tmpRV, *TblSettings, u"Styles");
    TblSettings->Post();
}

void TBookForm::SaveCurrent() {
    if (!isModified || !DB->Connected()) return;
    // The edit page holds the item last shown, which the tree's selection may have left already.
    TTreeNode* node = FindNodeByID(FShownID);
    const bool onRow = node && node->Data() && TblRecipes->RecNo() >= 0 &&
                       (TblRecipes->FieldByName(u"ID")->AsInteger() == FShownID || LocateID(FShownID));
    if (onRow) {
        const String name = Trim(FromQString(NameEdit->text()));
        node->setText(0, ToQString(name));
        TblRecipes->Edit();
        TblRecipes->FieldByName(u"Name")->SetAsString(name);
        SaveRVToField(*edDescr, *TblRecipes, u"Descr");
        if (node->Data()->ItemType == TBookItemType::biRecipe) {
            const int mark = MarkCombo->currentIndex();
            if (mark >= 0) {
                node->Data()->Mark = static_cast<int16_t>(mark);
                TblRecipes->FieldByName(u"Mark")->SetAsInteger(mark);
            }
            SaveRVToField(*edStruct, *TblRecipes, u"Struct");
            SaveRVToField(*edCook, *TblRecipes, u"Cook");
            SaveRVToField(*edComment, *TblRecipes, u"Comment");
        }
        TreeView->viewport()->update();
        TblRecipes->Post();
        isModified = false;
    }
    SaveStyles();
}

void TBookForm::OnConfigChanged() {
    Viewer->SetColor(Config->BackGround);
    ShowCurrent();
}

void TBookForm::TreeViewChanging() {
    if (!FChanging && PageControl->currentWidget() == TabEdit) SaveCurrent();
    FChanging = true;
}

void TBookForm::TreeViewChange() {
    TTreeNode* node = Selected();
    const int32_t id = node && node->Data() ? node->Data()->ID : 0;
    FChanging = false;
    LocateID(id);
    ShowCurrent();
    if (PageControl->currentIndex() > 1) PageControl->setCurrentIndex(0);
}

} // namespace brimlow
