// Data sources and data links: a data source joins one dataset to the links that follow it (controls,
// detail tables); the dataset's data events reach every link, and each link can ask for a larger
// window of record buffers. The master link of a detail table lists the master's fields it follows
// and calls back when the master's record changes or the master closes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dataset/DataSet.h"

namespace brimlow {

class TDataLink;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
    // Unlinks every link and leaves the dataset. Never throws.
    ~TDataSource() override;
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* value);
    TDataSetState State() const { return FDataSet ? FDataSet->State() : TDataSetState::dsInactive; }
    int32_t LinkCount() const { return static_cast<int32_t>(FLinks.size()); }
    TDataLink* Links(int32_t index) const { return FLinks[static_cast<size_t>(index)]; }

private:
    friend class TDataSet;
    friend class TDataLink;
    void NotifyDataEvent(TDataEvent event, intptr_t info);
    TDataSet* FDataSet = nullptr;
    std::vector<TDataLink*> FLinks; // not owned
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* value);
    TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
    bool Active() const;
    // Record buffers this link wants the dataset to keep (1 by default).
    int32_t BufferCount() const { return FBufferCount; }
    void SetBufferCount(int32_t value);

protected:
    friend class TDataSource;
    virtual void DataEvent(TDataEvent event, intptr_t info);
    virtual void ActiveChanged() {}
    virtual void RecordChanged(TField*) {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled(int32_t) { DataSetChanged(); }
    virtual void CheckBrowseMode() {}
    virtual void UpdateData() {}

private:
    TDataSource* FDataSource = nullptr;
    int32_t FBufferCount = 1;
    bool FWasActive = false;
};

// The link of a detail dataset to its master: the master's fields named by FieldNames (";").
class TMasterDataLink : public TDataLink {
public:
    // detail: the dataset that follows (not owned).
    explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}
    TDataSet* Detail() const { return FDetail; }
    const String& FieldNames() const { return FFieldNames; }
    void SetFieldNames(StringView value);
    // The master's fields (filled while the link is active).
    const std::vector<TField*>& Fields() const { return FFields; }
    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void DataSetChanged() override { RecordChanged(nullptr); }
    void CheckBrowseMode() override;

private:
    void UpdateFields();
    TDataSet* FDetail;
    String FFieldNames;
    std::vector<TField*> FFields;
};

} // namespace brimlow
