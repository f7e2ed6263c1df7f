/*
 * Carries dataset events through data sources to their links and keeps the lists that join them.
 * Attaching or detaching updates both sides, has the dataset recount its buffers, and then sends
 * deUpdateState so that links notice a change between open and closed. The master link turns these
 * events into callbacks for a detail dataset that follows the master's record.
 */
#include "platform/dataset/DataSource.h"

#include <algorithm>

namespace brimlow {

TDataSource::~TDataSource() {
    Destroying();
    while (!FLinks.empty()) FLinks.back()->SetDataSource(nullptr);
    try {
        SetDataSet(nullptr);
    } catch (...) { // leaving a dataset only recounts its buffers
    }
}

void TDataSource::SetDataSet(TDataSet* value) {
    if (value == FDataSet) return;
    // Checked before anything changes, so a refused dataset leaves the old connection in place.
    if (value && value->IsLinkedTo(this)) DatabaseError(u"Circular datalinks are not allowed", this);
    if (FDataSet) {
        auto& v = FDataSet->FDataSources;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        FDataSet->UpdateBufferCount();
    }
    FDataSet = value;
    if (FDataSet) {
        FDataSet->FDataSources.push_back(this);
        FDataSet->UpdateBufferCount();
    }
    // Loops over a copy because a handler may attach or detach links, which changes FLinks.
    for (TDataLink* l : std::vector<TDataLink*>(FLinks)) l->DataEvent(TDataEvent::deUpdateState, 0);
}

void TDataSource::NotifyDataEvent(TDataEvent event, intptr_t info) {
    for (TDataLink* l : std::vector<TDataLink*>(FLinks)) l->DataEvent(event, info);
}

TDataLink::~TDataLink() {
    try {
        SetDataSource(nullptr);
    } catch (...) { // leaving a source only recounts buffers
    }
}

bool TDataLink::Active() const {
    const TDataSet* ds = DataSet();
    return ds && ds->Active();
}

void TDataLink::SetDataSource(TDataSource* value) {
    if (value == FDataSource) return;
    if (FDataSource) {
        auto& v = FDataSource->FLinks;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (FDataSource->DataSet()) FDataSource->DataSet()->UpdateBufferCount();
    }
    FDataSource = value;
    if (FDataSource) {
        FDataSource->FLinks.push_back(this);
        if (FDataSource->DataSet()) FDataSource->DataSet()->UpdateBufferCount();
    }
    DataEvent(TDataEvent::deUpdateState, 0);
}

void TDataLink::SetBufferCount(int32_t value) {
    FBufferCount = std::max(value, 1);
    if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    switch (event) {
    case TDataEvent::deUpdateState:
        if (Active() != FWasActive) {
            // Stored before the call, so a nested deUpdateState does not run ActiveChanged again
            // for the same change.
            FWasActive = Active();
            ActiveChanged();
        }
        break;
    case TDataEvent::deFieldChange: case TDataEvent::deRecordChange:
        // info carries the field pointer; 0 becomes nullptr, which RecordChanged takes as the
        // whole record.
        RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange: DataSetChanged(); break;
    case TDataEvent::deDataSetScroll: DataSetScrolled(static_cast<int32_t>(info)); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    case TDataEvent::deUpdateRecord: UpdateData(); break;
    default: break;
    }
}

void TMasterDataLink::SetFieldNames(StringView value) {
    FFieldNames = String(value);
    UpdateFields();
}

void TMasterDataLink::UpdateFields() {
    FFields.clear();
    if (!Active()) return;
    for (const String& name : SplitFieldNames(FFieldNames)) FFields.push_back(DataSet()->FieldByName(name));
}

// The field list is refreshed even without an open detail, since it must not keep pointers into a
// closed master.
void TMasterDataLink::ActiveChanged() {
    UpdateFields();
    if (!FDetail || !FDetail->Active()) return;
    if (Active()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::RecordChanged(TField* field) {
    if (!Active() || !FDetail || !FDetail->Active() || FFields.empty()) return;
    // With fields A and B listed, a change to C leaves the detail alone, while nullptr always
    // passes.
    if (field && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
    const TDataSetState s = DataSet()->State();
    // Values still being edited do not move the detail; it follows on an event that arrives in
    // another state.
    if (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert) return;
    if (OnMasterChange) OnMasterChange();
}

void TMasterDataLink::CheckBrowseMode() {
    // The master sends this event before ending its own pending change, so the detail's edit is
    // settled first.
    if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

} // namespace brimlow
