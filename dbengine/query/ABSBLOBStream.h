// The stream a dataset hands out for a BLOB field of its current record: it forwards to the cursor's
// BLOB stream (which keeps the value until the record is posted) and reports a change back to the
// field and the dataset when it is closed. A stream the cursor could not give (the record is gone)
// reads and writes nothing. A writer closes it before posting the row: Close puts the value into the
// record and raises when it cannot (a block that does not compress, 10085). Freed unclosed, it closes
// itself; a failure then cannot be raised, and the post of the row raises it instead. A post or
// cancel while it is still held detaches it from the cursor's stream.
#pragma once

#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSStream.h"
#include "platform/dataset/Field.h"

namespace brimlow {

class TABSDataSet;

class TABSBLOBStream : public TABSStream, public TABSUserBLOBStream {
public:
    // 10106 for a writing mode on a read-only dataset. In bmWrite the value starts empty.
    TABSBLOBStream(TField* field, TBlobStreamMode mode);
    // Closes it unless it was closed (see above).
    ~TABSBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    // Closes the cursor's BLOB, which stores a written value in the record; a changed value marks the
    // field modified and sends a field change. From then on the stream moves nothing.
    void Close() override;
    // Cuts the value at the current position.
    void Truncate() { SetSize(Position()); }
    TABSStream* BLOBStream() const { return FBLOBStream; }
    void DetachCursorStream() noexcept override;

private:
    TField* FField = nullptr;
    TABSDataSet* FDataSet = nullptr;
    TABSStream* FBLOBStream = nullptr; // the cursor's, not owned
};

} // namespace brimlow
