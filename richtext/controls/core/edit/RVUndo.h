// The editor's undo and redo lists.
//
// Every change the editor makes to its document is one of a few reversible records. Applying a record
// makes the change it describes and leaves in the record what reverses it, so undo and redo run the
// same code: undo applies a step's records from the last to the first, redo from the first to the last.
//   - items: a run of items in the document is exchanged for the items the record holds (insertion,
//     deletion, replacement). Items leave the document through MovingToUndoList and come back through
//     MovingFromUndoList; the record owns them while they are out and frees them with itself.
//   - text: characters of one item are exchanged for the characters the record holds.
//   - item state: the style, paragraph style, options, tag and (when asked) text of one item.
//   - extra property: one integer extra property of one item.
//   - picture: the name, picture object, alignment and tag of a picture item (the same picture object
//     goes back and forth).
//   - note text: the document of a footnote or endnote, kept as RVF.
// A step is what one editing command did: its records and the selection before and after it.
//
// Records refer to items by index. They are applied in strict reverse order of recording, so every
// index is the one the document had when the record was made.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

// What a record needs of the editor while it is applied.
class IRVUndoTarget {
public:
    virtual ~IRVUndoTarget() = default;
    virtual TCustomRVData& UndoDocument() = 0;
    // Items first .. oldLast were replaced by items first .. newLast (see TRVFormatter::ItemsChanged).
    virtual void UndoItemsChanged(int first, int oldLast, int newLast) = 0;
    // A list marker entered or left the document: the numbering must be counted again.
    virtual void UndoMarkersChanged() = 0;
    // The formatter of the document (none: nothing is laid out).
    virtual TRVFormatter* UndoFormatter() { return nullptr; }
};

class TRVUndoRecord : public TRVUndoInfo {
public:
    explicit TRVUndoRecord(TCustomRVData* owner) : FOwner(owner) {}
    // Makes the recorded change; afterwards the record describes the change that reverses it.
    virtual void Apply(IRVUndoTarget& target) = 0;
    // Bytes the record keeps (for the memory bound of the lists); a rough figure.
    virtual size_t Footprint() const { return sizeof(*this); }

    TCustomRVData* GetUndoListOwnerRVData() const override { return FOwner; }
    // Table rows and cells are kept by the table records of the editor that edits tables; these records
    // never receive one and raise when asked.
    void Keep(std::unique_ptr<TRVTableRow> row) override;
    void Keep(std::unique_ptr<TRVTableCellData> cell) override;

private:
    TCustomRVData* FOwner;
};

// Items Index .. Index + InDoc - 1 of the document are exchanged for the held items.
class TRVUndoItems : public TRVUndoRecord {
public:
    TRVUndoItems(TCustomRVData* owner, int index, int inDoc) : TRVUndoRecord(owner), Index(index), InDoc(inDoc) {}
    ~TRVUndoItems() override;
    void Apply(IRVUndoTarget& target) override;
    size_t Footprint() const override;

    int Index;
    int InDoc;
    std::vector<std::unique_ptr<TCustomRVItemInfo>> Held; // out of the document (MovingToUndoList)
};

// Characters Pos .. Pos + InDoc - 1 (0-based) of item ItemNo are exchanged for the held raw text.
class TRVUndoText : public TRVUndoRecord {
public:
    TRVUndoText(TCustomRVData* owner, int itemNo, int pos, int inDoc, TRVRawByteString held)
        : TRVUndoRecord(owner), ItemNo(itemNo), Pos(pos), InDoc(inDoc), Held(std::move(held)) {}
    void Apply(IRVUndoTarget& target) override;
    size_t Footprint() const override { return sizeof(*this) + Held.capacity(); }

    int ItemNo;
    int Pos;
    int InDoc;
    TRVRawByteString Held;
};

// The common fields of item ItemNo (those present) are exchanged for the held ones.
class TRVUndoItemState : public TRVUndoRecord {
public:
    TRVUndoItemState(TCustomRVData* owner, int itemNo) : TRVUndoRecord(owner), ItemNo(itemNo) {}
    void Apply(IRVUndoTarget& target) override;
    size_t Footprint() const override { return sizeof(*this) + (Text ? Text->capacity() : 0); }

