/*
 * Builds the rich-text commands for menus and tool bars from one table, keeps their enabled and
 * checked state, and runs them. An action looks up its control afresh on each call, so one action
 * serves whichever control has the focus. Its state comes from the selection and the styles at the
 * caret. Execute does not consult that state first, so the commands test again for an editor,
 * read-only and a style sheet where they need them. The formatting dialogs work on copied values,
 * which are applied to the selection after the dialog closes.
 */
#include "richtext/controls/qt/RVActions.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/core/edit/RVEditOperations.h"
#include "richtext/controls/qt/RVDialogs.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

using K = TRVActionKind;

struct TActionText {
    std::string_view Name; // without the trailing digits
    K Kind;
    const char* Caption;
    const char* Shortcut;
    bool Checkable;
};

// A name must not end in a digit, because CreateRVAction strips those before it compares. The rows
// of the two colour commands must stay: their dialog title is read through TextOf without a null
// test.
const TActionText kActions[] = {
    {"rvActionCut", K::Cut, "Вырезать", "Ctrl+X", false},
    {"rvActionCopy", K::Copy, "Копировать", "Ctrl+C", false},
    {"rvActionPaste", K::Paste, "Вставить", "Ctrl+V", false},
    {"rvActionUndo", K::Undo, "Отменить", "Ctrl+Z", false},
    {"rvActionRedo", K::Redo, "Повторить", "Ctrl+Y", false},
    {"rvActionSelectAll", K::SelectAll, "Выделить все", "Ctrl+A", false},
    {"rvActionFind", K::Find, "Найти...", "Ctrl+F", false},
    {"rvActionFindNext", K::FindNext, "Найти далее", "F3", false},
    {"rvActionReplace", K::Replace, "Заменить...", "Ctrl+H", false},
    {"rvActionCharCase", K::CharCase, "Регистр", "Shift+F3", false},
    {"rvActionInsertPageBreak", K::InsertPageBreak, "Вставить разрыв страницы", "Ctrl+Return", false},
    {"rvActionRemovePageBreak", K::RemovePageBreak, "Удалить разрыв страницы", "", false},
    {"rvActionFonts", K::Fonts, "Шрифт...", "", false},
    {"rvActionFontColor", K::FontColor, "Цвет текста...", "", false},
    {"rvActionFontBackColor", K::FontBackColor, "Цвет фона текста...", "", false},
    {"rvActionParagraph", K::Paragraph, "Абзац...", "", false},
    {"rvActionParaList", K::ParaList, "Маркеры и нумерация...", "", false},
    {"rvActionIndentDec", K::IndentDec, "Уменьшить отступ", "", false},
    {"rvActionIndentInc", K::IndentInc, "Увеличить отступ", "", false},
    {"rvActionInsertHLine", K::InsertHLine, "Горизонтальная линия", "", false},
    {"rvActionInsertSymbol", K::InsertSymbol, "Символ...", "", false},
    {"rvActionFontBold", K::FontBold, "Полужирный", "Ctrl+B", true},
    {"rvActionFontItalic", K::FontItalic, "Курсив", "Ctrl+I", true},
    {"rvActionFontUnderline", K::FontUnderline, "Подчеркнутый", "Ctrl+U", true},
    {"rvActionSuperscript", K::Superscript, "Надстрочный", "", true},
    {"rvActionSubscript", K::Subscript, "Подстрочный", "", true},
    {"rvActionFontGrowOnePoint", K::FontGrowOnePoint, "Увеличить шрифт на 1 пункт", "", false},
    {"rvActionFontShrinkOnePoint", K::FontShrinkOnePoint, "Уменьшить шрифт на 1 пункт", "", false},
    {"rvActionAlignLeft", K::AlignLeft, "По левому краю", "", true},
    {"rvActionAlignCenter", K::AlignCenter, "По центру", "", true},
    {"rvActionAlignRight", K::AlignRight, "По правому краю", "", true},
    {"rvActionAlignJustify", K::AlignJustify, "По ширине", "", true},
    {"rvActionParaBullets", K::ParaBullets, "Маркеры", "", true},
    {"rvActionParaNumbering", K::ParaNumbering, "Нумерация", "", true},
    {"rvActionShowSpecialCharacters", K::ShowSpecialCharacters, "Непечатаемые символы", "", true},
    {"rvActionItemProperties", K::ItemProperties, "Свойства объекта...", "Alt+Return", false},
    {"rvActionSelectTable", K::SelectTable, "Выделить таблицу", "Alt+Clear", false},
};

