// The table's side of editing, against the recording editor: property changes by where the table lies
// (no document, a plain document, an editor's document) and what each record says about size and
// width, undoing a recorded change, storing and restoring the in-place editor, the keyboard cell
// selection, and Tab past the last cell appending a row.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow::test {
namespace table_editing_interface_test {

// A document that counts its beeps, holding one 3x3 table of "r,c" texts.
struct BeepingDoc : TRVRootData {
    using TRVRootData::TRVRootData;
    // Every refusal adds one here, so a test can tell a beep from silence.
    int Beeps = 0;
    void DoBeep() override { ++Beeps; }
};

// Builds one table of "r,c" texts and puts it where the test needs it. Table points at the same
// object in all three places; only its owner differs, Free or Doc.
struct Fixture {
    enum class Place { NoDocument, PlainDocument, EditorDocument };
    explicit Fixture(Place place, int rows = 3, int cols = 3) {
        while (Style.TextStyles().Count() < 2) Style.AddTextStyle();
        // Doc is passed to the table even for NoDocument. What makes a table count as lying in no
        // document is that AddItemR is never called for it.
        auto owned = std::make_unique<TRVTableItemInfo>(rows, cols, &Doc);
        FillTable(*owned);
        // The raw pointer is taken before owned is moved from, and stays good because the object
        // itself does not move.
        Table = owned.get();
        if (place == Place::NoDocument) {
            Free = std::move(owned);
            return;
        }
        // The host is attached before the table is added, so the insertion already happens in an
        // editor's document.
        if (place == Place::EditorDocument) Doc.SetEditorHost(&Editor);
        Doc.AddItemR({}, std::move(owned));
        Editor.Table = Table;
    }
    // Editor is declared after Doc and is therefore destroyed first. Detaching it here keeps Doc
    // from holding a pointer to a dead editor while its own members go.
    ~Fixture() { Doc.SetEditorHost(nullptr); }

