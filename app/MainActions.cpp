/*
 * Holds the main window's commands and menus as constant tables and decides which commands a given
 * window state enables. The action tables tie a name to its texts, handler and rule; the layout
 * tables refer to actions by that name alone, so the two halves are joined by text the compiler
 * does not compare. The span functions at the end hand the tables out, and RuleAllows turns an
 * action's rule and a TCommandState into enable, disable or leave alone. Nothing here changes at
 * run time, so the functions may be called in any order.
 */
#include "app/MainActions.h"

#include <string_view>

#include "app/AppVersion.h"
#include "app/frmMainMDI.h"

namespace brimlow {

namespace {

using M = TBrimlowMainForm;
using enum TActionRule;

// Used as both the caption and the hint of actFennimarLink. It has to stay constexpr, because the
// assertion below reads its text during compilation.
constexpr const char* kSiteCaption = "Перейти на сайт \"Fennimar\" (fennimar.example)";
// The caption spells the host out while kMakerHost holds it separately. If only one of them is
// changed, find returns npos and the build stops, so the two cannot drift apart.
static_assert(std::string_view(kSiteCaption).find(std::string_view(kMakerHost)) != std::string_view::npos);

// The values follow the member order of TActionDef, and a row that ends after its rule gets
// Checkable = false. Most members are plain strings, so two swapped texts still compile. A renamed
// action must also be renamed in each layout that places it. A rule is all that the table checks
// before a command runs: a handler under arAlways, such as actLinkOpen's, can be called with no
// book window active and must test for what it needs. No shortcut occurs twice in the four action
// tables; check all of them before adding one.
const TActionDef kOwnActions[] = {
    {"actFileNew", "Файл", "Новый", "Ctrl+N", "Создать новый файл", "file-new", &M::actFileNewClick, arAlways},
    {"actFileOpen", "Файл", "Открыть...", "Ctrl+O", "Открыть существующий файл", "file-open", &M::actFileOpenClick, arAlways},
    {"actFileSave", "Файл", "Сохранить", "Ctrl+S", "Сохранить редактируемый файл", "file-save", &M::actFileSaveClick, arBookWindow},
    {"actFileSaveAs", "Файл", "Сохранить как...", "", "Сохранить файл под другим именем", "file-save-as", &M::actFileSaveAsClick, arBookWindow},
    {"actPrintSetup", "Файл", "Параметры печати...", "", "настройка параметров печати", "print-setup", &M::actPrintSetupClick, arAlways},
    {"actPrintPreview", "Файл", "Предварительный просмотр", "", "Просмотр перед печатью", "print-preview", &M::actPrintPreviewClick, arBookWindow},
    {"actPrint", "Файл", "Печать...", "Ctrl+P", "", "print", &M::actPrintClick, arBookWindow},
    {"actFileExit", "Файл", "Выход", "Alt+X", "Выйти из программы", "exit", &M::actFileExitClick, arAlways},
    {"actNewSection", "Рецепт", "Новый раздел", "", "Создать новый раздел", "section-new", &M::actNewSectionClick, arBookWindow},
    {"actNewSubSection", "Рецепт", "Новый подраздел", "", "Создать новый подраздел", "subsection-new", &M::actNewSubSectionClick, arBookWindow},
    {"actNewRecipe", "Рецепт", "Новый рецепт", "Ctrl+Shift+N", "Создать новый рецепт", "recipe-new", &M::actNewRecipeClick, arBookWindow},
    {"actRecipeEdit", "Рецепт", "Редактировать", "F4", "Редактировать выбранный рецепт или раздел", "recipe-edit", &M::actRecipeEditClick, arCanEdit},
    {"actRecipeDelete", "Рецепт", "Удалить", "Ctrl+Del", "Удалить выбранный рецепт или раздел", "recipe-delete", &M::actRecipeDeleteClick, arCanEdit},
    {"actRecipeMoveUp", "Рецепт", "Переместить вверх", "Ctrl+Shift+Up",
     "Переместить выбранный рецепт или раздел на одну позицию вверх", "move-up", &M::actRecipeMoveUpClick, arCanMoveUp},
    {"actRecipeMoveDown", "Рецепт", "Переместить вниз", "Ctrl+Shift+Down",
     "Переместить выбранный рецепт или раздел на одну позицию вниз", "move-down", &M::actRecipeMoveDownClick, arCanMoveDown},
    {"actExportHtml", "Рецепт", "HTML", "", "", "export-html", &M::actExportHtmlClick, arBookWindow},
    {"actExportRtf", "Рецепт", "RTF", "", "", "export-rtf", &M::actExportRtfClick, arBookWindow},
    {"actExportTxt", "Рецепт", "Только текст (TXT)", "", "", "export-txt", &M::actExportTxtClick, arBookWindow},
    {"actSort", "Вид", "Сортировка", "", "", "sort", &M::actSortClick, arBookWindow},
    {"actExpand", "Вид", "Раскрыть все разделы", "", "", "expand-all", &M::actExpandClick, arBookWindow},
    {"actCollapse", "Вид", "Закрыть все разделы", "", "", "collapse-all", &M::actCollapseClick, arBookWindow},
    {"actTplCurrent", "Формат", "Применить к выбранному рецепту", "Ctrl+T", "", "template-current", &M::actTplCurrentClick, arCanEdit},
    {"actTplAll", "Формат", "Применить ко всем", "", "", "template-all", &M::actTplAllClick, arBookWindow},
    {"actConvertImages", "Формат", "Сжать картинки...", "", "", "compress-pictures", &M::actConvertImagesClick, arBookWindow},
    {"actInsertPicture", "Вставка", "Картинка...", "", "Вставка картинки", "picture-insert", &M::actInsertPictureClick, arEditor},
    {"actLinkInsert", "Ссылка", "Гиперссылка...", "", "Вставка ссылки", "link-insert", &M::actLinkInsertClick, arEditor},
    {"actLinkOpen", "Ссылка", "Открыть", "", "", "link-open", &M::actOpenLinkClick, arAlways},
    {"actLinkCopy", "Ссылка", "Копировать ссылку в буфер", "", "", "link-copy", &M::actCopyLinkClick, arAlways},
    {"actLinkDelete", "Ссылка", "Удалить ссылку", "", "", "link-delete", &M::actDeleteLinkClick, arAlways},
    {"actImageConvertJpeg", "Картинка", "Конвертировать в JPEG", "", "", "picture-to-jpeg", &M::actImageConvertJpegClick, arPictureMenu},
    {"actImageSaveToFile", "Картинка", "Сохранить изображение в файл...", "", "", "picture-save", &M::actImageSaveToFileClick, arAlways},
    {"actImageRestoreSize", "Картинка", "Восстановить исходный размер", "", "", "picture-restore-size", &M::actImageRestoreSizeClick, arAlways},
    {"actEditorInsertCelsius", "", "Вставить символ градуса Цельсия", "", "Вставить символ градуса Цельсия", "celsius",
     &M::actEditorInsertCelsiusExecute, arEditor},
    {"actSearchRecipes", "Сервис", "Поиск рецептов", "F7", "", "search-recipes", &M::actSearchRecipesClick, arBookWindow},
    {"actShowStatistics", "Сервис", "Статистика...", "", "", "statistics", &M::actShowStatisticsClick, arBookWindow},
    {"actSetup", "Сервис", "Настройки...", "F9", "", "settings", &M::actSetupClick, arAlways},
    {"actCloseAll", "Окно", "Закрыть все", "", "", "close-all", &M::actCloseAllClick, arAlways},
    {"actAbout", "Help", "О программе...", "", "", "about", &M::actAboutClick, arAlways},
    {"actFennimarLink", "", kSiteCaption, "", kSiteCaption, "site", &M::actFennimarLinkClick, arAlways},
};

// A null handler here leaves the editor's own command in place. The four rows with a handler
// (copy, select all, find, find next) are also the ones whose rules look at the view page, so
// their handlers must cope with the view as well as with an editor. Paste, the horizontal line and
// the symbol keep the editor's command but take the program's arEditor rule. The two back-colour
// rows share caption and icon but are separate actions: the Format menu places the first, the
// second tool bar the other. A final true marks a command that shows an on or off state.
const TActionDef kRichTextActions[] = {
    {"rvActionUndo1", "", "Отменить", "Ctrl+Z", "", "undo", nullptr, arPlatform},
    {"rvActionRedo1", "", "Повторить", "Ctrl+Y", "", "redo", nullptr, arPlatform},
    {"rvActionCut1", "", "Вырезать", "Ctrl+X", "", "cut", nullptr, arPlatform},
    {"rvActionCopy1", "", "Копировать", "Ctrl+C", "", "copy", &M::actCopyClick, arCopy},
    {"rvActionPaste1", "", "Вставить", "Ctrl+V", "", "paste", nullptr, arEditor},
    {"rvActionSelectAll1", "", "Выделить все", "Ctrl+A", "", "select-all", &M::rvActionSelectAll1Execute, arViewOrEditor},
    {"rvActionFind1", "", "Найти...", "Ctrl+F", "", "find", &M::rvActionFind1Execute, arViewOrEditor},
    {"rvActionFindNext1", "", "Найти далее", "F3", "", "find-next", &M::rvActionFindNext1Execute, arViewOrEditor},
    {"rvActionReplace1", "", "Заменить...", "Ctrl+H", "", "replace", nullptr, arPlatform},
    {"rvActionCharCase1", "", "Регистр", "Shift+F3", "", "char-case", nullptr, arPlatform},
    {"rvActionInsertPageBreak1", "", "Вставить разрыв страницы", "Ctrl+Return", "", "page-break", nullptr, arPlatform},
    {"rvActionRemovePageBreak1", "", "Удалить разрыв страницы", "", "", "page-break-remove", nullptr, arPlatform},
    {"rvActionFonts1", "", "Шрифт...", "", "", "font", nullptr, arPlatform},
    {"rvActionFontColor1", "", "Цвет текста...", "", "", "font-color", nullptr, arPlatform},
    {"rvActionFontBackColor1", "", "Цвет фона текста...", "", "", "font-back-color", nullptr, arPlatform},
    {"rvActionFontBackColor2", "", "Цвет фона текста...", "", "", "font-back-color", nullptr, arPlatform},
    {"rvActionParagraph1", "", "Абзац...", "", "", "paragraph", nullptr, arPlatform},
    {"rvActionParaList1", "", "Маркеры и нумерация...", "", "", "list", nullptr, arPlatform},
    {"rvActionIndentDec1", "", "Уменьшить отступ", "", "", "indent-dec", nullptr, arPlatform},
    {"rvActionIndentInc1", "", "Увеличить отступ", "", "", "indent-inc", nullptr, arPlatform},
    {"rvActionInsertHLine1", "", "Горизонтальная линия", "", "", "hline", nullptr, arEditor},
    {"rvActionInsertSymbol1", "", "Символ...", "", "", "symbol", nullptr, arEditor},
    {"rvActionFontBold1", "", "Полужирный", "Ctrl+B", "", "bold", nullptr, arPlatform, true},
    {"rvActionFontItalic1", "", "Курсив", "Ctrl+I", "", "italic", nullptr, arPlatform, true},
    {"rvActionFontUnderline1", "", "Подчеркнутый", "Ctrl+U", "", "underline", nullptr, arPlatform, true},
    {"rvActionSuperscript1", "", "Надстрочный", "", "", "superscript", nullptr, arPlatform, true},
    {"rvActionSubscript1", "", "Подстрочный", "", "", "subscript", nullptr, arPlatform, true},
    {"rvActionFontGrowOnePoint1", "", "Увеличить шрифт на 1 пункт", "", "", "font-grow", nullptr, arPlatform},
    {"rvActionFontShrinkOnePoint1", "", "Уменьшить шрифт на 1 пункт", "", "", "font-shrink", nullptr, arPlatform},
    {"rvActionAlignLeft1", "", "По левому краю", "", "", "align-left", nullptr, arPlatform, true},
    {"rvActionAlignCenter1", "", "По центру", "", "", "align-center", nullptr, arPlatform, true},
    {"rvActionAlignRight1", "", "По правому краю", "", "", "align-right", nullptr, arPlatform, true},
    {"rvActionAlignJustify1", "", "По ширине", "", "", "align-justify", nullptr, arPlatform, true},
    {"rvActionParaBullets1", "", "Маркеры", "", "", "bullets", nullptr, arPlatform, true},
    {"rvActionParaNumbering1", "", "Нумерация", "", "", "numbering", nullptr, arPlatform, true},
    {"rvActionShowSpecialCharacters1", "", "Непечатаемые символы", "", "", "nonprinting-chars", nullptr, arPlatform, true},
};

// The icon is empty because no layout shows these actions. Placing one in a menu or a bar means
// giving it an icon and moving its row to the table above, which is the one for placed actions.
const TActionDef kUnplacedRichTextActions[] = {
    {"rvActionItemProperties1", "", "Свойства объекта...", "Alt+Return", "", "", nullptr, arPlatform},
    {"rvActionSelectTable1", "", "Выделить таблицу", "Alt+Clear", "", "", nullptr, arPlatform},
};

// With a null handler and arPlatform, these rows supply neither an operation nor an enabled state,
// only the texts and the icon. All six are placed in the Window menu below.
const TActionDef kWindowActions[] = {
    {"WindowClose1", "Окно", "Закрыть", "", "Закрыть окно", "window-close", nullptr, arPlatform},
    {"WindowCascade1", "Окно", "Каскад", "", "", "window-cascade", nullptr, arPlatform},
    {"WindowTileHorizontal1", "Окно", "Черепица горизонтально", "", "", "window-tile-horizontal", nullptr, arPlatform},
    {"WindowTileVertical1", "Окно", "Черепица вертикально", "", "", "window-tile-vertical", nullptr, arPlatform},
    {"WindowMinimizeAll1", "Окно", "Минимизировать все", "", "", "window-minimize-all", nullptr, arPlatform},
    {"WindowArrange1", "Окно", "Упорядочить", "", "", "window-arrange", nullptr, arPlatform},
};

// The recent files take the place of the marker, so the separator before it is what sets them
// apart from the exit command.
constexpr const char* kFileMenu[] = {"actFileNew", "actFileOpen", "actFileSave", "actFileSaveAs", "-",
                                     "actPrintSetup", "actPrintPreview", "actPrint", "-", "actFileExit", "-",
                                     "*RecentFiles"};
// The three export actions stand between ">" and "<" and so land in a submenu. Their own captions,
// such as "HTML", are short because the submenu's caption completes them; outside it they would
// say too little.
constexpr const char* kRecipeMenu[] = {"actNewSection", "actNewSubSection", "actNewRecipe", "-", "actRecipeEdit",
                                       "actRecipeDelete", "-", "actRecipeMoveUp", "actRecipeMoveDown", "-",
                                       ">Сохранить как", "actExportHtml", "actExportRtf", "actExportTxt", "<"};
constexpr const char* kViewMenu[] = {"actSort", "actExpand", "actCollapse"};
// Copy, select all, find and find next also work while the view page is shown; the other entries
// concern an editor. The character case command stands between two separators as a group of its
// own.
constexpr const char* kEditMenu[] = {"rvActionUndo1", "rvActionRedo1", "-", "rvActionCut1", "rvActionCopy1",
                                     "rvActionPaste1", "rvActionSelectAll1", "-", "rvActionFind1",
                                     "rvActionFindNext1", "rvActionReplace1", "-", "rvActionCharCase1", "-",
                                     "rvActionInsertPageBreak1", "rvActionRemovePageBreak1"};
// The "<" after actTplAll returns to the Format menu, so the separator and actConvertImages that
// follow belong to the menu itself. Without it they would fall into the template submenu.
constexpr const char* kFormatMenu[] = {"rvActionFonts1", "rvActionFontColor1", "rvActionFontBackColor1",
                                       "rvActionParagraph1", "rvActionParaList1", "-", "rvActionIndentDec1",
                                       "rvActionIndentInc1", "-", ">Шаблон", "actTplCurrent", "actTplAll", "<", "-",
                                       "actConvertImages"};
constexpr const char* kInsertMenu[] = {"actInsertPicture", "actLinkInsert", "rvActionInsertHLine1", "rvActionInsertSymbol1"};
constexpr const char* kServiceMenu[] = {"actSearchRecipes", "actShowStatistics", "-", "actSetup"};
// This menu takes names from two action tables: the Window entries from kWindowActions and
// actCloseAll from kOwnActions. A name must therefore be unique across all the action tables, not
// just within its own.
constexpr const char* kWindowMenu[] = {"WindowClose1", "WindowCascade1", "WindowTileHorizontal1",
                                       "WindowTileVertical1", "WindowMinimizeAll1", "WindowArrange1", "-",
                                       "actCloseAll", "-", "*WindowList"};
constexpr const char* kHelpMenu[] = {"actAbout"};

// The order here is the order on the menu bar. The action's Category does not decide its menu:
// actLinkInsert has the category "Ссылка" but appears under "Вставка", and actAbout has "Help"
// while its menu is titled "?". Each Entries span only points at an array above, so those arrays
// must have static storage, as they do at namespace scope.
const TMenuLayout kMainMenu[] = {
    {"FileMenu", "Файл", kFileMenu},          {"RecipeMenu", "Рецепт", kRecipeMenu},
    {"ViewMenu", "Вид", kViewMenu},           {"EditMenu", "Правка", kEditMenu},
    {"FormatMenu", "Формат", kFormatMenu},    {"InsertMenu", "Вставка", kInsertMenu},
    {"ServiceMenu", "Сервис", kServiceMenu},  {"WindowMenu", "Окно", kWindowMenu},
    {"HelpMenu", "?", kHelpMenu},
};

// Repeats the entries of the Recipe and View menus for use on the tree, with the export submenu
// moved to the end. The lists are separate, so a command added to one of those menus does not show
// up here by itself.
constexpr const char* kTreeViewMenu[] = {"actNewSection", "actNewSubSection", "actNewRecipe", "-", "actRecipeEdit",
                                         "actRecipeDelete", "-", "actRecipeMoveUp", "actRecipeMoveDown", "-",
                                         "actSort", "actExpand", "actCollapse", "-", ">Сохранить как",
                                         "actExportHtml", "actExportRtf", "actExportTxt", "<"};
// The submenu entry carries a name before "=" as well as the caption after it, unlike the other
// submenus, which have a caption only. The same sign in "actLinkInsert=Изменить ссылку..." changes
// the caption for this menu alone; the Insert menu still shows "Гиперссылка..." for the same
// action, with the same handler and rule.
constexpr const char* kEditPopupMenu[] = {"rvActionUndo1", "-", "rvActionCut1", "rvActionCopy1", "rvActionPaste1",
                                          "-", "rvActionSelectAll1", "-", "rvActionFonts1", "rvActionParagraph1",
                                          "rvActionParaList1", "-", ">LinkSubmenu=Гиперссылка",
                                          "actLinkInsert=Изменить ссылку...", "actLinkOpen", "actLinkCopy",
                                          "actLinkDelete", "<"};
// The only layout with actImageConvertJpeg, whose arPictureMenu rule leaves its state to be set
// when this menu opens. Placed elsewhere, the action would show whatever state the last opening
// left. The two picture actions after it are under arAlways and need no such step.
constexpr const char* kImgPopupMenu[] = {"rvActionUndo1", "-", "rvActionCut1", "rvActionCopy1", "rvActionPaste1",
                                         "-", "actImageConvertJpeg", "actImageSaveToFile", "actImageRestoreSize"};
// Copy and select all are the editing commands whose rules accept the view, so cut and paste have
// no place here. The template action gets a longer caption because the submenu title "Шаблон",
// which explains it in the Format menu, is absent.
constexpr const char* kViewerPopupMenu[] = {"rvActionCopy1", "rvActionSelectAll1", "-", ">Сохранить как",
                                            "actExportHtml", "actExportRtf", "actExportTxt", "<", "-",
                                            "actTplCurrent=Применить шаблон форматирования"};

// These menus are identified by Name, since their titles are empty. Changing a name here means
// changing it wherever the menu is looked up.
const TMenuLayout kContextMenus[] = {
    {"TreeViewMenu", "", kTreeViewMenu},
    {"EditPopupMenu", "", kEditPopupMenu},
    {"ImgPopupMenu", "", kImgPopupMenu},
    {"ViewerPopupMenu", "", kViewerPopupMenu},
};

// The site link is placed on this bar and in no menu, so removing the entry would leave
// actFennimarLink out of reach: it has no shortcut either.
constexpr const char* kToolbar1[] = {"actFileNew", "actFileOpen", "actFileSave", "-", "actPrint", "actPrintPreview",
                                     "-", "actNewSection", "actNewSubSection", "actNewRecipe", "-", "actRecipeEdit",
                                     "actRecipeDelete", "-", "actRecipeMoveUp", "actRecipeMoveDown", "-",
                                     "actSearchRecipes", "actSetup", "-", "actFennimarLink", "actAbout"};
// The first two entries are font boxes and have no row in any action table, so they must be
// recognised before a name is looked up as an action. The alignment, superscript, subscript, font
// step, bullet and numbering actions, the special characters toggle and the Celsius sign are
// placed only here and have no shortcuts; dropping an entry makes its command unreachable.
constexpr const char* kToolbar2[] = {
    "cbFontName", "cbFontSize", "-", "rvActionFontBold1", "rvActionFontItalic1", "rvActionFontUnderline1",
    "rvActionSuperscript1", "rvActionSubscript1", "-", "rvActionFontGrowOnePoint1", "rvActionFontShrinkOnePoint1",
    "-", "rvActionFontColor1", "rvActionFontBackColor2", "-", "rvActionAlignLeft1", "rvActionAlignCenter1",
    "rvActionAlignRight1", "rvActionAlignJustify1", "-", "rvActionParaBullets1", "rvActionParaNumbering1", "-",
    "rvActionIndentDec1", "rvActionIndentInc1", "rvActionShowSpecialCharacters1", "-", "actInsertPicture",
    "actLinkInsert", "actEditorInsertCelsius", "-", "rvActionUndo1", "rvActionRedo1", "-", "rvActionCut1",
    "rvActionCopy1", "rvActionPaste1"};

const TMenuLayout kToolBars[] = {
    {"TBToolbar1", "Основная", kToolbar1},
    {"TBToolbar2", "Форматирование", kToolbar2},
};

} // namespace

// An empty result differs from false: it tells the caller to leave the enabled state untouched. A
// caller must test for a value first, since treating "none" as false would disable the rich-text
// and window actions that manage their own state.
std::optional<bool> RuleAllows(TActionRule rule, const TCommandState& s) {
    switch (rule) {
    case arAlways: return true;
    case arBookWindow: return s.BookWindow;
    // The window flag is tested as well, so a CanEdit left true with BookWindow false still gives
    // false. The two move rules do the same.
    case arCanEdit: return s.BookWindow && s.CanEdit;
    case arCanMoveUp: return s.BookWindow && s.CanMoveUp;
    case arCanMoveDown: return s.BookWindow && s.CanMoveDown;
    // BookWindow is not consulted here, so whoever fills the state must set Editor only for an
    // editor of the active book window.
    case arEditor: return s.Editor;
    case arViewOrEditor: return s.Viewer || s.Editor;
    // The view takes precedence, and the whole "Editor && EditorSelection" is the other branch.
    // With Viewer true, ViewerSelection false and both editor flags true the answer is false: a
    // selection in an editor does not enable copying from a view that has none.
    case arCopy: return s.Viewer ? s.ViewerSelection : s.Editor && s.EditorSelection;
    case arPictureMenu:
    case arPlatform: return std::nullopt;
    }
    // Reached only by a value outside the enumeration, which is treated like a rule without an
    // answer. With no default label above, compilers can warn when a new rule has no case.
    return std::nullopt;
}

// The spans refer to the constant arrays themselves, not to copies, so they stay valid for as long
// as the program runs and can be kept by the caller. Their sizes come from the arrays, so a new
// row needs no count to be updated.
std::span<const TActionDef> OwnActionTable() { return kOwnActions; }
std::span<const TActionDef> RichTextActionTable() { return kRichTextActions; }
std::span<const TActionDef> UnplacedRichTextActionTable() { return kUnplacedRichTextActions; }
std::span<const TActionDef> WindowActionTable() { return kWindowActions; }
std::span<const TMenuLayout> MainMenuLayout() { return kMainMenu; }
std::span<const TMenuLayout> ContextMenuLayout() { return kContextMenus; }
std::span<const TMenuLayout> ToolBarLayout() { return kToolBars; }

} // namespace brimlow
