// The engine session: the connection of one database component to one database, as the dataset layer
// and the storage engine see it (names, id and mode flags, the transaction flag), and the named objects
// it keeps (the last sequence value it generated or inserted per autoincrement field). The local
// session (ABSLocalEngine.h) implements the connection operations; the base raises
// EAbstractError for them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Exceptions.h"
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

// The handle of a session component: its identity alone identifies the component.
class TABSSessionComponentManager {};

// A connection operation that the base session does not implement.
class EAbstractError : public Exception {
public:
    EAbstractError() : Exception("Abstract Error") {}
};

class TABSBaseSession {
public:
    TABSBaseSession() = default;
    virtual ~TABSBaseSession() = default;
    TABSBaseSession(const TABSBaseSession&) = delete;
    TABSBaseSession& operator=(const TABSBaseSession&) = delete;

    virtual bool GetConnected() { throw EAbstractError(); }
    virtual void SetConnected(bool) { throw EAbstractError(); }
    virtual bool GetSuppressDBHeaderErrors() { throw EAbstractError(); }
    virtual void SetSuppressDBHeaderErrors(bool) { throw EAbstractError(); }
    virtual void CreateDatabase() { throw EAbstractError(); }
    virtual void DeleteDatabase() { throw EAbstractError(); }
    virtual void RenameDatabase(StringView) { throw EAbstractError(); }
    // Appends one line per table.
    virtual void GetTablesList(std::vector<String>&) { throw EAbstractError(); }
    virtual bool TableExists(StringView) { throw EAbstractError(); }
    virtual void StartTransaction() { throw EAbstractError(); }
    virtual void Commit(bool) { throw EAbstractError(); }
    virtual void Rollback() { throw EAbstractError(); }
    virtual void FlushBuffers() { throw EAbstractError(); }

    // Replaces an object with the same id (the same name when the id is -1) by value, which the
    // session owns from then on.
    virtual void SetObject(std::unique_ptr<TABSSessionNamedObject> value);
    // The first object whose name equals objectName after locale-aware upper-casing; nullptr when none.
    virtual TABSSessionNamedObject* GetObjectByName(StringView objectName) const;
    // The first object with that id; nullptr when none.
    virtual TABSSessionNamedObject* GetObjectByID(int32_t id) const;
    // Frees the object with that id (nothing when absent).
    virtual void DeleteObject(int32_t id);

    String DatabaseName;       // "MEMORY" and "TEMP" (exactly) select the process's shared databases
    String DatabaseFileName;
    int32_t SessionID = -1;    // slot in multi-user mode, else 0; set when the session connects
    bool InTransaction = false;
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    String Login;              // kept, read by no operation
    TABSSessionComponentManager* SessionComponentManager = nullptr; // the owning component's handle
    int32_t MaxSessionCount = 500;
    bool MultiUser = false;
    bool RepairNeeded = false;
    String SessionName;        // takes part in matching a shared database data of a file

private:
    int32_t IndexOfObject(const TABSSessionNamedObject* object) const;
    std::vector<std::unique_ptr<TABSSessionNamedObject>> FObjects;
};

} // namespace brimlow
