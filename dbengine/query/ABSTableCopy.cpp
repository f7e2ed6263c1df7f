// Whole-table transfers of the table component: copy into another table (of this database, of another
// database file or of the in-memory database), import from any dataset, export into any dataset, and
// the restructure that rebuilds the table with edited definitions. The records move through
// CopyRecords (ABSDataSetCopy.cpp); progress goes to the table's events or the engine's wait form.
#include <memory>
#include <type_traits>
#include <utility>

#include "dbengine/query/ABSEngineUi.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableData.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Collation.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

// Serves both as the destination file name that asks for the in-memory database and as the
// database name given to such a table. CopyTable matches it with AnsiSameText, so the case of the
// letters does not matter.
constexpr const char16_t* kMemory = u"MEMORY";

// The caption of the wait form for each operation. A value outside the enumeration falls through
// the switch and gives an empty caption.
const char16_t* WaitCaption(TABSTableOperation operation) {
    switch (operation) {
    case TABSTableOperation::Copy: return u"Copy Table...";
    case TABSTableOperation::Import: return u"Import Table...";
    case TABSTableOperation::Export: return u"Export Table...";
    case TABSTableOperation::Restructure: return u"Restructure Table...";
    case TABSTableOperation::BatchMove: return u"Batch Moving...";
    }
    return u"";
}

// Runs cleanup after work: on the normal way its failures pass on, after a failure of work they are
// dropped (the first failure is the one to report).
template <typename Work, typename Cleanup>
auto WithCleanup(Work&& work, Cleanup&& cleanup) -> decltype(work()) {
    // A void result cannot be held in a variable, so work without a result takes a branch of its
    // own.
    if constexpr (std::is_void_v<decltype(work())>) {
        try {
            work();
        } catch (...) {
            QuietAction(cleanup)();
            throw;
        }
        cleanup();
    } else {
        // The result waits here while cleanup runs, so its type needs a default constructor. If
        // cleanup throws after work succeeded, the caller gets that exception and not the result.
        decltype(work()) result{};
        try {
            result = work();
        } catch (...) {
            QuietAction(cleanup)();
            throw;
        }
        cleanup();
        return result;
    }
}

// The file a session's database lives in (nothing for the in-memory and temporary databases).
const TABSDatabaseData* DatabaseDataOf(const TABSDatabase* database) {
    // A null database, or one whose handle is not a local session, gives null here, so callers
    // have to test the result.
    const auto* session = database ? dynamic_cast<const TABSLocalSession*>(database->Handle()) : nullptr;
    return session ? session->DatabaseData() : nullptr;
}

} // namespace

// --- progress ----------------------------------------------------------------------------------------------------

bool TABSTable::WaitFormAllowed() const { return !FTemporary && !(FDatabase && FDatabase->SilentMode()); }

// An assigned event takes the place of the wait form. Without one the form is shown, and
// FWaitShown tells the progress and after steps that there is a form to update and to close.
void TABSTable::DoBeforeOperation(TABSTableOperation operation, TComponent* sender) {
    // The array is indexed with the enumeration value, so its order must follow
    // TABSTableOperation. The same holds for the arrays in DoOperationProgress and
    // DoAfterOperation.
    const TABSDataSetNotifyEvent* events[] = {&BeforeCopy, &BeforeImport, &BeforeExport, &BeforeRestructure,
                                              &BeforeBatchMove};
    const TABSDataSetNotifyEvent& event = *events[static_cast<int>(operation)];
    if (event) {
        event(sender);
        return;
    }
    // A form that is already up is not opened twice. When the form is not allowed, FWaitShown
    // stays false and the later steps do nothing either.
    if (!WaitFormAllowed() || FWaitShown) return;
    EngineUi().ShowWait(WaitCaption(operation));
    FWaitShown = true;
}