    // The order of the members matters: Doc takes Style and Editor takes Doc at construction, and
    // destruction runs backwards, so a table held by Free goes before the document it was built
    // with.
    TRVStyle Style;
    BeepingDoc Doc{&Style};
    TRecordingEditor Editor{&Doc};
    // Holds the table for NoDocument and stays null in the other two places, where Doc owns it.
    std::unique_ptr<TRVTableItemInfo> Free;
    TRVTableItemInfo* Table = nullptr;
};
using Place = Fixture::Place;

// Runs each of the eight changes in each of the three places, 24 fixtures in all. The value must
// be stored everywhere, while the modified mark and the editor's log depend on the place.
TEST(TableEditingInterface, PropertyChangesByWhereTheTableIs) {
    // A record ends with the value before the change, so the colour case expects the number of
    // clNone and not of clRed.
    const std::string noneColour = std::to_string(static_cast<int64_t>(clNone));
    const struct {
        const char* Name;
        std::function<void(TRVTableItemInfo&)> Change;
        std::function<bool(const TRVTableItemInfo&)> Done;
        bool MarksOutsideDocuments; // rvtsModified set on a table in no document
        // The log expected in an editor's document; the other two places must log nothing. The
        // first number is 0 because the table is the document's only item, cell records add row
        // and column, and the old value closes the line: BorderWidth going from 0 to 5 gives "0
        // BorderWidth 0".
        std::vector<std::string> Recorded;
    } cases[] = {
        {"BorderWidth", [](TRVTableItemInfo& t) { t.SetBorderWidth(5); },
         [](const TRVTableItemInfo& t) { return t.BorderWidth() == 5; }, false,
         {"BeginUndoSequence", "ModifyItemIntProperty 0 BorderWidth 0"}},
        {"CellPadding: two recorded changes", [](TRVTableItemInfo& t) { t.SetCellPadding(4); },
         [](const TRVTableItemInfo& t) { return t.CellHPadding() == 4 && t.CellVPadding() == 4; }, false,
         {"BeginUndoSequence", "ModifyItemIntProperty 0 CellHPadding 1", "BeginUndoSequence",
          "ModifyItemIntProperty 0 CellVPadding 1"}},
        {"SetCellColor", [](TRVTableItemInfo& t) { t.SetCellColor(clRed, 0, 1); },
         [](const TRVTableItemInfo& t) { return t.GetCells(0, 1)->Color() == clRed; }, true,
         {"BeginUndoSequence", "ModifyCellIntProperty 0 0 1 Color " + noneColour}},
        {"SetCellBestHeight", [](TRVTableItemInfo& t) { t.SetCellBestHeight(40, 2, 2); },
         [](const TRVTableItemInfo& t) { return t.GetCells(2, 2)->BestHeight() == 40; }, true,
         {"BeginUndoSequence", "ModifyCellIntProperty 0 2 2 BestHeight 0"}},
        {"SetCellHint", [](TRVTableItemInfo& t) { t.SetCellHint(u"подсказка", 1, 0); },
         [](const TRVTableItemInfo& t) { return t.GetCells(1, 0)->Hint() == u"подсказка"; }, true,
         {"BeginUndoSequence", "ModifyCellStrProperty 0 1 0 Hint"}},
        {"SetTableVisibleBorders", [](TRVTableItemInfo& t) { t.SetTableVisibleBorders(true, false, true, true); },
         [](const TRVTableItemInfo& t) { return !t.VisibleBorders().Top() && t.VisibleBorders().Left(); }, false,
         {"BeginUndoSequence", "ModifyVisibleBorders 0 -1 -1"}},
        {"SetTableVisibleBorders unchanged: nothing recorded",
         [](TRVTableItemInfo& t) { t.SetTableVisibleBorders(true, true, true, true); },
         [](const TRVTableItemInfo& t) { return t.VisibleBorders().IsAllEqual(true); }, false, {}},
        {"SetRowVAlign", [](TRVTableItemInfo& t) { t.SetRowVAlign(TRVCellVAlign::rvcBottom, 1); },
         [](const TRVTableItemInfo& t) { return t.Rows().Items(1)->VAlign == TRVCellVAlign::rvcBottom; }, true,
         {"BeginUndoSequence", "RowVAlign 0 1 0"}},
    };
    for (const auto& c : cases)
        for (const Place place : {Place::NoDocument, Place::PlainDocument, Place::EditorDocument}) {
            SCOPED_TRACE(std::string(c.Name) + (place == Place::NoDocument      ? " in no document"
                                                : place == Place::PlainDocument ? " in a plain document"
                                                                                : " in an editor's document"));
            // A new table for every run, because a change kept from an earlier place would turn
            // the next one into setting an equal value.
            Fixture f(place);
            TRVTableItemInfo& t = *f.Table;
            // Cleared so that the check below sees only the mark that c.Change sets.
            t.State.Exclude(TRVTableState::rvtsModified);
            c.Change(t);
            EXPECT_TRUE(c.Done(t));
            // In a document, an editor's or not, a change marks the table. Outside one only the
            // cell and row setters do, which are the cases with MarksOutsideDocuments.
            const bool marked = place != Place::NoDocument || c.MarksOutsideDocuments;
            // The unchanged case has an empty record and makes no statement about the mark.
            if (!c.Recorded.empty()) {
                EXPECT_EQ(t.State.Contains(TRVTableState::rvtsModified), marked);
            }
            EXPECT_EQ(f.Editor.Log, place == Place::EditorDocument ? c.Recorded : std::vector<std::string>{});
            // The setters must leave rvtsInserted on for a table that lies in a document. For
            // NoDocument the check passes whatever the flag is.
            EXPECT_TRUE(t.State.Contains(TRVTableState::rvtsInserted) || place == Place::NoDocument);
        }
}

// What each recorded change tells the editor about the table's size and width.
TEST(TableEditingInterface, RecordedChangesSayWhetherTheyAffectSizeAndWidth) {
    Fixture f(Place::EditorDocument);
    TRVTableItemInfo& t = *f.Table;
    // The calls from here on and the expected list below pair up by position, 29 of each, so a
    // setter added here needs its entry at the same place there.
    t.SetBestWidth(300);
    t.SetBorderWidth(2);
    t.SetBorderHSpacing(3);
    t.SetCellBorderWidth(1);
    t.SetCellHSpacing(4);
    t.SetCellHPadding(5);
    t.SetCellVPadding(6);
    // The two vertical spacings report size alone. CellVPadding just above is expected to report
    // both size and width.
    t.SetBorderVSpacing(7);
    t.SetCellVSpacing(8);
    // Colours, border styles, the heading row count and the rules report neither effect, so their
    // entries are bare names.
    t.SetBorderColor(clRed);
    t.SetBorderLightColor(clRed);
    t.SetBorderStyle(TRVTableBorderStyle::rvtbColor);
    t.SetCellBorderColor(clRed);
    t.SetCellBorderLightColor(clRed);
    t.SetCellBorderStyle(TRVTableBorderStyle::rvtbColor);
    t.SetColor(clRed);
    t.SetHeadingRowCount(1);
    t.SetHOutermostRule(true);
    t.SetVOutermostRule(true);
    t.SetHRuleColor(clRed);
    t.SetHRuleWidth(1);
    t.SetVRuleColor(clRed);
    t.SetVRuleWidth(1);
    // The overloads with a row and a column change one cell and reuse the table's property names.
    // "Color" thus stands twice in the list, first for the table and then for cell (0,0).
    t.SetCellBestWidth(50, 0, 0);
    t.SetCellBestHeight(20, 0, 0);
    t.SetCellVAlign(TRVCellVAlign::rvcMiddle, 0, 0);
    t.SetCellColor(clRed, 0, 0);
    t.SetCellBorderColor(clRed, 0, 0);
    t.SetCellBorderLightColor(clRed, 0, 0);
    EXPECT_EQ(f.Editor.Effects,
              (std::vector<std::string>{
                  "BestWidth size width", "BorderWidth size width", "BorderHSpacing size width",
                  "CellBorderWidth size width", "CellHSpacing size width", "CellHPadding size width",
                  "CellVPadding size width", "BorderVSpacing size", "CellVSpacing size", "BorderColor",
                  "BorderLightColor", "BorderStyle", "CellBorderColor", "CellBorderLightColor", "CellBorderStyle",
                  "Color", "HeadingRowCount", "HOutermostRule", "VOutermostRule", "HRuleColor", "HRuleWidth",
                  "VRuleColor", "VRuleWidth", "BestWidth size width", "BestHeight size", "VAlign size", "Color",
                  "BorderColor", "BorderLightColor"}));
}

// The editor undoes a recorded cell property by its name between the table's two undo hooks.
TEST(TableEditingInterface, UndoingARecordedCellHeightRestoresItAndMarksTheTable) {
    Fixture f(Place::EditorDocument);
    TRVTableItemInfo& t = *f.Table;
    // Set through the cell itself, which leaves no record, as the log check below shows. It makes
    // 25 the old value that the next call has to record.
    t.GetCells(1, 1)->SetBestHeight(25);
    t.SetCellBestHeight(40, 1, 1);
    ASSERT_EQ(f.Editor.Log, (std::vector<std::string>{"BeginUndoSequence", "ModifyCellIntProperty 0 1 1 BestHeight 25"}));
    // Recording the change has marked the table. The mark is cleared so that the last check proves
    // AfterUndoChangeProperty sets it again.
    t.State.Exclude(TRVTableState::rvtsModified);
    TRVTableCellData& cell = *t.GetCells(1, 1);
    // The name is the one written in the record, which is all an undo has to find the property by.
    const TRVPropertyInfo* prop = cell.Properties().Find("BestHeight");
    ASSERT_NE(prop, nullptr);
    // Takes rvtsInserted off for the time of the undo. It must be paired with
    // AfterUndoChangeProperty, which puts the flag back.
    t.BeforeUndoChangeProperty();
    EXPECT_FALSE(t.State.Contains(TRVTableState::rvtsInserted)) << "nested setters store directly";
    // 25 is the old value carried by the record above.
    prop->SetOrdinal(cell, 25);
    t.AfterUndoChangeProperty();
    EXPECT_EQ(cell.BestHeight(), 25);
    EXPECT_TRUE(t.State.Contains(TRVTableState::rvtsInserted));
    EXPECT_TRUE(t.State.Contains(TRVTableState::rvtsModified));
}

TEST(TableEditingInterface, SaveInplaceAndRestoreInplace) {
    const struct {
        const char* Name;
        bool Open;                                        // an in-place editor is open on (1,1)
        // May be null, which means nothing happens in between.
        std::function<void(TRVTableItemInfo&)> Between;  // what happens between saving and restoring
        // Expected straight after SaveInplace, before Between runs.
        bool Stored;
        std::vector<std::string> RestoreLog;
    } cases[] = {
        {"the same cell with the same selection", true, nullptr, true, {"Edit 1 1", "Select 0:2 0:4"}},
        {"nothing open: nothing stored", false, nullptr, false, {}},
        {"the stored row deleted meanwhile: nothing opens", true,
         [](TRVTableItemInfo& t) { t.Rows().DeleteRows(1, 2, false); }, true, {}},
        {"the stored cell covered by a merge: nothing opens", true,
         [](TRVTableItemInfo& t) { t.Rows().MergeCells(0, 0, 2, 2, true, false); }, true, {}},
        {"the cell's text shortened: the editor opens without the old selection", true,
         [](TRVTableItemInfo& t) { SetCellText(*t.GetCells(1, 1), "x"); }, true, {"Edit 1 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f(Place::EditorDocument);
        TRVTableItemInfo& t = *f.Table;
        f.Editor.KeepsInplace = true;
        if (c.Open) {
            t.EditCell(1, 1);
            // "1,1": the selection from after "1" to the end.
            f.Editor.Inplace.Sel = TRVInplaceSelection{1, 1, 0, 2, 0, 4};
        }
        f.Editor.Log.clear();
        // Saving also closes the open editor, so afterwards no cell is being edited in any of the
        // cases.
        t.SaveInplace();
        EXPECT_EQ(t.FStoredInplace.Stored, c.Stored);
        EXPECT_EQ(f.Editor.Log, c.Open ? std::vector<std::string>{"Close 1 1"} : std::vector<std::string>{});
        int row = 0, col = 0;
        EXPECT_FALSE(t.GetEditedCell(row, col));
        // A merge of the top left 2x2 block leaves (1,1) as a covered position without a cell, so
        // the restore has to check that the stored cell still exists.
        if (c.Between) c.Between(t);
        f.Editor.Log.clear();
        t.RestoreInplace();
        EXPECT_EQ(f.Editor.Log, c.RestoreLog);
        // The stored state is used up by the first restore even when no editor could be opened.
        EXPECT_FALSE(t.FStoredInplace.Stored);
        f.Editor.Log.clear();
        t.RestoreInplace();
        EXPECT_TRUE(f.Editor.Log.empty()) << "a second RestoreInplace does nothing";
    }
    // A table in a document that is not an editor's has no in-place editor to store.
    Fixture plain(Place::PlainDocument);
    plain.Table->SaveInplace();
    EXPECT_FALSE(plain.Table->FStoredInplace.Stored);
}

// The far corner of a keyboard cell selection: anchor (1,1) in a 3x3 table, then the keys in order.
TEST(TableEditingInterface, KeyboardCellSelection) {
    const struct {
        const char* Name;
        bool EditorOpen; // an in-place editor on (1,1) when selecting starts
        // 37 is left, 38 up, 39 right and 40 down, as the case names tell. 65 and 13 stand for
        // keys that do not move the corner.
        std::vector<uint16_t> Keys;
        // Distances from the anchor, not positions. With the anchor at (1,1) in three rows and
        // columns both stay within -1 to 1: two presses of left go to column 0, offset -1, and
        // stop there.
        int RowOffs, ColOffs;
        // False only where the corner returns to the anchor while an editor is stored: the
        // selection then gives way to that editor.
        bool SelExists;
        std::vector<std::string> Log; // after StartSelecting
    } cases[] = {
        {"right, down", false, {39, 40}, 1, 1, true, {}},
        {"left twice: the second meets column 0 and changes nothing", false, {37, 37}, 0, -1, true, {}},
        {"up twice, then left twice", false, {38, 38, 37, 37}, -1, -1, true, {}},
        {"right twice: stops at the last column", false, {39, 39}, 0, 1, true, {}},
        {"down, up back onto the anchor without a stored editor: the selection stays", false, {40, 38}, 0, 0, true, {}},
        {"other keys leave the corner", false, {65, 13}, 0, 0, true, {}},
        {"right, left back onto the anchor: the stored editor comes back", true, {39, 37}, 0, 0, false,
         {"Edit 1 1", "Select 0:1 0:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f(Place::EditorDocument);
        TRVTableItemInfo& t = *f.Table;
        f.Editor.KeepsInplace = true;
        if (c.EditorOpen) t.EditCell(1, 1);
        // Starting a selection over an open in-place editor stores that editor, which is what lets
        // it come back later. The flag true starts it from the keyboard, and the selection exists
        // at once.
        ASSERT_TRUE(t.StartSelecting(1, 1, true));
        EXPECT_TRUE(t.State.Contains(TRVTableState::rvtsSelExists));
        EXPECT_EQ(t.FStoredInplace.Stored, c.EditorOpen);
        // Drops what starting the selection logged, so that Log holds only the effect of the keys.
        f.Editor.Log.clear();
        for (const uint16_t key : c.Keys) t.KeyDown(key, true);
        EXPECT_EQ(t.State.Contains(TRVTableState::rvtsSelExists), c.SelExists);
        // With the editor back there is no selection whose offsets could be compared.
        if (c.SelExists) {
            EXPECT_EQ(std::make_pair(t.FSelRowOffs, t.FSelColOffs), std::make_pair(c.RowOffs, c.ColOffs));
        }
        EXPECT_EQ(f.Editor.Log, c.Log);
    }
    // Refused: a table without cell selection, a document without selection.
    Fixture noCells(Place::EditorDocument);
    noCells.Table->SetOptions(noCells.Table->Options() | TRVTableOption::rvtoNoCellSelect);
    EXPECT_FALSE(noCells.Table->StartSelecting(0, 0, true));
    Fixture noSelection(Place::EditorDocument);
    noSelection.Doc.SetOptions(noSelection.Doc.GetOptions() - TRVOption::rvoAllowSelection);
    EXPECT_FALSE(noSelection.Table->StartSelecting(0, 0, true));
    EXPECT_FALSE(noSelection.Table->State.Contains(TRVTableState::rvtsSelExists));
    // A selection started with the mouse waits for the mouse.
    Fixture mouse(Place::EditorDocument);
    // With false the table only notes that a selection is being made; unlike the keyboard start,
    // no selection exists yet.
    ASSERT_TRUE(mouse.Table->StartSelecting(2, 0, false));
    EXPECT_TRUE(mouse.Table->FMakingSelection);
    EXPECT_FALSE(mouse.Table->State.Contains(TRVTableState::rvtsSelExists));
}

// rvcdNext from the last cell (2,2) of a 3x3 table whose last row is coloured.
TEST(TableEditingInterface, NextFromTheLastCellAppendsARowOnlyWhenAllowed) {
    const struct {
        const char* Name;
        Place Where;
        // CanChange is handed to the editor, the other two to GetCellTo. In the plain document the
        // editor is not attached, so its permission plays no part and the row is refused.
        bool CanChange, CanAddRow, Quiet;
        bool Found;
        int Beeps;
    } cases[] = {
        {"an editor's document with CanAddRow: a row like the last, its first cell", Place::EditorDocument, true,
         true, false, true, 0},
        {"without CanAddRow: a beep", Place::EditorDocument, true, false, false, false, 1},
        {"without CanAddRow, quiet: no beep", Place::EditorDocument, true, false, true, false, 0},
        {"a read-only editor: a beep", Place::EditorDocument, false, true, false, false, 1},
        {"a plain document: a beep", Place::PlainDocument, true, true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f(c.Where);
        TRVTableItemInfo& t = *f.Table;
        // The colour marks the last row, so the appended row can be seen to take its cell
        // properties from it.
        for (int col = 0; col < 3; ++col) t.GetCells(2, col)->SetColor(clYellow);
        f.Editor.AllowChange = c.CanChange;
        f.Editor.Log.clear();
        // 7 lies outside the grid, so the -1 checked on failure must have been written by the
        // call.
        int r = 7, col = 7;
        EXPECT_EQ(t.GetCellTo(2, 2, TRVCellDirection::rvcdNext, r, col, c.Quiet, c.CanAddRow), c.Found);
        EXPECT_EQ(f.Doc.Beeps, c.Beeps);
        EXPECT_EQ(t.RowCount(), c.Found ? 4 : 3);
        if (!c.Found) {
            EXPECT_EQ(std::make_pair(r, col), std::make_pair(-1, -1));
            continue;
        }
        // Rows count from 0, so the appended fourth row is row 3.
        EXPECT_EQ(std::make_pair(r, col), std::make_pair(3, 0));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.GetCells(3, k)->Color(), clYellow) << k;
        EXPECT_EQ(CellText(*t.GetCells(3, 0)), "") << "a new row is empty";
        // The row insert is recorded inside the editor's item-modify bracket, then the change notice.
        ASSERT_GE(f.Editor.Log.size(), 4u);
        EXPECT_EQ(f.Editor.Log.front(), "BeginItemModify 0");
        // Item 0, one row inserted at row 3. The size is still [3x3], that is, from before the row
        // was in. It is searched for rather than indexed, so other records may stand between the
        // brackets.
        EXPECT_NE(std::find(f.Editor.Log.begin(), f.Editor.Log.end(), "InsertTableRows 0 3 1 [3x3]"), f.Editor.Log.end());
        // The size check above keeps this index in range.
        EXPECT_EQ(f.Editor.Log[f.Editor.Log.size() - 2], "EndItemModify 0");
        EXPECT_EQ(f.Editor.Log.back(), "Change");
    }
}

} // namespace
} // namespace brimlow::test
