// Batch move: the records of another engine dataset taken into this table by one of six rules, equal
// records recognised through an index of this table and its key search.
//
//   rule             key found            key not found
//   bmtAppend        -                    insert
//   bmtAppendUpdate  update               insert
//   bmtCopy          (table re-created from the source's definitions, no look-up: insert)
//   bmtDelete        delete               -
//   bmtUpdate        update               -
//   bmtSynchronize   update               insert; then every record the source lacks is deleted
//
// An index made to recognise records leaves BLOB fields out (no index can hold them). An insert that
// fails is cancelled and the move goes on; once everything is cleaned up the move raises 20350 with
// the number of such records and the first failure's message.
#include <algorithm>
#include <utility>

#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldValueCopy.h"
#include "platform/core/MathUtil.h"

namespace brimlow {

namespace {

using M = TABSBatchMoveType;

constexpr int32_t kFailedInserts = 20350;
constexpr int32_t kNoKeyFields = 20352;
constexpr int32_t kNilSource = 20353;

String JoinNames(const TABSStringList& names) {
    String text;
    for (const String& n : names) {
        if (!text.empty()) text += u";";
        text += n;
    }
    return text;
}

bool ListContains(const std::vector<String>& list, StringView name) {
    return std::any_of(list.begin(), list.end(), [name](const String& s) { return AsciiSameText(s, name); });
}

// Runs a clean-up step of a move that failed already: its own failure would hide the first one.
template <typename F>
void Quietly(F&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

void TABSTable::BatchMove(TABSDataSet* source, TABSBatchMoveType moveType, StringView dstTableIndexNameToIdentifyEqualRecords) {
    if (!source) RaiseABSError(kNilSource, "Nil pointer occured");
    // 1. What is put back afterwards.
    const TBookmark srcBookmark = source->Active() ? source->GetBookmark() : TBookmark();
    const TBookmark dstBookmark = Active() ? GetBookmark() : TBookmark();
    const String savedIndexFieldNames = IndexFieldNames();
    const String savedIndexName = IndexName();
    TDataSource* savedMasterSource = MasterSource();
    SetMasterSource(nullptr);
    SetIndexFieldNames(u"");

    String dstIndex(dstTableIndexNameToIdentifyEqualRecords);
    bool dstIndexCreated = false;
    auto* srcTable = dynamic_cast<TABSTable*>(source);
    String srcIndex, srcSavedIndexFieldNames, srcSavedIndexName;
    bool srcIndexCreated = false, srcSelectionChanged = false;
    bool afterDone = false;
    int64_t failedInserts = 0;
    String firstFailure;

    // Step 7's clean-up; quiet after a failure, so that each step runs and the first failure is the one
    // that passes on. Steps that ran already are not repeated.
    auto restore = [&](bool quiet) {
        auto step = [quiet](auto&& work) {
            if (quiet) Quietly(work);
            else work();
        };
        step([&] {
            if (!afterDone) {
                afterDone = true;
                DoAfterOperation(TABSTableOperation::BatchMove, source);
            }
        });
        step([&] {
            if (State() == TDataSetState::dsInsert || State() == TDataSetState::dsEdit) Cancel();
            if (!Active()) return;
            if (!savedIndexFieldNames.empty()) SetIndexFieldNames(savedIndexFieldNames);
            else SetIndexName(savedIndexName);
        });
        step([&] { SetMasterSource(savedMasterSource); });
        step([&] {
            if (!srcSelectionChanged) return;
            srcSelectionChanged = false;
            if (!srcSavedIndexFieldNames.empty()) srcTable->SetIndexFieldNames(srcSavedIndexFieldNames);
            else srcTable->SetIndexName(srcSavedIndexName);
        });
        step([&] {
            if (!dstIndexCreated) return;
            dstIndexCreated = false;
            DeleteIndex(dstIndex);
        });
        step([&] {
            if (!srcIndexCreated) return;
            srcIndexCreated = false;
            srcTable->DeleteIndex(srcIndex);
        });
    };

    try {
        // 2. The destination, made from the source's definitions when needed.
        source->Open();
        if (moveType == M::bmtCopy || !Exists()) {
            Close();
            source->UpdateIndexDefs();
            FFieldDefs.Assign(std::as_const(*source).FieldDefs());
            FIndexDefs.Assign(source->IndexDefs());
            SettleRestructureFieldDefs();
            FAdvFieldDefs.Clear();
            FAdvIndexDefs.Clear();
            CreateTable();
        }
        Open();
        source->First();

        // 3. The index that recognises equal records.
        FIndexDefs.Updated = false;
        UpdateIndexDefs();
        if (dstIndex.empty())
            for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
                if (FIndexDefs.Items(i)->Options.Contains(TIndexOption::ixPrimary)) {
                    dstIndex = FIndexDefs.Items(i)->Name;
                    break;
                }
        if (dstIndex.empty()) {
            TABSStringList names, directions, cases;
            for (int32_t i = 0; i < source->FieldCount(); ++i) {
                TField* f = source->Fields()[i];
                TField* own = f->FieldKind == TFieldKind::fkData ? FindField(f->FieldName()) : nullptr;
                if (!own || f->IsBlob() || own->IsBlob()) continue;
                names.push_back(f->FieldName());
                directions.push_back(u"ASC");
                cases.push_back(u"CASE");
            }
            if (!names.empty()) dstIndex = FindOrCreateIndex(names, directions, cases, dstIndexCreated);
            else if (moveType != M::bmtCopy)
                RaiseABSError(kNoKeyFields, "Cannot batch move into table '%s': no field to recognise equal records by",
                              FTableName);
        }
        if (!dstIndex.empty()) SetIndexName(dstIndex);

        // 4. Progress: the source's records, and the destination's for the deleting phase.
        const int64_t total = source->RecordCount() + (moveType == M::bmtSynchronize ? RecordCount() : 0);
        int64_t position = 1;
        DoBeforeOperation(TABSTableOperation::BatchMove, source);
        auto goOn = [&] {
            bool cont = true;
            // The deleting phase also meets the records inserted meanwhile: never beyond 100 %.
            const double share =
                total > 0 ? std::min(1.0, static_cast<double>(position) / static_cast<double>(total)) : 1.0;
            DoOperationProgress(TABSTableOperation::BatchMove, source, static_cast<int32_t>(RoundHalfEven(share * 100.0)), cont);
            return cont;
        };
        auto copyFields = [&] {
            for (int32_t i = 0; i < source->FieldCount(); ++i) {
                TField* f = source->Fields()[i];
                if (f->FieldKind != TFieldKind::fkData || !FFieldDefs.Find(f->FieldName())) continue;
                if (TField* own = FindField(f->FieldName())) ABSAssignFieldValue(f, own);
            }
        };

        // 5. Each source record by the rule.
        bool stopped = false;
        for (; !source->Eof(); source->Next(), ++position) {
            if (!goOn()) {
                stopped = true;
                break;
            }
            bool found = false;
            if (moveType != M::bmtCopy) {
                SetKey();
                for (int32_t k = 0; k < FIndexFieldCount; ++k) {
                    TField* key = IndexField(k);
                    TField* value = source->FindField(key->FieldName());
                    if (value) ABSAssignFieldValue(value, key);
                    else key->Clear();
                }
                found = GotoKey();
            }
            const bool insert = !found && moveType != M::bmtDelete && moveType != M::bmtUpdate;
            const bool update = found && moveType != M::bmtAppend && moveType != M::bmtDelete;
            if (insert) {
                try {
                    Append();
                    copyFields();
                    Post();
                } catch (const std::exception& e) {
                    Quietly([this] { Cancel(); });
                    if (failedInserts++ == 0) firstFailure = ExceptionMessage(e);
                }
            } else if (update) {
                try {
                    Edit();
                    copyFields();
                    Post();
                } catch (...) {
                    Quietly([this] { Cancel(); });
                    throw;
                }
            } else if (found && moveType == M::bmtDelete) {
                Delete();
            }
        }

        // 6. Synchronising: the destination's records that the source lacks go.
        if (!stopped && moveType == M::bmtSynchronize) {
            const TABSAdvIndexDef* def = FAdvIndexDefs.Find(dstIndex);
            TABSStringList names, directions, cases;
            if (def) {
                std::vector<String> desc, caseIns;
                ParseFieldNames(&names, def->Fields);
                ParseFieldNames(&desc, def->DescFields);
                ParseFieldNames(&caseIns, def->CaseInsFields);
                for (const String& n : names) {
                    directions.push_back(ListContains(desc, n) ? u"DESC" : u"ASC");
                    cases.push_back(ListContains(caseIns, n) ? u"NO_CASE" : u"CASE");
                }
            }
            if (srcTable) {
                srcSavedIndexFieldNames = srcTable->IndexFieldNames();
                srcSavedIndexName = srcTable->IndexName();
                srcIndex = srcTable->FindOrCreateIndex(names, directions, cases, srcIndexCreated);
                srcSelectionChanged = true;
                srcTable->SetIndexName(srcIndex);
            }
            const String keyFields = JoinNames(names);
            for (First(); !Eof(); ++position) {
                if (!goOn()) break;
                bool found = false;
                if (srcTable) {
                    srcTable->SetKey();
                    for (int32_t k = 0; k < srcTable->FIndexFieldCount; ++k) {
                        TField* key = srcTable->IndexField(k);
                        TField* value = FindField(key->FieldName());
                        if (value) ABSAssignFieldValue(value, key);
                        else key->Clear();
                    }
                    found = srcTable->GotoKey();
                } else {
                    Variant values;
                    if (names.size() == 1) {
                        values = FieldByName(names[0])->AsVariant();
                    } else {
                        values = VarArrayCreate({0, static_cast<int32_t>(names.size()) - 1}, varVariant);
                        for (size_t k = 0; k < names.size(); ++k)
                            VarArrayPut(values, FieldByName(names[k])->AsVariant(), {static_cast<int32_t>(k)});
                    }
                    found = source->Locate(keyFields, values, TLocateOptions());
                }
                if (found) Next();
                else Delete();
            }
        }

        // 7. Clean-up, then the positions of a move that ran to its end.
        restore(false);
        if (!srcBookmark.empty()) source->GotoBookmark(srcBookmark);
        if (!dstBookmark.empty() && BookmarkValid(dstBookmark)) GotoBookmark(dstBookmark);
    } catch (...) {
        restore(true);
        throw;
    }
    if (failedInserts > 0)
        RaiseABSError(kFailedInserts, "Batch move into table '%s': %d records could not be inserted. First error: %s",
                      FTableName, failedInserts, firstFailure);
}

} // namespace brimlow
