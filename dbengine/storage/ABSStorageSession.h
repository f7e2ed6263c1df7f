// What the storage engine knows of a session: its id in the database it is connected to, the mode it
// asked for and was given, its transaction flag, and the named objects it keeps (the last sequence value
// it generated or inserted per autoincrement field). The query layer's sessions (ABSSession.h) derive
// from it and keep the named objects; the storage engine uses nothing else of a session.
#pragma once

#include <cstdint>
#include <memory>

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

class TABSDatabaseData;

class TABSStorageSession {
public:
    virtual ~TABSStorageSession() = default;
    TABSStorageSession(const TABSStorageSession&) = delete;
    TABSStorageSession& operator=(const TABSStorageSession&) = delete;

    // Replaces an object with the same id (the same name when the id is -1) by value, which the
    // session owns from then on.
    virtual void SetObject(std::unique_ptr<TABSSessionNamedObject> value) = 0;
    // The first object with that id; nullptr when none.
    virtual TABSSessionNamedObject* GetObjectByID(int32_t id) const = 0;
    // Frees the object with that id (nothing when absent).
    virtual void DeleteObject(int32_t id) = 0;
    // The database data a session of the local engine is connected to; nullptr for any other session
    // or while not connected. (A cursor asks on every open: cheaper than finding the session's type.)
    virtual TABSDatabaseData* LocalDatabaseData() const { return nullptr; }

    int32_t SessionID = -1;    // slot in multi-user mode, else 0; set when the session connects
    bool InTransaction = false;
    bool Exclusive = false;    // asked for when the file is opened
    bool MultiUser = false;    // set by the database data to the file's mode when the session connects
    bool RepairNeeded = false; // set by the database data when it opens the file

protected:
    TABSStorageSession() = default;
};

} // namespace brimlow
