// The engine session: the connection of one database component to one database, as the dataset layer
// sees it (names and mode flags), over what the storage engine knows of it (ABSStorageSession.h: the id,
// the mode and transaction flags), and the named objects it keeps (the last sequence value it generated
// or inserted per autoincrement field). The local session (ABSLocalEngine.h) implements the connection
// operations; the base raises EAbstractError for them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSStorageSession.h"
#include "platform/core/Exceptions.h"
#include "platform/core/String.h"

namespace brimlow {

// The handle of a session component: its identity alone identifies the component.
class TABSSessionComponentManager {};

// A connection operation that the base session does not implement.
class EAbstractError : public Exception {
public:
    EAbstractError() : Exception("Abstract Error") {}
};

class TABSBaseSession : public TABSStorageSession {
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
    void SetObject(std::unique_ptr<TABSSessionNamedObject> value) override;
    // The first object whose name equals objectName after locale-aware upper-casing; nullptr when none.
    virtual TABSSessionNamedObject* GetObjectByName(StringView objectName) const;
    // The first object with that id; nullptr when none.
    TABSSessionNamedObject* GetObjectByID(int32_t id) const override;
    // Frees the object with that id (nothing when absent).
    void DeleteObject(int32_t id) override;

    String DatabaseName;       // "MEMORY" and "TEMP" (exactly) select the process's shared databases
    String DatabaseFileName;
    bool ReadOnly = false;
    bool InMemory = false;
    String Login;              // kept, read by no operation
    TABSSessionComponentManager* SessionComponentManager = nullptr; // the owning component's handle
    int32_t MaxSessionCount = 500;
    String SessionName;        // takes part in matching a shared database data of a file

private:
    int32_t IndexOfObject(const TABSSessionNamedObject* object) const;
    std::vector<std::unique_ptr<TABSSessionNamedObject>> FObjects;
};

} // namespace brimlow
