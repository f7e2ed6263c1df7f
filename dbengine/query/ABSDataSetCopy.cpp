// The record copier behind a table's copy, import, export and restructure: every record of one
// dataset appended to another, field by field, with a log of what could not be copied.
#include <algorithm>
#include <utility>

#include "dbengine/query/ABSDataSet.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldValueCopy.h"
#include "platform/core/Format.h"
#include "platform/core/MathUtil.h"

namespace brimlow {

namespace {

constexpr const char16_t* kLineBreak = u"\n";

String Int64Text(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// The destination field of source field srcField (definition srcIndex of the source): by the
// restructure map when asked and both are tables, else by name.
TField* DestinationField(TDataSet* source, TDataSet* destination, TField* srcField, bool useRestructureMap) {
    auto* srcTable = dynamic_cast<TABSTable*>(source);
    if (useRestructureMap && srcTable && dynamic_cast<TABSTable*>(destination)) {
        const int32_t position = srcField->Index();
        TABSAdvFieldDefs& adv = srcTable->AdvFieldDefs();
        TABSAdvFieldDefs& restructure = srcTable->RestructureFieldDefs();
        if (position >= 0 && position < adv.Count()) {
            const int32_t objectID = adv[position]->ObjectID;
            for (int32_t j = 0; j < restructure.Count(); ++j)
                if (restructure[j]->ObjectID == objectID)
                    return j < destination->FieldCount() ? destination->Fields()[j] : nullptr;
        }
    }
    return destination->FindField(srcField->FieldName());
}

} // namespace

bool TABSDataSet::CopyRecords(TDataSet* source, TDataSet* destination, String& log, bool& cont, bool ignoreErrors,
                              bool useRestructureMap, const TABSProgressEvent& onProgress, int32_t minProgress,
                              int32_t maxProgress) {
    if (!source || !destination) RaiseABSError(10498, "Nil pointer occured");
    auto* ownTable = dynamic_cast<TABSTable*>(this);
    const String tableName = ownTable ? ownTable->TableName() : String(u"unknown");
    bool result = true;
    source->CheckBrowseMode();
    int64_t counter = 1;
    const int64_t recordCount = source->RecordCount();
    const int64_t span = int64_t(maxProgress) - minProgress;
    const int64_t step = span == 0 ? 1 : recordCount / span + 1;
    const int64_t every = std::max<int64_t>(1, std::min<int64_t>(step, 30));
    try {
        source->Refresh();
    } catch (...) { // a source that cannot refresh is copied as it stands
    }
    TBookmark bookmark = source->GetBookmark();
    try {
        for (source->First(); !source->Eof();) {
            destination->Insert();
            const TFieldDefs& defs = std::as_const(*source).FieldDefs();
            const bool sameCount = source->FieldCount() == defs.Count();
            for (int32_t i = 0; i < defs.Count(); ++i) {
                TField* srcField = sameCount ? source->Fields()[i] : source->FindField(defs.Items(i)->Name);
                if (!srcField) {
                    const String message =
                        Format(u"Table \"%s\", field '%s': the field's type is not supported by this version", tableName,
                               defs.Items(i)->Name);
                    log += message + kLineBreak;
                    if (!ignoreErrors) RaiseABSError(10499, "%s", message);
                    result = false;
                    continue;
                }
                TField* destField = DestinationField(source, destination, srcField, useRestructureMap);
                if (!destField) continue;
                try {
                    ABSAssignFieldValue(srcField, destField);
                } catch (const Exception& e) {
                    log += Format(u"Error copying table \"%s\". Record #%s, field '%s' was copied with Null value "
                                  u"due to error: %s",
                                  tableName, Int64Text(counter), srcField->FieldName(), e.Message()) +
                           kLineBreak;
                    try {
                        destField->Clear();
                    } catch (...) { // the log already says the value is lost
                    }
                    if (!ignoreErrors) throw;
                    result = false;
                }
            }
            try {
                destination->Post();
            } catch (const Exception& e) {
                log += Format(u"Error copying table \"%s\". Record #%s was not imported due to error: %s", tableName,
                              Int64Text(counter), e.Message()) +
                       kLineBreak + kLineBreak;
                try {
                    destination->Cancel();
                } catch (...) { // the record is left out in any case
                }
                if (!ignoreErrors) throw;
                result = false;
            }
            ++counter;
            source->Next();
            if ((counter - 2) % every == 0) {
                const int32_t percent = static_cast<int32_t>(
                    minProgress +
                    RoundHalfEven(static_cast<double>(counter - 1) * static_cast<double>(span) /
                                  static_cast<double>(std::max<int64_t>(recordCount, 1))));
                if (onProgress) onProgress(source, percent, cont);
                if (!cont) {
                    log += String(u"Terminated by User.") + kLineBreak;
                    result = false;
                    break;
                }
            }
        }
    } catch (...) {
        // A half-filled record is never left to be posted by the destination's next operation.
        try {
            if (destination->State() == TDataSetState::dsInsert) destination->Cancel();
        } catch (...) {
        }
        try {
            source->GotoBookmark(bookmark);
        } catch (...) { // the first failure is the one to report
        }
        throw;
    }
    source->GotoBookmark(bookmark);
    return result;
}

} // namespace brimlow