const TActionText* TextOf(K kind) {
    for (const TActionText& t : kActions)
        if (t.Kind == kind) return &t;
    return nullptr;
}

// Commands that work on the view as well as on an editor.
bool ViewToo(K kind) { return kind == K::Copy || kind == K::SelectAll || kind == K::Find || kind == K::FindNext; }

// Shared by update and execute, so that the check mark and the command agree. AlignLeft has no
// case of its own and comes out of the default.
TRVAlignment AlignmentOf(K kind) {
    switch (kind) {
    case K::AlignCenter: return TRVAlignment::rvaCenter;
    case K::AlignRight: return TRVAlignment::rvaRight;
    case K::AlignJustify: return TRVAlignment::rvaJustify;
    default: return TRVAlignment::rvaLeft;
    }
}

// The list type of level 0 of the caret paragraph's list, if it has one.
bool CurrentListType(ZIdodUvezEdit& ed, TRVListType& type) {
    int listNo = -1, level = 0;
    // Without a list at the caret or a style sheet the result is false and type keeps the caller's
    // value. Until GetCurrentListInfo succeeds, listNo is -1 and no valid index.
    if (!ed.Editor().Active().GetCurrentListInfo(listNo, level) || !ed.Style()) return false;
    TRVListInfo& list = ed.Style()->ListStyles().Items(listNo);
    if (list.Levels().Count() == 0) return false;
    // The paragraph's level is capped to the last one the list defines: level 4 in a list of 3
    // levels reads index min(4, 2) = 2. An empty list was turned away above, since the cap would
    // be -1.
    type = list.Levels().Items(std::min(level, list.Levels().Count() - 1)).ListType();
    return true;
}

// The paragraph dialog: alignment, indents and spacing of the current paragraph style.
bool ParagraphDialog(QWidget* parent, TParaInfo& para) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("RVParagraphDialog"));
    dialog.setWindowTitle(QStringLiteral("Абзац"));
    auto* form = new QFormLayout(&dialog);
    auto* alignment = new QComboBox(&dialog);
    // The position in this box is cast to and from TRVAlignment, so the entries must follow that
    // enum's numeric order. Reordering the captions alone would store the wrong alignment.
    alignment->addItems({QStringLiteral("По левому краю"), QStringLiteral("По правому краю"),
                         QStringLiteral("По центру"), QStringLiteral("По ширине")});
    alignment->setObjectName(QStringLiteral("Alignment"));
    alignment->setCurrentIndex(static_cast<int>(para.Alignment()));
    form->addRow(QStringLiteral("Выравнивание:"), alignment);
    auto spin = [&](const QString& label, int value, int min, const char* name) {
        auto* box = new QSpinBox(&dialog);
        box->setObjectName(QLatin1String(name));
        // The range comes before the value because a new QSpinBox spans 0 to 99 and setValue
        // clamps: a first-line indent of -20 set earlier would turn into 0.
        box->setRange(min, 2000);
        box->setValue(value);
        form->addRow(label, box);
        return box;
    };
    QSpinBox* left = spin(QStringLiteral("Отступ слева:"), para.LeftIndent(), 0, "LeftIndent");
    QSpinBox* right = spin(QStringLiteral("Отступ справа:"), para.RightIndent(), 0, "RightIndent");
    QSpinBox* first = spin(QStringLiteral("Первая строка:"), para.FirstIndent(), -2000, "FirstIndent");
    QSpinBox* before = spin(QStringLiteral("Интервал перед:"), para.SpaceBefore(), 0, "SpaceBefore");
    QSpinBox* after = spin(QStringLiteral("Интервал после:"), para.SpaceAfter(), 0, "SpaceAfter");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Nothing has been written to para yet, so leaving here discards the edits.
    if (!RunModal(dialog)) return false;
    para.SetAlignment(static_cast<TRVAlignment>(alignment->currentIndex()));
    para.SetLeftIndent(left->value());
    para.SetRightIndent(right->value());
    para.SetFirstIndent(first->value());
    para.SetSpaceBefore(before->value());
    para.SetSpaceAfter(after->value());
    return true;
}

} // namespace

