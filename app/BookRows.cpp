/*
 * Carries out reads and writes on the Recipes and Settings tables through the tables' own current
 * row. Changes to an existing recipe row first make it current with LocateID, then edit and post
 * it, so they move the position; SavePos and RestorePos bracket such work. When a write fails, a
 * row still in edit or insert state is cancelled, NoteFailedWrite looks for the damaged-map error,
 * and the error goes on to the caller.
 */
#include "app/BookRows.h"

#include <algorithm>
#include <memory>

#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFreeSpaceManager.h"
#include "platform/core/Stream.h"

namespace brimlow {

namespace {
// Indexed by TItemPart, so the order must follow that enum.
constexpr const char16_t* kPartFields[kItemPartCount] = {u"Descr", u"Struct", u"Cook", u"Comment"};
} // namespace

const char16_t* ItemPartField(TItemPart part) { return kPartFields[static_cast<int>(part)]; }

RawBytes ReadBlobField(TABSTable& table, StringView field) {
    std::unique_ptr<TStream> blob = table.CreateBlobStream(table.FieldByName(field), TBlobStreamMode::bmRead);
    // Read straight into the result, by the stream's size but at most 1 MiB a step: the size comes from
    // the file and is not trusted with one allocation. A stream without a size is read until it ends.
    const int64_t size = blob->Size();
    // Traced for a size of 2.5 MiB: steps of 1 MiB, 1 MiB and 0.5 MiB, then the size is reached
    // and the loop ends. After a short read the result is cut to what arrived and the next step
    // asks for the rest; a read of 0 or less ends the loop with what was gathered.
    RawBytes out;
    for (;;) {
        const auto at = static_cast<int64_t>(out.size());
        if (size > 0 && at >= size) break;
        const int64_t want = size > at ? std::min<int64_t>(size - at, int64_t(1) << 20) : 16384;
        out.resize(static_cast<size_t>(at + want));
        const int64_t n = blob->Read(out.data() + at, want);
        out.resize(static_cast<size_t>(at + std::max<int64_t>(n, 0)));
        if (n <= 0) break;
    }
    return out;
}

void WriteBlobField(TABSTable& table, StringView field, const RawBytes& bytes) {
    std::unique_ptr<TStream> blob = table.CreateBlobStream(table.FieldByName(field), TBlobStreamMode::bmWrite);
    blob->SetPosition(0);
    // Truncating first keeps the tail of a longer old value from surviving, and makes empty bytes
    // store an empty value.
    blob->SetSize(0);
    if (!bytes.empty()) blob->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    blob->Close(); // stores the value: a failure fails the write of the row
}

TBookRows::TBookRows(TABSTable& recipes, TABSTable& settings) : FRecipes(recipes), FSettings(settings) {}

// The caller must have made the right row current. The change and the post share one try block, so
// a BLOB write that fails inside the change cancels the columns already set as well.
template <typename F>
void TBookRows::EditCurrent(TDataSet& table, F&& change) {
    table.Edit();
    try {
        change();
        table.Post();
    } catch (...) {
        // A half-written row left in edit state would be posted by the next key search.
        if (table.State() == TDataSetState::dsEdit || table.State() == TDataSetState::dsInsert) table.Cancel();
        NoteFailedWrite();
        throw;
    }
}

bool TBookRows::LocateID(int32_t ID) {
    // FindKey searches the active index, so the ID is only compared with IDs while idxID is set.
    if (FRecipes.IndexName() != u"idxID") FRecipes.SetIndexName(u"idxID");
    return FRecipes.FindKey({Variant(ID)});
}

bool TBookRows::HasCurrent() {
    return FRecipes.Active() && !FRecipes.IsEmpty() && FRecipes.State() == TDataSetState::dsBrowse;
}

TItemHead TBookRows::ReadHead() {
    TItemHead h;
    h.ID = FRecipes.FieldByName(u"ID")->AsInteger();
    h.ParentID = FRecipes.FieldByName(u"ParentID")->AsInteger();
    h.ItemType = static_cast<int16_t>(FRecipes.FieldByName(u"ItemType")->AsInteger());
    h.Mark = static_cast<int16_t>(FRecipes.FieldByName(u"Mark")->AsInteger());
    h.Name = FRecipes.FieldByName(u"Name")->AsString();
    return h;
}

RawBytes TBookRows::ReadPart(TItemPart part) { return ReadBlobField(FRecipes, ItemPartField(part)); }

int32_t TBookRows::InsertItem(TBookItemType itemType, int32_t ParentID, const String& Name) {
    BeforeWrite();
    FRecipes.Insert();
    try {
        FRecipes.FieldByName(u"ItemType")->SetAsInteger(static_cast<int32_t>(itemType));
        FRecipes.FieldByName(u"ParentID")->SetAsInteger(ParentID);
        FRecipes.FieldByName(u"Name")->SetAsString(Name);
        FRecipes.FieldByName(u"Mark")->SetAsInteger(0);
        FRecipes.Post();
    } catch (...) {
        if (FRecipes.State() == TDataSetState::dsInsert) FRecipes.Cancel();
        NoteFailedWrite();
        throw;
    }
    // Read after the post, while the new row is still current, because the ID comes from the
    // engine and not from this method.
    return FRecipes.FieldByName(u"ID")->AsInteger();
}

int32_t TBookRows::InsertRow(const TItemRow& row) {
    FRecipes.Insert();
    try {
        // An ID of 0 is left unset so that the engine assigns one; writing the 0 would store it as
        // a given ID.
        if (row.ID != 0) FRecipes.FieldByName(u"ID")->SetAsInteger(row.ID);
        FRecipes.FieldByName(u"ParentID")->SetAsInteger(row.ParentID);
        FRecipes.FieldByName(u"ItemType")->SetAsInteger(row.ItemType);
        FRecipes.FieldByName(u"Mark")->SetAsInteger(row.Mark);
        FRecipes.FieldByName(u"Name")->SetAsString(row.Name);
        FRecipes.FieldByName(u"Level")->SetAsInteger(row.Level);
        FRecipes.FieldByName(u"SortCode")->SetAsInteger(row.SortCode);
        for (int k = 0; k < kItemPartCount; ++k)
            if (row.Parts[k] && !row.Parts[k]->empty()) WriteBlobField(FRecipes, kPartFields[k], *row.Parts[k]);
        FRecipes.Post();
    } catch (...) {
        if (FRecipes.State() == TDataSetState::dsInsert) FRecipes.Cancel();
        NoteFailedWrite();
        throw;
    }
    return FRecipes.FieldByName(u"ID")->AsInteger();
}

bool TBookRows::SetLevelSortCode(int32_t ID, int32_t Level, int32_t SortCode) {
    BeforeWrite();
    if (!LocateID(ID)) return false;
    EditCurrent(FRecipes, [&] {
        // Folds any depth into 0..255, negative ones included: 257 gives 1, and -1 gives -1 + 256
        // = 255. A single % would leave -1 negative.
        FRecipes.FieldByName(u"Level")->SetAsInteger(((Level % 256) + 256) % 256);
        FRecipes.FieldByName(u"SortCode")->SetAsInteger(SortCode);
    });
    return true;
}

bool TBookRows::SetParentID(int32_t ID, int32_t ParentID) {
    BeforeWrite();
    if (!LocateID(ID)) return false;
    EditCurrent(FRecipes, [&] { FRecipes.FieldByName(u"ParentID")->SetAsInteger(ParentID); });
    return true;
}

bool TBookRows::DeleteRow(int32_t ID) {
    BeforeWrite();
    if (!LocateID(ID)) return false;
    // A delete opens no edit, so there is nothing to cancel when it fails.
    try {
        FRecipes.Delete();
    } catch (...) {
        NoteFailedWrite();
        throw;
    }
    return true;
}

// Call it only from inside a catch block: the bare throw raises the exception being handled again
// to learn its type, and with none active it would end the program. An error raised by the hook
// leaves this method and takes the place of the original, since the caller's own rethrow is then
// not reached.
void TBookRows::NoteFailedWrite() {
    if (!FOnDamagedFile) return;
    try {
        throw;
    } catch (const EABSException& e) {
        if (e.NativeError() == kDamagedFreeSpaceMapError) FOnDamagedFile();
    } catch (...) { // any other failure goes on as it is
    }
}

void TBookRows::SavePos() {
    // There is one saved position, not a stack: a second SavePos replaces the first, and with no
    // current row nothing is remembered.
    FSavedPos.reset();
    if (HasCurrent()) FSavedPos = FRecipes.GetBookmark();
}

void TBookRows::RestorePos() {
    if (!FSavedPos) return;
    // Taken out before the jump, so a position is used once and a second RestorePos does nothing.
    TBookmark pos = std::move(*FSavedPos);
    FSavedPos.reset();
    if (FRecipes.BookmarkValid(pos)) FRecipes.GotoBookmark(pos);
}

bool TBookRows::WriteItem(const TItemWrite& item) {
    BeforeWrite();
    if (!LocateID(item.ID)) return false;
    // A part that is not given keeps its stored value, while one given with no bytes is emptied.
    EditCurrent(FRecipes, [&] {
        FRecipes.FieldByName(u"Name")->SetAsString(item.Name);
        if (item.Mark) FRecipes.FieldByName(u"Mark")->SetAsInteger(*item.Mark);
        for (int k = 0; k < kItemPartCount; ++k)
            if (item.Parts[k]) WriteBlobField(FRecipes, kPartFields[k], *item.Parts[k]);
    });
    return true;
}

void TBookRows::WriteStyles(const RawBytes& rvf) {
    BeforeWrite();
    // Makes the first Settings row current for the edit below, and lets IsEmpty pick between edit
    // and insert.
    FSettings.First();
    if (FSettings.IsEmpty()) {
        // A Settings row lost to damage: the style sheet gets a row of its own again.
        FSettings.Insert();
        try {
            FSettings.FieldByName(u"Version")->SetAsInteger(6);
            WriteBlobField(FSettings, u"Styles", rvf);
            FSettings.Post();
        } catch (...) {
            if (FSettings.State() == TDataSetState::dsInsert) FSettings.Cancel();
            NoteFailedWrite();
            throw;
        }
        return;
    }
    EditCurrent(FSettings, [&] { WriteBlobField(FSettings, u"Styles", rvf); });
}

RawBytes TBookRows::ReadStyles() {
    FSettings.First();
    if (FSettings.IsEmpty()) return {};
    return ReadBlobField(FSettings, u"Styles");
}

} // namespace brimlow
