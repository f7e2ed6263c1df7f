/*
 * Rebuilds one salvaged table inside an open target database and fills it with the records that
 * can still be read. The saved definitions are parsed first, then the table is created through the
 * table component, and then a low-level cursor opened on the new table takes the records straight
 * from the salvage walk. One record buffer, owned by that cursor, is refilled for each record, so
 * a record must be inserted before the next is built. Trouble with a single BLOB or record goes to
 * the log and the copy goes on, while unreadable definitions or lack of memory end it with an
 * exception.
 */
#include "dbengine/query/ABSSalvageCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSConstraintManager.h" // the constraint definitions
#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFileSalvage.h"
#include "dbengine/storage/ABSIndexManager.h" // the index definitions
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"
#include "platform/core/Stream.h"

namespace brimlow {

namespace {

constexpr const char16_t* kLineEnd = u"\n";

String Int64Text(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// Where each salvaged field goes in the new table (by name), or -1.
std::vector<int32_t> DestinationFields(const TABSFieldDefs& from, const TABSFieldDefs& to) {
    // The result is indexed by salvaged field number. A match needs the same name, base type and
    // size in memory, because the values are later copied as raw bytes with the source's size.
    std::vector<int32_t> map;
    for (int32_t i = 0; i < from.Count(); ++i) {
        const TABSFieldDef& f = *from.GetFieldDef(i);
        int32_t found = -1;
        for (int32_t j = 0; j < to.Count() && found < 0; ++j) {
            const TABSFieldDef& t = *to.GetFieldDef(j);
            if (AnsiSameText(f.Name, t.Name) && f.BaseFieldType == t.BaseFieldType && f.MemoryDataSize == t.MemoryDataSize)
                found = j;
        }
        map.push_back(found);
    }
    return map;
}

} // namespace

// Text is appended to log, which is not cleared here. cont is not reset either: if it is false on
// entry, the walk stops at the first record.
int64_t ABSCopySalvagedTable(TABSFileSalvage& salvage, const TABSSalvagedTable& table, TABSDatabase& target,
                             String& log, bool& cont, const TABSSalvageProgress& progress) {
    const String name = AnsiToString(table.Entry.TableName);
    const TABSFieldDefs& defs = table.Fields->FieldDefs();

    // The index and constraint definitions the file states after the fields; a table whose definitions
    // do not read whole is not rebuilt on a guess.
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    try {
        // Both lists are read from one stream, so the order matters: the constraints start where
        // the index definitions end.
        TReadOnlyMemoryStream stream(table.IndexAndConstraintDefs.data(),
                                     static_cast<int64_t>(table.IndexAndConstraintDefs.size()));
        indexes.LoadFromStream(stream);
        constraints.LoadFromStream(stream);
    } catch (const EOutOfMemory&) {
        // Lack of memory says nothing about the file, so it must not be reported as unreadable
        // definitions.
        throw;
    } catch (const Exception&) {
        RaiseABSError(20347, "The definitions of table '%s' cannot be read", name);
    }

    // The table as the table copy makes it: from the definitions through the component's own.
    {
        // The inner block destroys this component before the cursor below opens the same table.
        TABSTable dest;
        dest.SetSessionName(target.SessionName());
        dest.SetDatabaseName(target.DatabaseName());
        dest.SetTableName(name);
        ABSFieldDefsToAdvFieldDefs(defs, defs, constraints, dest.AdvFieldDefs());
        ABSIndexDefsToAdvIndexDefs(indexes, dest.AdvIndexDefs());
        dest.CreateTable();
    }

    // The records go in below the component level, which needs a local session with its database
    // data present; a null handle fails the cast and ends in the same error.
    auto* session = dynamic_cast<TABSLocalSession*>(target.Handle());
    if (!session || !session->DatabaseData()) RaiseABSError(20348, "Nil pointer occured");
    TABSLocalCursor cursor;
    cursor.Session = session;
    cursor.TableName = name;
    cursor.OpenTable(session->DatabaseData()->FindOrCreateTableData(&cursor));
    TABSTableData& data = *cursor.TableData();
    auto* disk = dynamic_cast<TABSDiskTableData*>(&data);
    const std::vector<int32_t> to = DestinationFields(defs, cursor.FieldDefs);
    uint8_t* buffer = cursor.FCurrentRecordBuffer;

    // counter numbers the records handed over, from 1, and the log names them by it. copied grows
    // only after a successful insert, so it is never above counter.
    int64_t counter = 0, copied = 0;
    const auto pages = static_cast<int64_t>(table.RecordPages.size());
    int64_t pagesSeen = 0;
    int32_t lastPage = -1;
    salvage.ForEachRecord(table, [&](const uint8_t* record, int32_t pageNo, int32_t) {
        if (pageNo != lastPage) {
            lastPage = pageNo;
            // The percentage is taken before the page is counted: with 4 pages the calls give 0,
            // 25, 50 and 75. The callback may clear cont, which stops the walk before this page's
            // first record is copied.
            if (progress && pages > 0) progress(static_cast<int32_t>(pagesSeen * 100 / pages), cont);
            ++pagesSeen;
            if (!cont) return false;
        }
        ++counter;
        std::memset(buffer, 0, static_cast<size_t>(cursor.FRecordSize));
        for (int32_t i = 0; i < defs.Count(); ++i) {
            const int32_t j = to[static_cast<size_t>(i)];
            if (j < 0) continue;
            const TABSFieldDef& from = *defs.GetFieldDef(i);
            const TABSFieldDef& into = *cursor.FieldDefs.GetFieldDef(j);
            if (!ABSIsBlobBaseFieldType(from.BaseFieldType)) {
                // A set bit means null. The bit is read at the source's field number and written
                // at the destination's, since the two may differ.
                const bool null = ABSGetBit(i, record);
                ABSSetBit(null, j, buffer);
                if (!null) std::memcpy(buffer + into.MemoryOffset, record + from.MemoryOffset, static_cast<size_t>(from.MemoryDataSize));
                continue;
            }
            std::string why;
            const std::optional<TABSSalvagedBlob> blob = salvage.ReadBlob(table, record, i, why);
            // The field starts as null, so a BLOB that cannot be read, or one of size 0, leaves it
            // null while the rest of the record is still copied.
            ABSSetBit(true, j, buffer);
            if (!blob) {
                log += Format(u"Error copying table \"%s\". Record #%s, field '%s' was copied with Null value due to "
                              u"error: %s",
                              name, Int64Text(counter), from.Name, Utf8ToUtf16(why)) +
                       kLineEnd;
                continue;
            }
            if (blob->UncompressedSize == 0) continue;
            TABSPartialTemporaryBLOBDescriptor descriptor;
            descriptor.NumBlocks = blob->NumBlocks;
            descriptor.UncompressedSize = blob->UncompressedSize;
            // The stored bytes are handed on as they are, without unpacking them here, so the
            // compressed size is simply their length.
            descriptor.CompressedSize = static_cast<int64_t>(blob->Stored.size());
            data.SetDirectBlobData(&cursor, j, buffer, descriptor, blob->Stored.data());
        }
        TABSCursor* c = &cursor;
        String failure;
        try {
            if (data.InsertRecord(c)) ++copied;
            else failure = u"the record was refused";
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception& e) {
            failure = e.Message();
        }
        if (!failure.empty()) {
            log += Format(u"Error copying table \"%s\". Record #%s was not imported due to error: %s", name,
                          Int64Text(counter), failure) +
                   kLineEnd + kLineEnd;
            // This has to run while the buffer still holds the refused record, because the next
            // record begins by zeroing it.
            if (disk) disk->ClearModifiedBLOBFieldsInRecordBuffer(buffer);
        }
        return true;
    });
    if (!cont) log += String(u"Terminated by User.") + kLineEnd;

    // The last autoincrement values the table had handed out (IDs of rows deleted before the damage are
    // never handed out again), when its state could be read.
    for (int32_t i = 0; i < defs.Count() && i < static_cast<int32_t>(table.LastAutoinc.size()); ++i) {
        // LastAutoinc runs parallel to the salvaged fields and may be shorter, hence the double
        // bound on the loop.
        const int32_t j = to[static_cast<size_t>(i)];
        if (j >= 0 && ABSIsAutoincAdvancedFieldType(defs.GetFieldDef(i)->AdvancedFieldType))
            data.RaiseLastAutoincValue(&cursor, j, table.LastAutoinc[static_cast<size_t>(i)]);
    }

    log += Format(u"Table '%s': %s records were read from the pages of it that could still be read", name,
                  Int64Text(counter)) +
           kLineEnd;
    // The table's own count, when its state could be read, says how many were lost (also none).
    if (table.StoredCount >= 0)
        log += Format(u"Table '%s': %s of its %s records could not be read", name,
                      Int64Text(std::max<int64_t>(0, table.StoredCount - copied)), Int64Text(table.StoredCount)) +
               kLineEnd;
    if (table.RejectedPages > 0)
        log += Format(u"Table '%s': %s of its record pages could not be read", name, Int64Text(table.RejectedPages)) +
               kLineEnd;
    if (table.PagesMarkedFree > 0)
        log += Format(u"Table '%s': %s of its record pages were marked free by the free-space map; their records "
                      u"were kept",
                      name, Int64Text(table.PagesMarkedFree)) +
               kLineEnd;
    if (table.DefinitionsFromStart)
        log += Format(u"Table '%s': its definitions were read from the start of its metadata, the rest of which is lost",
                      name) +
               kLineEnd;
    // After a stop by the user this is the number inserted up to then.
    return copied;
}

} // namespace brimlow