TRVAction::TRVAction(TRVActionKind kind, QObject* parent) : QAction(parent), FKind(kind) {
    if (const TActionText* t = TextOf(kind)) {
        setText(QString::fromUtf8(t->Caption));
        if (*t->Shortcut) setShortcut(QKeySequence(QString::fromLatin1(t->Shortcut)));
        setCheckable(t->Checkable);
    }
    // Menu, tool bar and shortcut arrive through triggered. Qt has already flipped the mark of a
    // checkable action by then, so the commands must not take isChecked for the state of the text.
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

// Walks up the parents because the focus may sit on a child widget inside the control. A fixed
// control is held as a plain pointer, so whoever set it must reset it with SetControl(nullptr)
// before the control is destroyed.
TCustomRaveDove* TRVAction::Target() const {
    if (FControl) return FControl;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* control = dynamic_cast<TCustomRaveDove*>(w)) return control;
    return nullptr;
}

ZIdodUvezEdit* TRVAction::EditorTarget() const { return dynamic_cast<ZIdodUvezEdit*>(Target()); }

// A direct call runs the command even on a disabled action. Without a target nothing happens,
// though an assigned OnExecute is still called.
void TRVAction::Execute() {
    if (OnExecute) {
        OnExecute(this);
        return;
    }
    if (TCustomRaveDove* target = Target()) DefaultExecute(*target);
}

void TRVAction::Update() {
    if (OnUpdate) {
        OnUpdate(this);
        return;
    }
    // A missing target is passed on as null, not skipped, so that the action is disabled when the
    // focus leaves the rich-text controls.
    DefaultUpdate(Target());
}

// Starts from the rule of an editor that is not read-only, then lets a kind tighten or replace it;
// kinds without a case keep it. While that rule holds ed is not null, and the cases lean on this
// by testing enabled before they touch ed.
void TRVAction::DefaultUpdate(TCustomRaveDove* target) {
    auto* ed = dynamic_cast<ZIdodUvezEdit*>(target);
    bool enabled = ed && !ed->ReadOnly();
    bool checked = false;
    TRVStyle* sheet = target ? target->Style() : nullptr;
    switch (FKind) {
    // Assigned afresh instead of narrowed, so copying also works from a view or a read-only
    // editor.
    case K::Copy: enabled = target && target->SelectionExists(); break;
    case K::Cut: enabled = enabled && ed->SelectionExists(); break;
    case K::SelectAll: case K::Find: case K::FindNext: enabled = target != nullptr; break;
    case K::Paste: enabled = enabled && ed->CanPaste(); break;
    case K::Undo: enabled = enabled && ed->CanUndo(); break;
    case K::Redo: enabled = enabled && ed->CanRedo(); break;
    case K::RemovePageBreak: {
        const TCustomRVItemInfo* item = ed ? ed->GetCurrentItem() : nullptr;
        enabled = enabled && item && item->PageBreakBefore();
        break;
    }
    case K::FontBold: case K::FontItalic: case K::FontUnderline: case K::Superscript: case K::Subscript:
        // The mark reflects the one current text style, not a scan of the selection. A disabled
        // action or a control without a sheet shows unchecked.
        if (enabled && sheet) {
            const TFontInfo& f = sheet->TextStyles().Items(ed->CurTextStyleNo());
            switch (FKind) {
            case K::FontBold: checked = f.Style().Contains(TFontStyle::fsBold); break;
            case K::FontItalic: checked = f.Style().Contains(TFontStyle::fsItalic); break;
            case K::FontUnderline: checked = f.Style().Contains(TFontStyle::fsUnderline); break;
            case K::Superscript: checked = f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssSuperScript; break;
            default: checked = f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssSubscript; break;
            }
        }
        break;
    case K::AlignLeft: case K::AlignCenter: case K::AlignRight: case K::AlignJustify:
        if (enabled && sheet) checked = sheet->ParaStyles().Items(ed->CurParaStyleNo()).Alignment() == AlignmentOf(FKind);
        break;
    case K::ParaBullets: case K::ParaNumbering: {
        TRVListType type{};
        // The inner test asks whether the list is of a bullet kind, and comparing it with the
        // action's own kind serves both buttons. On a decimal list it is false: for ParaBullets
        // false == true leaves the mark off, for ParaNumbering false == false sets it. Without a
        // list both stay unchecked.
        if (enabled && CurrentListType(*ed, type))
            checked = (type == TRVListType::rvlstBullet || type == TRVListType::rvlstUnicodeBullet ||
                       type == TRVListType::rvlstPicture || type == TRVListType::rvlstImageList) ==
                      (FKind == K::ParaBullets);
        break;
    }
    case K::ItemProperties: {
        int width = 0, height = 0;
        enabled = enabled && RVGetPictureSize(ed->Editor().Active(), width, height);
        break;
    }
    case K::SelectTable: enabled = enabled && ed->Editor().CurrentTableNo() >= 0; break;
    case K::ShowSpecialCharacters:
        enabled = target != nullptr;
        checked = target && target->Options().Contains(TRVOption::rvoShowSpecialCharacters);
        break;
    default: break;
    }
    setEnabled(enabled);
    // Setting the mark emits toggled but not triggered, so an update cannot start the command.
    if (isCheckable()) setChecked(checked);
}