// Passes the percentage to the event or the wait form and brings back the wish to stop through
// cont.
void TABSTable::DoOperationProgress(TABSTableOperation operation, TComponent* sender, int32_t percentDone, bool& cont) {
    const TABSProgressEvent* events[] = {&OnCopyProgress, &OnImportProgress, &OnExportProgress,
                                         &OnRestructureProgress, &OnBatchMoveProgress};
    const TABSProgressEvent& event = *events[static_cast<int>(operation)];
    if (event) {
        event(sender, percentDone, cont);
        return;
    }
    if (!WaitFormAllowed() || !FWaitShown) return;
    // cont is only ever lowered here and never set back to true, so a stop asked for earlier
    // survives further reports.
    if (!EngineUi().WaitProgress(percentDone)) cont = false;
}

void TABSTable::DoAfterOperation(TABSTableOperation operation, TComponent* sender) {
    const TABSDataSetNotifyEvent* events[] = {&AfterCopy, &AfterImport, &AfterExport, &AfterRestructure,
                                              &AfterBatchMove};
    const TABSDataSetNotifyEvent& event = *events[static_cast<int>(operation)];
    if (event) {
        event(sender);
        return;
    }
    // Only FWaitShown is asked, not WaitFormAllowed, so a form that was opened is closed even if
    // the database became silent in the meantime.
    if (!FWaitShown) return;
    // The flag falls before the call, so an exception from CloseWait does not leave the table
    // believing that a form is still up.
    FWaitShown = false;
    EngineUi().CloseWait();
}

// --- copy --------------------------------------------------------------------------------------------------------

void TABSTable::CarryAutoincValues(TABSTable& destination) {
    // Brings the destination's autoincrement counters up to those of the source. The counter can
    // be ahead of the records: if the last value given was 12 and the highest surviving row has 9,
    // it is 12 that is passed on.
    auto* own = dynamic_cast<TABSLocalCursor*>(FHandle);
    auto* other = dynamic_cast<TABSLocalCursor*>(destination.Handle());
    // Both sides must be local cursors with table data, since the counters are read from and
    // written to that data directly. Otherwise the counters are left as the copied records made
    // them.
    if (!own || !other || !own->TableData() || !other->TableData()) return;
    TABSTableData& source = *own->TableData();
    const TABSFieldDefs& sourceDefs = source.FieldManager()->FieldDefs();
    const TABSFieldDefs& destDefs = other->TableData()->FieldManager()->FieldDefs();
    const std::vector<int64_t> last = source.TableLastAutoincValues();
    // The values are listed by field position, so i indexes both lists and the shorter one ends
    // the loop.
    for (int32_t i = 0; i < sourceDefs.Count() && i < static_cast<int32_t>(last.size()); ++i) {
        const TABSFieldDef* def = sourceDefs.GetFieldDef(i);
        if (!ABSIsAutoincAdvancedFieldType(def->AdvancedFieldType)) continue;
        for (int32_t j = 0; j < destDefs.Count(); ++j) {
            const TABSFieldDef* d = destDefs.GetFieldDef(j);
            // Fields are paired by name and not by position, because an autoincrement field may
            // stand at a different place in the destination. That is why the value is read at i
            // but raised at j.
            if (ABSIsAutoincAdvancedFieldType(d->AdvancedFieldType) && AnsiSameText(d->Name, def->Name)) {
                other->TableData()->RaiseLastAutoincValue(other, j, last[static_cast<size_t>(i)]);
                break;
            }
        }
    }
}

