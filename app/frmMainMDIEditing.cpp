// The main window's editing commands on the focused editor (Editor) or the shown view (Viewer) of the
// active book window: the font boxes and the style conversions behind them, copy, select all, find and
// find next, the degree sign, the picture commands and the link commands.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "app/FailureText.h"
#include "app/EditingCommands.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "app/frmHyperLink.h"
#include "app/frmMainMDI.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/FindDialog.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

constexpr int kJpegQuality = 90;

// The text style of typing in the editor, when the editor has a sheet.
const TFontInfo* CurrentTextStyle(ZIdodUvezEdit& editor) {
    TRVStyle* sheet = editor.Style();
    if (!sheet) return nullptr;
    const int no = editor.CurTextStyleNo();
    return no >= 0 && no < sheet->TextStyles().Count() ? &sheet->TextStyles().Items(no) : nullptr;
}

bool CaretInLink(ZIdodUvezEdit& editor) {
    const TFontInfo* style = CurrentTextStyle(editor);
    return style && style->Jump();
}

// Selects the whole item at the caret (in the cell being edited while one is).
void SelectCurrentItem(ZIdodUvezEdit& editor) {
    const int item = editor.CurItemNo();
    const TCustomRVData& doc = editor.Editor().Active().Document();
    editor.SetSelectionBounds(item, doc.GetOffsBeforeItem(item), item, doc.GetOffsAfterItem(item));
}

// The link dialog's copy of a tree: texts and records by value.
std::vector<TLinkTreeNode> CopyTree(const QTreeWidgetItem* parent, int count, const QTreeWidget& tree) {
    std::vector<TLinkTreeNode> nodes;
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = parent ? parent->child(i) : tree.topLevelItem(i);
        TLinkTreeNode node;
        node.Text = FromQString(item->text(0));
        if (const TNodeData* data = static_cast<const TTreeNode*>(item)->Data()) node.Data = *data;
        node.Expanded = item->isExpanded();
        node.Children = CopyTree(item, item->childCount(), tree);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Runs a command; a failure is shown in the error box.
template <typename F>
void Guarded(F&& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ShowFailure(String(), e);
    }
}

} // namespace

void TBrimlowMainForm::ConnectEditingCommands() {
    OpenPictureDialog.Kind = TFileDialog::TKind::Open;
    OpenPictureDialog.Filter = kOpenPictureFilter;
    OpenPictureDialog.FileMustExist = true;
    // A font name or size applies when it is chosen from the list or confirmed with Enter; text typed in
    // a box applies nothing on the way (a name typed letter by letter would leave a style per prefix).
    connect(cbFontName, &QComboBox::activated, this, [this] { actFontNameChange(); });
    connect(cbFontSize, &QComboBox::activated, this, [this] { actFontSizeChange(); });
    for (QComboBox* box : {static_cast<QComboBox*>(cbFontName), cbFontSize}) {
        box->installEventFilter(this);
        if (box->lineEdit()) box->lineEdit()->installEventFilter(this);
    }
    connect(ImgPopupMenu, &QMenu::aboutToShow, this, [this] { ImgPopupMenuPopup(); });
}

