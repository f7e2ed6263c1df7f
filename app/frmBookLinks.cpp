// The book window's links and controls' glue: following link targets from the view (click) and the
// editors (Ctrl+click), the link target in the status line, the context menus of the view and the
// editors, and the editors' events that the main window's font boxes and style conversions follow.
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include "app/LinkTargets.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

// Expects the view and the four part editors to exist already, since their event slots are
// assigned directly. The view gets its menu from a right button release, the editors from their
// context popup event.
void TBookForm::ConnectLinkEvents() {
    Viewer->OnJump = [this](TCustomRaveDove* sender, int id) { ViewerJump(sender, id); };
    Viewer->OnRVMouseMove = [this](TCustomRaveDove* sender, int id) { ViewerRVMouseMove(sender, id); };
    Viewer->OnRVMouseUp = [this](TCustomRaveDove*, TMouseButton button, TShiftState, int, int x, int y) {
        ViewerRVMouseUp(button, x, y);
    };
    for (ZIdodUvezEdit* editor : PartEditors()) {
        editor->OnJump = [this](TCustomRaveDove* sender, int id) { EditorJump(sender, id); };
        editor->OnRVMouseMove = [this](TCustomRaveDove* sender, int id) { ViewerRVMouseMove(sender, id); };
        editor->OnContextPopup = [this](ZIdodUvezEdit* sender, QPoint pos, bool& handled) {
            EditorContextPopup(sender, pos, handled);
        };
        editor->OnEnter = [this](ZIdodUvezEdit* sender) { EditorActivate(sender); };
        editor->OnCurTextStyleChanged = [this](ZIdodUvezEdit*) {
            if (FOwner) FOwner->EditStyleChanged();
        };
        // Copies the handler assigned just above, so this must stay after that assignment; both
        // style events then end in the same EditStyleChanged call.
        editor->OnCurParaStyleChanged = editor->OnCurTextStyleChanged;
        editor->OnStyleConversion = [this](ZIdodUvezEdit* sender, int styleNo, int userData, bool toText, int& newNo) {
            if (FOwner) FOwner->rveStyleConversion(sender, styleNo, userData, toText, newNo);
        };
    }
}

// The callback's result tells FollowLink whether the ID has a node in the tree; when it has none,
// the selection stays as it was.
void TBookForm::GotoLink(const String& Link) {
    FollowLink(Link, [this](int32_t id) {
        TTreeNode* node = FindNodeByID(id);
        if (node) TreeView->setCurrentItem(node);
        return node != nullptr;
    });
}

// Resolves a jump id to the tag of the item that carries it. The item number is an index into the
// returned data, not into RV, so the tag must be read from there. A negative id or one without a
// location gives an empty string.
String TBookForm::JumpTarget(TCustomRaveDove& RV, int id) {
    TCustomRVData* data = nullptr;
    int itemNo = -1;
    if (id < 0 || !RV.GetJumpPointLocation(id, data, itemNo) || !data) return {};
    return String(data->GetItemTag(itemNo).AsString());
}

void TBookForm::ViewerJump(TCustomRaveDove* Sender, int id) {
    if (Sender) GotoLink(JumpTarget(*Sender, id));
}

void TBookForm::EditorJump(TCustomRaveDove* Sender, int id) { ViewerJump(Sender, id); }

void TBookForm::ViewerRVMouseMove(TCustomRaveDove* Sender, int id) {
    if (!FOwner || !Sender) return;
    const String target = id >= 0 ? JumpTarget(*Sender, id) : String();
    // The text is kept as well as shown, so that ClearLinkStatus can later recognise it in the
    // label. A negative id, meaning no link, empties both.
    FLinkStatus = id >= 0 ? QStringLiteral("Ссылка: ") + ToQString(target) : QString();
    FOwner->StatusBarLabel->setText(FLinkStatus);
}

// Empties the label only while it still holds the text set by ViewerRVMouseMove; a message written
// there since then is left alone.
void TBookForm::ClearLinkStatus() {
    // The link under the mouse is gone with the document that held it.
    if (FOwner && !FLinkStatus.isEmpty() && FOwner->StatusBarLabel->text() == FLinkStatus) FOwner->StatusBarLabel->clear();
    FLinkStatus.clear();
}

void TBookForm::Panel1_1Resize() {
    const QRect client = Panel1_1->contentsRect();
    NameEdit->setGeometry(client.left(), client.top(), client.width(), NameEdit->sizeHint().height());
}

void TBookForm::ViewerRVMouseUp(TMouseButton Button, int X, int Y) {
    if (Button == TMouseButton::mbRight && FOwner && FOwner->ViewerPopupMenu)
        FOwner->ViewerPopupMenu->popup(Viewer->viewport()->mapToGlobal(QPoint(X, Y)));
}

void TBookForm::EditorContextPopup(ZIdodUvezEdit* Sender, QPoint Pos, bool& Handled) {
    Handled = true; // the control's own menu never shows
    if (!FOwner || !Sender) return;
    TRVStyle* sheet = Sender->Style();
    const int styleNo = Sender->CurTextStyleNo();
    // The range test must come before Items: with 5 text styles only 0 to 4 reach it, while -1 or
    // 5 makes link false.
    const bool link = sheet && styleNo >= 0 && styleNo < sheet->TextStyles().Count() &&
                      sheet->TextStyles().Items(styleNo).Jump();
    // The menu belongs to the main window and serves every editor, so the visibility is set at
    // each popup, both on and off.
    FOwner->LinkSubmenu->menuAction()->setVisible(link);
    AnsiString name;
    TGraphic* graphic = nullptr;
    TRVVAlign align{};
    TRVTag tag;
    // Only the result matters here, choosing between the picture menu and the text menu; the four
    // variables just receive the call's output.
    const bool picture = Sender->GetCurrentPictureInfo(name, graphic, align, tag);
    QMenu* menu = picture ? FOwner->ImgPopupMenu : FOwner->EditPopupMenu;
    menu->popup(Sender->viewport()->mapToGlobal(Pos));
}

// Entering another editor can change the current style without any edit, so the notification is
// run by hand.
void TBookForm::EditorActivate(ZIdodUvezEdit* Sender) {
    if (Sender) Sender->DoCurTextStyleChanged();
}

} // namespace brimlow