bool TABSTable::CopyTable(StringView newTableName, String& log, bool& cont, StringView destDatabaseFileName,
                          StringView destDatabasePassword, bool ignoreErrors, bool overwriteExistingTable,
                          bool copyIndexes, int32_t minProgress, int32_t maxProgress) {
    // The table is closed and opened again even if it was open, so the position has to be saved
    // before the Close. The finish step goes back to it, or closes a table that was closed at the
    // start.
    const bool wasOpen = Active();
    TBookmark bookmark;
    if (wasOpen) {
        bookmark = GetBookmark();
        Close();
    }
    Open();

    const bool toMemory = AnsiSameText(destDatabaseFileName, kMemory);
    const bool toOwnDatabase = destDatabaseFileName.empty();
    // Declared outside the work step so that it outlives the destination table, which is local to
    // that step. The finish step then destroys the database when no table uses it any more.
    std::unique_ptr<TABSDatabase> tempDatabase;
    bool beforeDone = false;

    auto finish = [&] {
        // The after event is sent only if the before step was completed, so a refusal on the way
        // there sends neither of the two.
        if (beforeDone) DoAfterOperation(TABSTableOperation::Copy, this);
        if (wasOpen) GotoBookmark(bookmark);
        else Close();
        tempDatabase.reset();
    };
    // A refusal: raised, or with ignoreErrors one more line of the log and no copy.
    auto refuse = [&](int32_t code, const String& message) {
        if (!ignoreErrors) throw EABSException(code, message);
        log += message;
        return false;
    };

    return WithCleanup(
        [&]() -> bool {
            // The destination is this database when it is the same file under any name (device and
            // inode), or the in-memory database for an in-memory table.
            bool sameDatabase = toOwnDatabase || (toMemory && FInMemory);
            // Files are compared only when another database file was named. A source without a
            // database file has no name to compare and counts as a different database.
            if (!sameDatabase && !toMemory) {
                const TABSDatabaseData* own = DatabaseDataOf(FDatabase);
                sameDatabase = own && !own->DatabaseName().empty() && SameFile(destDatabaseFileName, own->DatabaseName());
            }
            // This text is used in messages alone; the destination is chosen by the flags and by
            // destDatabase.
            const String destFileText = toOwnDatabase ? (FInMemory ? String(kMemory) : FDatabase->DatabaseFileName())
                                                      : toMemory ? String(kMemory) : String(destDatabaseFileName);
            // This test must come before the existing table is dealt with: with
            // overwriteExistingTable set, the DeleteTable below would otherwise remove the very
            // table being copied. The same table name in a different database passes.
            if (sameDatabase && AnsiSameText(newTableName, FTableName))
                return refuse(30447,
                              Format(u"Cannot copy table '%s.%s' into it self", String(destDatabaseFileName), FTableName));

            // Stays at this table's database unless a file was named. For a copy into memory the
            // value is not used, because the destination then gets its database name from kMemory.
            TABSDatabase* destDatabase = FDatabase;
            if (!toOwnDatabase && !toMemory) {
                tempDatabase = std::make_unique<TABSDatabase>();
                // The destination table finds its database by name, so the temporary database gets
                // a generated name that will not be mixed up with one the application uses.
                tempDatabase->SetDatabaseName(ABSGenerateTemporaryName(u"TempDb"));
                tempDatabase->SetDatabaseFileName(destDatabaseFileName);
                tempDatabase->SetPassword(destDatabasePassword);
                try {
                    tempDatabase->Open();
                } catch (const Exception& e) {
                    // The database that failed to open is dropped first; then the error is either
                    // passed on unchanged or turned into a line of the log.
                    tempDatabase.reset();
                    if (!ignoreErrors) throw;
                    // The copy ends without copying; the log says why.
                    log += Format(u"Error copying table \"%s\". Cannot open database '%s' due to error: %s\r\n",
                                  FTableName, String(destDatabaseFileName), e.Message());
                    return false;
                }
                destDatabase = tempDatabase.get();
            }

            // Each field definition needs a field object, which can be missing when the
            // application created only some of them. The check comes before the destination is
            // deleted or created, and it raises even with ignoreErrors.
            for (int32_t i = 0; i < FFieldDefs.Count(); ++i)
                if (!FindField(FFieldDefs.Items(i)->Name))
                    RaiseABSError(20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                                  FTableName, FFieldDefs.Items(i)->Name);

            DoBeforeOperation(TABSTableOperation::Copy, this);
            // Set only after the call, so an exception from the before event is not followed by an
            // after event.
            beforeDone = true;

            TABSTable dest;
            dest.SetTableName(newTableName);
            // A copy within the same database takes over the kind of the source: an in-memory
            // table gives an in-memory copy and a temporary table a temporary one.
            if (toOwnDatabase) {
                dest.SetInMemory(FInMemory);
                if (FTemporary) dest.SetTemporary(true);
                dest.SetSessionName(FSessionName);
            }
            // An in-memory or temporary copy in the own database gets no database name here; the
            // flags set above stand in its place.
            if (toMemory) dest.SetDatabaseName(kMemory);
            else if (!(toOwnDatabase && (FInMemory || FTemporary))) dest.SetDatabaseName(destDatabase->DatabaseName());
            // The copy is built from the restructure definitions, which the Open at the start has
            // read again from the table.
            dest.AdvFieldDefs().Assign(RestructureFieldDefs());
            if (copyIndexes) dest.AdvIndexDefs().Assign(FRestructureIndexDefs, true);

            // Read once the destination is fully addressed; it decides the error code and the
            // database name shown in the messages below.
            const bool destInMemory = dest.InMemory();
            // An existing destination is either deleted as a whole or refused. Its records are not
            // merged with the copied ones.
            if (dest.Exists()) {
                if (overwriteExistingTable) {
                    dest.DeleteTable();
                } else {
                    return refuse(destInMemory ? 10515 : 30448,
                                  Format(u"Table '%s.%s' already exists", destInMemory ? String(kMemory) : destFileText,
                                         String(newTableName)));
                }
            }
            try {
                // A failure becomes error 30450 with the first message inside it, or a line of the
                // log with ignoreErrors. The finish step runs in both cases.
                dest.CreateTable();
            } catch (const Exception& e) {
                return refuse(30450, Format(u"Create table '%s.%s' error: '%s'",
                                            destInMemory ? String(kMemory) : destFileText, String(newTableName),
                                            e.Message()));
            }

            dest.Open();
            // The new table's records are committed together, at every kReportsPerCommit-th progress
            // report (a report comes after 30 records at the most), rather than one by one: each commit
            // writes the maps, the index and the last record page again. Not with ignoreErrors:
            // there a refused record is cancelled alone and the copy goes on, so each record is its
            // own commit.
            constexpr int32_t kReportsPerCommit = 8;
            TABSCursor* destCursor = dest.Handle();
            // Tested again at each batch call below, so that without batching the cursor is left
            // alone and every record is committed by itself.
            const bool batched = !ignoreErrors && destCursor;
            if (batched) destCursor->BeginBatchUpdate();
            int32_t reports = 0;
            WithCleanup(
                [&] {
                    (void)CopyRecords(
                        this, &dest, log, cont, ignoreErrors, false,
                        [this, batched, destCursor, &reports](TComponent* sender, int32_t percent, bool& c) {
                            // With a report after every 30 records, the eighth report commits 240
                            // records and the sixteenth brings the total to 480. The commit comes
                            // before the report is passed on, so at these points the event handler
                            // sees the records already stored.
                            if (batched && ++reports % kReportsPerCommit == 0) {
                                destCursor->EndBatchUpdate();
                                destCursor->BeginBatchUpdate();
                            }
                            DoOperationProgress(TABSTableOperation::Copy, sender, percent, c);
                        },
                        minProgress, maxProgress);
                    // Commits the records since the last full group of eight reports. Without it
                    // the cancel in the cleanup would meet a batch that is still open.
                    if (batched) destCursor->EndBatchUpdate();
                    // IDs of rows deleted here are never handed out in the copy either.
                    CarryAutoincValues(dest);
                },
                [&] {
                    // After a failure in the middle of the transfer the batch is still open and
                    // has to be cancelled before Close takes the cursor away. Batches ended
                    // earlier are already committed.
                    if (batched) destCursor->CancelBatchUpdate();
                    dest.Close();
                });
            // True says that the destination was created and filled without an exception. The
            // result of CopyRecords is not part of it.
            return true;
        },
        finish);
}

