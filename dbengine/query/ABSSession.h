// The engine session as the storage engine sees it: its id and mode flags, and the named objects it
// keeps (the last sequence value it generated or inserted per autoincrement field).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

// A named object of a session: known by ObjectID, or by name when ObjectID is -1.
class TABSSessionNamedObject {
public:
    // Known by name (cut to 255 characters); ObjectID -1.
    explicit TABSSessionNamedObject(StringView name);
    explicit TABSSessionNamedObject(int32_t objectID) : FObjectID(objectID) {}
    virtual ~TABSSessionNamedObject() = default;
    TABSSessionNamedObject(const TABSSessionNamedObject&) = delete;
    TABSSessionNamedObject& operator=(const TABSSessionNamedObject&) = delete;

    int32_t ObjectID() const { return FObjectID; }
    const String& Name() const { return FName; }

private:
    int32_t FObjectID = -1;
    String FName;
};

// The last value of a sequence (an autoincrement field, keyed by the field's object id).
class TABSSessionNamedObjectSequenceValue : public TABSSessionNamedObject {
public:
    TABSSessionNamedObjectSequenceValue(int32_t objectID, int64_t value)
        : TABSSessionNamedObject(objectID), FValue(value) {}
    int64_t Value() const { return FValue; }

private:
    int64_t FValue;
};

class TABSBaseSession {
public:
    TABSBaseSession() = default;
    virtual ~TABSBaseSession() = default;
    TABSBaseSession(const TABSBaseSession&) = delete;
    TABSBaseSession& operator=(const TABSBaseSession&) = delete;

    // Replaces an object with the same id (the same name when the id is -1) by value, which the
    // session owns from then on.
    virtual void SetObject(std::unique_ptr<TABSSessionNamedObject> value);
    // The first object whose name equals objectName after locale-aware upper-casing; nullptr when none.
    virtual TABSSessionNamedObject* GetObjectByName(StringView objectName) const;
    // The first object with that id; nullptr when none.
    virtual TABSSessionNamedObject* GetObjectByID(int32_t id) const;
    // Frees the object with that id (nothing when absent).
    virtual void DeleteObject(int32_t id);

    int32_t SessionID = -1;    // slot in multi-user mode, else 0; set when the session connects
    bool InTransaction = false;
    bool Exclusive = false;
    bool MultiUser = false;
    bool RepairNeeded = false;

private:
    int32_t IndexOfObject(const TABSSessionNamedObject* object) const;
    std::vector<std::unique_ptr<TABSSessionNamedObject>> FObjects;
};

} // namespace brimlow
