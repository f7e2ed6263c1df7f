// The rows of an open book as the book window reads and changes them: table Recipes (one row per tree
// item, found by ID through idxID) and the one row of table Settings. Plain C++ over the engine's table
// components, so that showing, saving and tree editing can be tested and measured without windows.
//
// Positions: a row's Level is its node's depth modulo 256 and its SortCode the node's index among its
// siblings; each operation rewrites the rows whose position it changed and no other.
//
// Writing back an item goes to the row located by the item's ID. When that row is missing nothing is
// written anywhere; a write that fails half-way is cancelled, so no later post can store it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/NodeData.h"
#include "platform/core/String.h"
#include "platform/dataset/DataSet.h"

namespace brimlow {

class TABSTable;

// The four rich-text parts of an item, in the order of their columns.
enum class TItemPart : uint8_t { ipDescr, ipStruct, ipCook, ipComment };
inline constexpr int kItemPartCount = 4;
// The column of a part: "Descr", "Struct", "Cook", "Comment".
const char16_t* ItemPartField(TItemPart part);

// The plain columns of a Recipes row.
struct TItemHead {
    int32_t ID = 0;
    int32_t ParentID = 0;
    int16_t ItemType = 0; // TBookItemType as stored; other values are read as they are
    int16_t Mark = 0;
    String Name;
};

// What a write-back stores: the name always; the rating and a part only when given.
struct TItemWrite {
    int32_t ID = 0;
    String Name;
    std::optional<int16_t> Mark;
    std::array<std::optional<RawBytes>, kItemPartCount> Parts;
};

// A whole Recipes row as an import writes it.
struct TItemRow {
    int32_t ID = 0; // 0: the engine gives one
    int32_t ParentID = 0;
    int16_t ItemType = 0;
    int16_t Mark = 0;
    String Name;
    uint8_t Level = 0;
    int32_t SortCode = 0;
    std::array<const RawBytes*, kItemPartCount> Parts{}; // none: the part stays empty
};

class TBookRows {
public:
    // Requires: both tables outlive this object and are open when a member is called.
    TBookRows(TABSTable& recipes, TABSTable& settings);
    TBookRows(const TBookRows&) = delete;
    TBookRows& operator=(const TBookRows&) = delete;

    TABSTable& Recipes() const { return FRecipes; }

    // Called before every write below (a raise stops the write): the window backs up a book it has
    // seen damage in before the first change goes into it.
    void SetBeforeWrite(std::function<void()> hook) { FBeforeWrite = std::move(hook); }
    // Called when a write below fails because the engine found the book's free-space map damaged
    // (the write was refused and the file left as it was), before that error goes on; the hook may
    // raise its own error in its place.
    void SetOnDamagedFile(std::function<void()> hook) { FOnDamagedFile = std::move(hook); }

    // Makes the row with this ID current (through idxID); false leaves the current row as it was.
    bool LocateID(int32_t ID);
    // Whether a row is current (not before the first, not while inserting).
    bool HasCurrent();
    // The current row's columns and the stored bytes of one of its parts.
    TItemHead ReadHead();
    RawBytes ReadPart(TItemPart part);

    // A new row (rating 0) posted; returns the ID the engine gave it. Its position is not set.
    int32_t InsertItem(TBookItemType itemType, int32_t ParentID, const String& Name);
    // A new row with every column given, posted; returns its ID (the given one, or the engine's for 0).
    // A post the engine refuses (a repeated ID) is cancelled and its error raised.
    int32_t InsertRow(const TItemRow& row);
    // Rewrite one row's position or parent; a missing row is skipped (false).
    bool SetLevelSortCode(int32_t ID, int32_t Level, int32_t SortCode);
    bool SetParentID(int32_t ID, int32_t ParentID);
    // Deletes the row; false when there is none.
    bool DeleteRow(int32_t ID);

    // Remember the current row and go back to it after a walk over other rows. A remembered row that
    // was deleted meanwhile leaves the position where the walk ended.
    void SavePos();
    void RestorePos();

    // Writes the item into the row with its ID; false (and nothing written) when there is none.
    // Engine failures are raised after the row's edit was cancelled.
    bool WriteItem(const TItemWrite& item);
    // Stores the style sheet document into the Settings row (inserted when the table is empty).
    void WriteStyles(const RawBytes& rvf);
    // The stored style sheet document; empty when there is no Settings row.
    RawBytes ReadStyles();

private:
    // Runs the change in edit state of the current row and posts it; cancels when it raises.
    template <typename F>
    void EditCurrent(TDataSet& table, F&& change);

    void BeforeWrite() {
        if (FBeforeWrite) FBeforeWrite();
    }
    // In the handler of a failed write: calls FOnDamagedFile for the damaged-map error.
    void NoteFailedWrite();

    TABSTable& FRecipes;
    TABSTable& FSettings;
    std::optional<TBookmark> FSavedPos;
    std::function<void()> FBeforeWrite;
    std::function<void()> FOnDamagedFile;
};

// Bytes of a BLOB field of the table's current row.
RawBytes ReadBlobField(TABSTable& table, StringView field);
// Replaces a BLOB field's value as the book window writes it: position 0, truncate, copy.
// Requires: the table is in edit or insert state.
void WriteBlobField(TABSTable& table, StringView field, const RawBytes& bytes);

} // namespace brimlow