// Works in three stages: the commands a plain view supports, the special characters switch that a
// view also has, and behind the read-only test the rest, which need an editor.
void TRVAction::DefaultExecute(TCustomRaveDove& target) {
    auto* ed = dynamic_cast<ZIdodUvezEdit*>(&target);
    if (ViewToo(FKind)) {
        switch (FKind) {
        case K::Copy:
            if (ed) ed->CopyDef();
            else target.CopyDef();
            return;
        case K::SelectAll:
            if (ed) ed->SelectAll();
            else target.SelectAll();
            return;
        case K::Find:
        case K::FindNext: {
            // Find asks each time and offers the last text; FindNext asks only while this action
            // remembers none.
            if (FKind == K::Find || FLastSearch.empty()) {
                bool ok = false;
                const QString text = QInputDialog::getText(target.window(), QStringLiteral("Поиск"),
                                                           QStringLiteral("Найти:"), QLineEdit::Normal,
                                                           ToQString(FLastSearch), &ok);
                if (!ok || text.isEmpty()) return;
                FLastSearch = FromQString(text);
            }
            const TRVESearchOptions options{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoMultiItem};
            if (!(ed ? ed->SearchText(FLastSearch, options) : target.SearchText(FLastSearch, options)))
                QMessageBox::warning(target.window(), QStringLiteral("Поиск"),
                                     QStringLiteral("Искомый текст не найден"));
            return;
        }
        // A kind added to ViewToo needs a case above, or it ends here without doing anything.
        default: return;
        }
    }
    if (FKind == K::ShowSpecialCharacters) {
        // Flips the option as the control has it, not as the check mark shows it, since Qt has
        // toggled the mark already.
        TRVOptions o = target.Options();
        if (o.Contains(TRVOption::rvoShowSpecialCharacters)) {
            o.Exclude(TRVOption::rvoShowSpecialCharacters);
        } else {
            o.Include(TRVOption::rvoShowSpecialCharacters);
        }
        target.SetOptions(o);
        // The layout is built after the option is set, or it would still follow the old value.
        if (ed) ed->Format();
        else target.Format();
        return;
    }
    // From here on ed is not null and may be changed. SelectTable sits behind this test as well,
    // which matches its enabled rule.
    if (!ed || ed->ReadOnly()) return;
    // The commands act where the caret is (in the cell being edited while one is); style changes also
    // over the whole content of selected cells.
    TRVEditor& core = ed->Editor().Active();
    // The change is captured by reference, so it has to run before InSelection returns. It may be
    // given differing styles, so it should alter just the properties it means to.
    auto textStyleChange = [ed](const std::function<void(TFontInfo& f)>& change) {
        ed->InSelection([&](TRVEditor& e) { e.ApplyTextStyleChange(change); });
    };
    auto paraStyleChange = [ed](const std::function<void(TParaInfo& p)>& change) {
        ed->InSelection([&](TRVEditor& e) { e.ApplyParaStyleChange(change); });
    };
    auto applyList = [ed](const TRVListRequest& request) {
        ed->InSelection([&](TRVEditor& e) { RVApplyList(e, request); });
    };
    TRVStyle* sheet = ed->Style();
    switch (FKind) {
    case K::Cut: ed->CutDef(); break;
    case K::Paste: ed->PasteDef(); break;
    case K::Undo: ed->Undo(); break;
    case K::Redo: ed->Redo(); break;
    case K::InsertPageBreak: ed->InsertPageBreak(); break;
    case K::RemovePageBreak: ed->RemoveCurrentPageBreak(); break;
    case K::InsertHLine: ed->InsertBreak(1, TRVBreakStyle::rvbsLine, clNone); break;
    case K::FontBold: ed->ToggleFontStyle(TFontStyle::fsBold); break;
    case K::FontItalic: ed->ToggleFontStyle(TFontStyle::fsItalic); break;
    case K::FontUnderline: ed->ToggleFontStyle(TFontStyle::fsUnderline); break;
    case K::Superscript:
    case K::Subscript: {
        if (!sheet) break;
        const TRVSubSuperScriptType wanted =
            FKind == K::Superscript ? TRVSubSuperScriptType::rvsssSuperScript : TRVSubSuperScriptType::rvsssSubscript;
        // Decided once from the style at the caret, before anything changes, so the whole
        // selection goes one way. With superscript at the caret and plain text further on,
        // Superscript makes both normal instead of swapping them.
        const bool on = sheet->TextStyles().Items(ed->CurTextStyleNo()).SubSuperScriptType() == wanted;
        textStyleChange([&](TFontInfo& f) {
            f.SetSubSuperScriptType(on ? TRVSubSuperScriptType::rvsssNormal : wanted);
        });
        break;
    }
    case K::FontGrowOnePoint:
    case K::FontShrinkOnePoint: {
        const int delta = FKind == K::FontGrowOnePoint ? 1 : -1;
        // Each style moves from its own size, so text of 10 and 14 points grows to 11 and 15. The
        // clamp holds the ends: 1 shrinks to 1.
        textStyleChange([&](TFontInfo& f) { f.SetSize(std::clamp(f.Size() + delta, 1, 1638)); });
        break;
    }
    case K::Fonts: {
        if (!sheet) break;
        // A reference into the sheet. Its values are copied to choice first, because applying a
        // change can add styles to that same sheet; the lambda below must not read current.
        const TFontInfo& current = sheet->TextStyles().Items(ed->CurTextStyleNo());
        TFontChoice choice;
        choice.Name = current.FontName();
        choice.Size = current.Size();
        choice.Color = current.Color();
        choice.Bold = current.Style().Contains(TFontStyle::fsBold);
        choice.Italic = current.Style().Contains(TFontStyle::fsItalic);
        choice.Underline = current.Style().Contains(TFontStyle::fsUnderline);
        choice.StrikeOut = current.Style().Contains(TFontStyle::fsStrikeOut);
        choice.Charset = current.Charset();
        if (!ExecuteFontDialog(choice, ed->window())) break;
        // The dialog's choice replaces name, size, colour and the four styles; other styles stay.
        textStyleChange([&](TFontInfo& f) {
            f.SetFontName(choice.Name);
            // A size of zero or less counts as no choice and leaves each style its own size.
            if (choice.Size > 0) f.SetSize(std::clamp(choice.Size, 1, 1638));
            f.SetColor(choice.Color);
            TFontStyles s = f.Style();
            // Each flag is written both ways, so an unticked style is taken away from text that
            // had it.
            for (const auto& [on, style] : {std::pair{choice.Bold, TFontStyle::fsBold}, std::pair{choice.Italic, TFontStyle::fsItalic},
                                            std::pair{choice.Underline, TFontStyle::fsUnderline},
                                            std::pair{choice.StrikeOut, TFontStyle::fsStrikeOut}}) {
                if (on) s.Include(style);
                else s.Exclude(style);
            }
            f.SetStyle(s);
        });
        break;
    }
    case K::FontColor:
    case K::FontBackColor: {
        if (!sheet) break;
        const TFontInfo& current = sheet->TextStyles().Items(ed->CurTextStyleNo());
        const bool back = FKind == K::FontBackColor;
        // Only the background may be set to no colour, hence back as the second argument. The
        // title is the menu caption without its dots.
        TRVColorDialog dialog(back ? current.BackColor() : current.Color(), back,
                              QString::fromUtf8(TextOf(FKind)->Caption).remove(QStringLiteral("...")), ed->window());
        // The result is ignored because Chosen tests it itself. Chosen also refuses an unchanged
        // colour, so confirming the opening colour applies nothing.
        RunModal(dialog);
        TColor chosen = clNone;
        if (!dialog.Chosen(chosen)) break;
        textStyleChange([&](TFontInfo& f) {
            if (back) f.SetBackColor(chosen);
            else f.SetColor(chosen);
        });
        break;
    }
    case K::Paragraph: {
        if (!sheet) break;
        TParaInfo edited;
        // A private copy, so the dialog cannot write into the sheet's own style, which other
        // paragraphs may share.
        edited.Assign(sheet->ParaStyles().Items(ed->CurParaStyleNo()));
        if (!ParagraphDialog(ed->window(), edited)) break;
        // Writes the six values the dialog shows and keeps the other properties. Paragraphs that
        // differed in these six end up alike, even where one field was edited.
        paraStyleChange([&](TParaInfo& p) {
            p.SetAlignment(edited.Alignment());
            p.SetLeftIndent(edited.LeftIndent());
            p.SetRightIndent(edited.RightIndent());
            p.SetFirstIndent(edited.FirstIndent());
            p.SetSpaceBefore(edited.SpaceBefore());
            p.SetSpaceAfter(edited.SpaceAfter());
        });
        break;
    }
    case K::IndentDec:
    case K::IndentInc: {
        // List paragraphs go a level in or out, others change their left indent.
        core.ChangeIndents(FKind == K::IndentInc ? IndentStep : -IndentStep, IndentMax);
        break;
    }
    case K::AlignLeft: case K::AlignCenter: case K::AlignRight: case K::AlignJustify: {
        const TRVAlignment a = AlignmentOf(FKind);
        paraStyleChange([&](TParaInfo& p) { p.SetAlignment(a); });
        break;
    }
    case K::ParaBullets:
    case K::ParaNumbering: {
        if (!sheet) break;
        // The click has just flipped the mark, so it is worked out again from the caret's list.
        // Without this, a first click on plain text would find the mark set and remove lists
        // instead of applying one. With OnUpdate assigned, that handler supplies the mark.
        Update();
        if (isChecked()) {
            ed->RemoveLists();
        } else {
            TRVListRequest request;
            request.Type = FKind == K::ParaNumbering ? TRVListType::rvlstDecimal : TRVListType::rvlstBullet;
            applyList(request);
        }
        break;
    }
    case K::Replace: {
        // This dialog edits the document itself while it is open, so its result is not needed.
        TRVReplaceDialog dialog(*ed, ed->window());
        RunModal(dialog);
        break;
    }
    case K::CharCase: RVChangeCharCase(core); break;
    case K::InsertSymbol: {
        if (!sheet) break;
        const TFontInfo& current = sheet->TextStyles().Items(ed->CurTextStyleNo());
        TRVSymbolDialog dialog(QFont(ToQString(current.FontName()), current.Size()), ed->window());
        if (RunModal(dialog) && dialog.Selected() != 0) RVInsertSymbol(core, dialog.Selected());
        break;
    }
    case K::ParaList: {
        TRVListRequest initial;
        int listNo = -1, level = 0;
        TRVListType type{};
        // Outside a list the dialog opens with the defaults of TRVListRequest. Inside one the
        // level is fetched again, because CurrentListType gives back just the type.
        if (CurrentListType(*ed, type)) {
            initial.Type = type;
            if (core.GetCurrentListInfo(listNo, level)) initial.Level = level;
        }
        TRVListDialog dialog(initial, ed->window());
        if (RunModal(dialog)) applyList(dialog.Request());
        break;
    }
    case K::SelectTable: ed->Editor().SelectCurrentTable(); break;
    case K::ItemProperties: {
        int width = 0, height = 0;
        // Fails when there is no picture to size, which a direct call to Execute can run into.
        if (!RVGetPictureSize(core, width, height)) break;
        TRVPictureSizeDialog dialog(width, height, ed->window());
        if (RunModal(dialog)) RVSetPictureSize(core, dialog.PictureWidth(), dialog.PictureHeight());
        break;
    }
    default: break;
    }
}

// The name rvActionCut12 loses the 2, then the 1, and matches the Cut row. A name made of digits
// alone becomes empty and gives null. The comparison is case-sensitive.
TRVAction* CreateRVAction(std::string_view name, QObject* parent) {
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    for (const TActionText& t : kActions)
        if (t.Name == name) return new TRVAction(t.Kind, parent);
    return nullptr;
}

} // namespace brimlow