// The short form raises refusals instead of logging them, does not overwrite an existing table,
// and copies the indexes.
bool TABSTable::CopyTable(StringView newTableName, StringView destDatabaseFileName, StringView destDatabasePassword) {
    String log;
    bool cont = true;
    return CopyTable(newTableName, log, cont, destDatabaseFileName, destDatabasePassword, false, false, true, 0, 100);
}

// --- import and export -------------------------------------------------------------------------------------------

bool TABSTable::ImportTable(TDataSet* sourceTable, String& log, const TIndexDefs* indexDefs) {
    // Rebuilds this table's definitions from the source, creates the table and fills it. Failures
    // to create it and refused records end up in the log, and the table is closed at the end.
    if (!sourceTable) RaiseABSError(10531, "Nil pointer occured");
    SetFiltered(false);
    // Success is judged by comparing the log with this copy, so a caller may pass a log that
    // already holds text. Any line added on the way, even one about a skipped index, makes the
    // result false.
    const String logBefore = log;
    CheckInactive();
    // The old definitions go first, because PrepareTableDefinitions would otherwise build the new
    // table from what was left of them.
    FIndexDefs.Clear();
    FAdvIndexDefs.Clear();
    FFieldDefs.Clear();
    SettleRestructureFieldDefs();
    FAdvFieldDefs.Clear();
    // A closed source reads its definitions now; an open one has them.
    if (!sourceTable->Active()) sourceTable->UpdateFieldDefinitions();
    // An engine source hands over its advanced definitions whole, and the indexDefs argument is
    // not used. Any other dataset fills the plain lists, and PrepareTableDefinitions derives the
    // advanced ones from them, as it finds those empty.
    if (auto* engineSource = dynamic_cast<TABSDataSet*>(sourceTable)) {
        engineSource->UpdateIndexDefs();
        FAdvFieldDefs.Assign(std::as_const(*engineSource).AdvFieldDefs());
        FAdvIndexDefs.Assign(engineSource->AdvIndexDefs(), true);
    } else {
        FFieldDefs.Assign(std::as_const(*sourceTable).FieldDefs());
        if (indexDefs)
            for (int32_t i = 0; i < indexDefs->Count(); ++i) {
                const TIndexDef* d = indexDefs->Items(i);
                // An index without a field list cannot be rebuilt from names. It is left out and
                // the import goes on, but the line in the log makes the final result false.
                if (d->Fields.empty()) {
                    log += Format(u"Cannot import index '%s'. Index type is not supported, index skipped", d->Name);
                    continue;
                }
                TIndexDef* added = FIndexDefs.Add(d->Name, d->Fields, d->Options);
                added->DescFields = d->DescFields;
            }
        // Some datasets report their primary key as an index without a name. The first nameless
        // index gets a name here, and the search ends with it.
        for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
            if (FIndexDefs.Items(i)->Name.empty()) {
                FIndexDefs.Items(i)->Name = u"idxPrimaryKey";
                break;
            }
    }
    try {
        // The table is not open yet, so a failure needs no cleanup: it is logged and the import
        // ends.
        CreateTable();
    } catch (const Exception& e) {
        log += Format(u"Error importing table. Cannot create table due to error: %s\r\n", e.Message());
        return false;
    }

    Open();
    return WithCleanup(
        [&] {
            if (!FHandle) RaiseABSError(10259, "Nil pointer occured");
            // Taken before the inner cleanup is set up, so the unlock there runs only if the lock
            // was obtained. It is held for the whole transfer.
            FHandle->LockTableData();
            bool result = false;
            WithCleanup(
                [&] {
                    DoBeforeOperation(TABSTableOperation::Import, this);
                    // Record errors are gathered apart from the log, so that they can be added as
                    // one entry that names the operation. With the error flag passed as true, a
                    // refused record does not end the import.
                    String errors;
                    bool cont = true;
                    (void)CopyRecords(
                        sourceTable, this, errors, cont, true, false,
                        [this](TComponent* sender, int32_t percent, bool& c) {
                            DoOperationProgress(TABSTableOperation::Import, sender, percent, c);
                        },
                        0, 100);
                    if (!errors.empty())
                        log += Format(u"Error importing table. Cannot copy data due to error: %s\r\n", errors);
                    result = log == logBefore;
                },
                [&] {
                    DoAfterOperation(TABSTableOperation::Import, this);
                    // The handle is tested again because event handlers have run since the lock
                    // was taken.
                    if (FHandle) FHandle->UnlockTableData();
                });
            return result;
        },
        [&] { Close(); });
}