    int ItemNo;
    std::optional<int32_t> StyleNo;
    std::optional<int32_t> ParaNo;
    std::optional<TRVItemOptions> ItemOptions;
    std::optional<TRVTag> Tag;
    std::optional<TRVRawByteString> Text;
    std::optional<int32_t> AssociatedTextStyleNo;
};

// One integer extra property of item ItemNo.
class TRVUndoExtraInt : public TRVUndoRecord {
public:
    TRVUndoExtraInt(TCustomRVData* owner, int itemNo, TRVExtraItemProperty prop, int value)
        : TRVUndoRecord(owner), ItemNo(itemNo), Prop(prop), Value(value) {}
    void Apply(IRVUndoTarget& target) override;

    int ItemNo;
    TRVExtraItemProperty Prop;
    int Value;
};

// The name, picture, alignment and tag of picture item ItemNo.
class TRVUndoPicture : public TRVUndoRecord {
public:
    TRVUndoPicture(TCustomRVData* owner, int itemNo) : TRVUndoRecord(owner), ItemNo(itemNo) {}
    void Apply(IRVUndoTarget& target) override;
    size_t Footprint() const override { return sizeof(*this) + (Graphic ? Graphic->Data().size() : 0); }

    int ItemNo;
    TRVRawByteString Name;
    std::unique_ptr<TGraphic> Graphic; // none: the picture object stays
    TRVVAlign VAlign = TRVVAlign::rvvaBaseline;
    TRVTag Tag;
};

// The text of note item ItemNo (a footnote or an endnote) is exchanged for the held one (RVF).
class TRVUndoChangeDocInfo : public TRVUndoRecord {
public:
    TRVUndoChangeDocInfo(TCustomRVData* owner, int itemNo, AnsiString document)
        : TRVUndoRecord(owner), ItemNo(itemNo), Document(std::move(document)) {}
    void Apply(IRVUndoTarget& target) override;
    size_t Footprint() const override { return sizeof(*this) + Document.capacity(); }

    int ItemNo;
    AnsiString Document;
};

// Cells selected as cells: their table's item number (-1: none), the anchor cell and the signed extent.
struct TRVCellSelection {
    int ItemNo = -1, Row = 0, Col = 0, RowOffs = 0, ColOffs = 0;
};

// What one editing command did.
struct TRVUndoStep {
    TRVUndoType Kind = TRVUndoType::rvutModifyItem;
    std::vector<std::unique_ptr<TRVUndoRecord>> Records;
    TRVSelection SelectionBefore, SelectionAfter;
    // The cells selected as cells before and after the step (the selection is then their table).
    TRVCellSelection CellsBefore, CellsAfter;
    // Typing continues this step while it goes on where it ended (TypingEnd).
    TRVPosition TypingEnd;
    bool TypingWordEnded = false;
    // A step made in a cell's in-place editor (CellItemNo: the table's item number, -1 for none): undo
    // and redo open that cell's editor again with the in-cell selection before or after the step.
    int CellItemNo = -1, CellRow = 0, CellCol = 0;
    TRVSelection CellSelectionBefore, CellSelectionAfter;
    // The cells of a table inside that cell selected as cells before and after the step.
    TRVCellSelection CellCellsBefore, CellCellsAfter;

    size_t Footprint() const;
    // A record that does not fit the document raises; the records applied before it are then applied
    // again (the step leaves the document as it found it) and the error passes on.
    void Undo(IRVUndoTarget& target);
    void Redo(IRVUndoTarget& target);
};

// A list of steps, the latest last; the oldest go when the count limit is reached.
class TRVUndoList {
public:
    // -1: any number of steps; 0: none are kept.
    int Limit = -1;

    bool Empty() const { return FSteps.empty(); }
    int Count() const { return static_cast<int>(FSteps.size()); }
    TRVUndoStep& Last() { return *FSteps.back(); }
    void Push(std::unique_ptr<TRVUndoStep> step);
    std::unique_ptr<TRVUndoStep> Pop();
    void Clear() { FSteps.clear(); }
    // Drops the oldest steps beyond Limit.
    void Trim();

private:
    std::deque<std::unique_ptr<TRVUndoStep>> FSteps;
};

} // namespace brimlow