bool TBrimlowMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Enter in a font box applies its text and gives the focus back to the editor.
    const bool nameBox = watched == cbFontName || (cbFontName->lineEdit() && watched == cbFontName->lineEdit());
    const bool sizeBox = watched == cbFontSize || (cbFontSize->lineEdit() && watched == cbFontSize->lineEdit());
    if ((nameBox || sizeBox) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (nameBox) actFontNameChange();
            else actFontSizeChange();
            if (ZIdodUvezEdit* editor = Editor()) editor->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- font boxes ---------------------------------------------------------------------------------------------

void TBrimlowMainForm::EditStyleChanged() {
    ZIdodUvezEdit* editor = Editor();
    if (!editor) return;
    const TFontInfo* style = CurrentTextStyle(*editor);
    if (!style) return;
    FUpdating = true;
    cbFontSize->setCurrentText(QString::number(style->Size()));
    cbFontName->setCurrentText(ToQString(style->FontName()));
    FUpdating = false;
}

void TBrimlowMainForm::rveStyleConversion(ZIdodUvezEdit* sender, int StyleNo, int UserData, bool AppliedToText,
                                          int& NewStyleNo) {
    (void)AppliedToText;
    TRVStyle* sheet = sender ? sender->Style() : nullptr;
    if (!sheet || StyleNo < 0 || StyleNo >= sheet->TextStyles().Count()) return;
    NewStyleNo = ConvertTextStyle(*sheet, StyleNo, UserData, FontName, FontSize);
}

void TBrimlowMainForm::actFontNameChange() {
    if (FUpdating) return;
    ZIdodUvezEdit* editor = Editor();
    const QString text = cbFontName->currentText();
    if (!editor || text.isEmpty()) return;
    FontName = FromQString(text);
    editor->ApplyStyleConversion(kConvertFontName);
}

void TBrimlowMainForm::actFontSizeChange() {
    if (FUpdating) return;
    ZIdodUvezEdit* editor = Editor();
    if (!editor) return;
    Guarded([&] {
        // Empty text while the box is typed into changes nothing.
        const std::optional<int32_t> size = FontSizeFromText(FromQString(cbFontSize->currentText()));
        if (!size) return;
        FontSize = *size;
        editor->ApplyStyleConversion(kConvertFontSize);
    });
}

// --- copy, select all, find -----------------------------------------------------------------------------------

void TBrimlowMainForm::actCopyClick() {
    if (ZIdodUvez* viewer = Viewer()) viewer->CopyDef();
    else if (ZIdodUvezEdit* editor = Editor()) editor->CopyDef();
}

void TBrimlowMainForm::rvActionSelectAll1Execute() {
    if (ZIdodUvez* viewer = Viewer()) {
        viewer->SelectAll();
        viewer->viewport()->update();
    } else if (ZIdodUvezEdit* editor = Editor()) {
        editor->SelectAll();
        editor->viewport()->update();
    }
}

void TBrimlowMainForm::rvActionFind1Execute() {
    if (Viewer() || Editor()) FindDialog()->Execute();
}

void TBrimlowMainForm::rvActionFindNext1Execute() {
    if (!Viewer() && !Editor()) return;
    if (FindDialog()->FindText().empty()) FindDialog()->Execute();
    else FindDialogFind();
}

void TBrimlowMainForm::FindDialogFind() {
    TFindDialog* dialog = FindDialog();
    if (dialog->FindText().empty()) {
        dialog->Execute();
        return;
    }
    TRVESearchOptions options{TRVESearchOption::rvseoMultiItem};
    if (dialog->MatchCase()) options.Include(TRVESearchOption::rvseoMatchCase);
    if (dialog->Down()) options.Include(TRVESearchOption::rvseoDown);
    if (dialog->WholeWord()) options.Include(TRVESearchOption::rvseoWholeWord);
    // The control is looked up at every search: the one of the last search may have closed.
    bool found = false;
    if (ZIdodUvez* viewer = Viewer()) found = viewer->SearchText(dialog->FindText(), options);
    else if (ZIdodUvezEdit* editor = Editor()) found = editor->SearchText(dialog->FindText(), options);
    else return;
    if (!found) ShowWarning(u"Искомый текст не найден", u"Поиск");
}

void TBrimlowMainForm::actEditorInsertCelsiusExecute() {
    if (ZIdodUvezEdit* editor = Editor()) editor->InsertText(u"°C");
}

// --- pictures ---------------------------------------------------------------------------------------------------

bool TBrimlowMainForm::CurrentPicture(ZIdodUvezEdit*& editor, TGraphic*& graphic) const {
    editor = Editor();
    graphic = nullptr;
    if (!editor) return false;
    AnsiString name;
    TRVVAlign align{};
    TRVTag tag;
    return editor->GetCurrentPictureInfo(name, graphic, align, tag) && graphic;
}

void TBrimlowMainForm::actInsertPictureClick() {
    ZIdodUvezEdit* editor = Editor();
    if (!editor) return;
    OpenPictureDialog.FileName.clear();
    if (!OpenPictureDialog.Execute(this)) return;
    const String fileName = OpenPictureDialog.FileName;
    Guarded([&] {
        std::unique_ptr<TGraphic> graphic = LoadPictureFromFile(fileName);
        editor->InsertPicture(StringToAnsi(ExtractFileName(fileName)), graphic, TRVVAlign::rvvaBaseline);
    });
}

void TBrimlowMainForm::ImgPopupMenuPopup() {
    ZIdodUvezEdit* editor = nullptr;
    TGraphic* graphic = nullptr;
    if (CurrentPicture(editor, graphic)) Action("actImageConvertJpeg")->setEnabled(CanConvertToJPEG(*graphic));
}

void TBrimlowMainForm::actImageConvertJpegClick() {
    ZIdodUvezEdit* editor = Editor();
    if (!editor) return;
    AnsiString name;
    TGraphic* graphic = nullptr;
    TRVVAlign align{};
    TRVTag tag;
    // Only a picture that decodes is replaced: a metafile or a damaged picture never becomes a blank.
    if (!editor->GetCurrentPictureInfo(name, graphic, align, tag) || !graphic || !CanConvertToJPEG(*graphic)) return;
    std::unique_ptr<TJPEGImage> jpeg = ConvertToJPEG(*graphic, kJpegQuality);
    if (!jpeg) return;
    if (editor->SetCurrentPictureInfo(std::move(name), std::move(jpeg), align, std::move(tag)))
        StatusBarLabel->setText(QStringLiteral("Изображение сконвертировано"));
}

void TBrimlowMainForm::actImageRestoreSizeClick() {
    ZIdodUvezEdit* editor = nullptr;
    TGraphic* graphic = nullptr;
    if (!CurrentPicture(editor, graphic)) return;
    const int width = graphic->Width(), height = graphic->Height();
    editor->SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, width, false);
    editor->SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageHeight, height, true);
}