bool TABSTable::ImportTable(TDataSet* sourceTable) {
    String log;
    return ImportTable(sourceTable, log, nullptr);
}

// Hands this table's definitions to the destination, lets the caller's createTable make the real
// table from them, and then copies the records. The destination is not closed again afterwards.
bool TABSTable::ExportTable(TDataSet* destinationTable, const std::function<void()>& createTable, String& log) {
    if (!destinationTable || !createTable) RaiseABSError(10530, "Nil pointer occured");
    const String logBefore = log;
    destinationTable->Close();
    const bool wasOpen = Active();
    TBookmark bookmark;
    // The position is saved before the table is closed and opened afresh; the last cleanup step
    // returns to it if the table was open.
    if (wasOpen) bookmark = GetBookmark();
    Close();
    Open();

    return WithCleanup(
        [&] {
            if (!FHandle) RaiseABSError(10262, "Nil pointer occured");
            // An engine destination takes the advanced definitions, with what the plain ones
            // cannot express. Other datasets get the plain list.
            if (auto* engineDest = dynamic_cast<TABSDataSet*>(destinationTable)) engineDest->AdvFieldDefs().Assign(FAdvFieldDefs);
            else destinationTable->FieldDefs().Assign(FFieldDefs);
            try {
                createTable();
            } catch (const Exception& e) {
                log += Format(u"Error exporting table. Cannot create table due to error: %s\r\n", e.Message());
                return false;
            }
            try {
                destinationTable->Open();
                // The required marks are cleared in the definitions and in the field objects. A
                // dataset checks them on Post and would otherwise refuse a source record whose
                // required field is empty.
                for (int32_t i = 0; i < destinationTable->FieldDefs().Count(); ++i)
                    destinationTable->FieldDefs().Items(i)->Required = false;
                for (int32_t i = 0; i < destinationTable->FieldCount(); ++i) destinationTable->Fields()[i]->Required = false;
            } catch (const Exception& e) {
                log += Format(u"Error exporting table. Cannot open destination table due to error: %s\r\n", e.Message());
                return false;
            }
            FHandle->LockTableData();
            bool result = false;
            WithCleanup(
                [&] {
                    DoBeforeOperation(TABSTableOperation::Export, this);
                    String errors;
                    bool cont = true;
                    (void)CopyRecords(
                        this, destinationTable, errors, cont, true, false,
                        [this](TComponent* sender, int32_t percent, bool& c) {
                            DoOperationProgress(TABSTableOperation::Export, sender, percent, c);
                        },
                        0, 100);
                    if (!errors.empty())
                        log += Format(u"Error exporting table. Cannot copy data due to error: %s\r\n", errors);
                    // As in the import, any text added to the log since the start makes the result
                    // false.
                    result = log == logBefore;
                },
                [&] {
                    DoAfterOperation(TABSTableOperation::Export, this);
                    if (FHandle) FHandle->UnlockTableData();
                });
            return result;
        },
        [&] {
            if (wasOpen) GotoBookmark(bookmark);
            else Close();
        });
}

bool TABSTable::ExportTable(TDataSet* destinationTable, const std::function<void()>& createTable) {
    String log;
    return ExportTable(destinationTable, createTable, log);
}

// --- restructure -------------------------------------------------------------------------------------------------

bool TABSTable::RestructureTable(String& log) {
    // The old table is moved aside under a temporary name, a new one is created under the former
    // name, the records are copied, and the old table is deleted last. Until then a failure can be
    // undone by restoring the name.
    CheckInactive();
    // A copy is needed because RenameTable overwrites FTableName. A table Orders gets a name
    // generated from OLD_Orders_, while formerName still says Orders.
    const String formerName = FTableName;
    RenameTable(ABSGenerateTemporaryName(u"OLD_" + formerName + u"_"));
    // From here the old table lives under the temporary name: every way out that does not finish the
    // rebuild gives it its name back, after removing whatever the rebuild made under that name.
    auto restoreOldTable = [this, &formerName] {
        // RenameTable accepts only a closed table, so closing comes first. The half-built table
        // must also be gone before its name can be given back.
        Close();
        TABSTable other;
        other.SetInMemory(FInMemory);
        if (FTemporary) other.SetTemporary(true);
        other.SetDatabaseName(FDatabaseName);
        other.SetSessionName(FSessionName);
        other.SetTableName(formerName);
        if (other.Exists()) other.DeleteTable();
        RenameTable(formerName);
    };

    TABSTable dest;
    dest.SetInMemory(FInMemory);
    if (FTemporary) dest.SetTemporary(true);
    dest.SetDatabaseName(FDatabaseName);
    dest.SetSessionName(FSessionName);
    dest.SetTableName(formerName);
    dest.FIgnoreDesignMode = FIgnoreDesignMode;
    dest.AdvFieldDefs().Assign(RestructureFieldDefs());
    dest.AdvIndexDefs().Assign(FRestructureIndexDefs);

    // The inner handler turns a failed creation into a log line and false. The outer one catches
    // the rest, gives the old table its name back and passes the exception on.
    try {
        try {
            dest.CreateTable();
        } catch (const Exception& e) {
            log += Format(u"Error restructuring table. Cannot create table due to error: %s\r\n", e.Message());
            restoreOldTable();
            return false;
        }

        dest.Open();
        // Opening re-reads the definitions; the map from old to new fields is the caller's edit.
        TABSAdvFieldDefs editedFields;
        TABSAdvIndexDefs editedIndexes{this};
        // The edits are saved before Open and put back after it, since CopyRecords needs them to
        // match old fields with new ones.
        editedFields.Assign(RestructureFieldDefs());
        editedIndexes.Assign(FRestructureIndexDefs);
        Open();
        RestructureFieldDefs().Assign(editedFields);
        FRestructureIndexDefs.Assign(editedIndexes);

        DoBeforeOperation(TABSTableOperation::Restructure, this);
        bool result = false;
        WithCleanup(
            [&] {
                const bool wasFiltered = Filtered();
                // The copy must see every record: one hidden by a filter would be missing from the
                // new table and lost when the old one is deleted.
                SetFiltered(false);
                WithCleanup(
                    [&] {
                        bool cont = true;
                        // Errors are not ignored here, so a record that cannot be copied raises
                        // and leads to the restore. A false result, as after a stop, is handled
                        // below in the same way but without an exception.
                        result = CopyRecords(
                            this, &dest, log, cont, false, true,
                            [this](TComponent* sender, int32_t percent, bool& c) {
                                DoOperationProgress(TABSTableOperation::Restructure, sender, percent, c);
                            },
                            0, 99);
                    },
                    [&] { SetFiltered(wasFiltered); });
            },
            [&] {
                DoAfterOperation(TABSTableOperation::Restructure, this);
                // Both tables are closed before either is renamed or deleted, on the normal way as
                // well as after a failure.
                dest.Close();
                Close();
            });

        if (!result) {
            restoreOldTable();
            return false;
        }
    } catch (...) {
        // A failure of the restore is dropped so that the caller sees the error that started it.
        QuietAction(restoreOldTable)();
        throw;
    }
    try {
        // FTableName still holds the temporary name, so this deletes the old table and not the
        // rebuilt one.
        DeleteTable();
    } catch (const Exception& e) {
        log += Format(u"Error restructuring table. Cannot delete table due to error: %s\r\n", e.Message());
        // The rebuilt table is already complete under the former name, so the component turns to
        // it. The false result reports only that the old table could not be removed.
        FTableName = formerName;
        return false;
    }
    // A plain assignment is enough: the new table was created under this name, and nothing has to
    // be renamed in the database.
    FTableName = formerName;
    return true;
}

// With the log dropped, a failed creation or deletion shows only as false; errors during the copy
// still arrive as exceptions.
bool TABSTable::RestructureTable() {
    String log;
    return RestructureTable(log);
}

} // namespace brimlow