void TBrimlowMainForm::actImageSaveToFileClick() {
    ZIdodUvezEdit* editor = Editor();
    if (!editor) return;
    AnsiString name;
    TGraphic* graphic = nullptr;
    TRVVAlign align{};
    TRVTag tag;
    if (!editor->GetCurrentPictureInfo(name, graphic, align, tag) || !graphic) return;
    const TPictureFileProposal proposal = ProposePictureFileName(AnsiToString(name), *graphic);
    SaveDialog.Filter = kSavePictureFilter;
    SaveDialog.FilterIndex = proposal.FilterIndex;
    SaveDialog.FileName = proposal.FileName;
    if (!SaveDialog.Execute(this)) return;
    // The dialog asked about replacing the name it answered; a name the extension changed is asked about here.
    const String fileName = PictureFileNameWithExtension(SaveDialog.FileName, *graphic);
    if (fileName != SaveDialog.FileName && FileExists(fileName) &&
        !AskConfirmation(u"Файл \"" + fileName + u"\" уже существует. Заменить его?"))
        return;
    Guarded([&] { SavePictureToFile(*graphic, fileName); });
}

// --- links ------------------------------------------------------------------------------------------------------

void TBrimlowMainForm::actLinkInsertClick() {
    ZIdodUvezEdit* editor = Editor();
    TBookForm* form = ActiveBookForm();
    if (!editor || !form) return;
    TLinkForm* dialog = LinkForm();
    dialog->SetHyperLink(String(editor->GetCurrentTag().AsString()));
    if (CaretInLink(*editor)) SelectCurrentItem(*editor);
    dialog->SetLinkText(editor->GetSelText());
    dialog->SetTree(CopyTree(nullptr, form->TreeView->topLevelItemCount(), *form->TreeView));
    if (!RunModal(*dialog)) return;
    const int oldStyle = editor->CurTextStyleNo();
    editor->BeginUndoGroup(TRVUndoType::rvutInsert);
    editor->ApplyStyleConversion(kConvertMakeLink);
    // The link text goes in the converted style of the selection's last item (without a selection the
    // conversion set the style of typing).
    if (editor->SelectionExists()) {
        // Item numbers of the document the selection is in (a cell's while one is edited).
        const TCustomRVData& doc = editor->Editor().Active().Document();
        int startItem = 0, startOffs = 0, endItem = 0, endOffs = 0;
        editor->GetSelectionBounds(startItem, startOffs, endItem, endOffs, true);
        if (endItem > startItem && endOffs <= doc.GetOffsBeforeItem(endItem)) --endItem;
        if (doc.GetItemStyle(endItem) >= 0) editor->SetCurTextStyleNo(doc.GetItemStyle(endItem));
    }
    editor->InsertStringTag(dialog->LinkText(), TRVTag::FromString(dialog->HyperLink()));
    editor->EndUndoGroup();
    // Typing goes on in the style of before; a link's style (the caret stood in the link that was replaced)
    // goes no further than its link, so then the editor's style after the new link holds.
    TRVStyle* sheet = editor->Style();
    if (!sheet || oldStyle < 0 || oldStyle >= sheet->TextStyles().Count() || !sheet->TextStyles().Items(oldStyle).Jump())
        editor->SetCurTextStyleNo(oldStyle);
    editor->Deselect();
}

void TBrimlowMainForm::actOpenLinkClick() {
    ZIdodUvezEdit* editor = Editor();
    TBookForm* form = ActiveBookForm();
    if (!editor || !form) return;
    const TRVTag tag = editor->GetCurrentTag();
    if (!tag.AsString().empty()) form->GotoLink(String(tag.AsString()));
}

void TBrimlowMainForm::actCopyLinkClick() {
    ZIdodUvezEdit* editor = Editor();
    if (!editor) return;
    const TRVTag tag = editor->GetCurrentTag();
    if (!tag.AsString().empty()) QApplication::clipboard()->setText(ToQString(tag.AsString()));
}

void TBrimlowMainForm::actDeleteLinkClick() {
    ZIdodUvezEdit* editor = Editor();
    if (!editor || !CaretInLink(*editor)) return;
    SelectCurrentItem(*editor);
    editor->BeginUndoGroup(TRVUndoType::rvutModifyItem);
    editor->ApplyStyleConversion(kConvertRemoveLink);
    editor->SetCurrentTag(TRVTag());
    editor->EndUndoGroup();
    editor->Deselect();
}

} // namespace brimlow
