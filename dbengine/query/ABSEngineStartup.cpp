#include "dbengine/query/ABSEngineStartup.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSTempEngine.h"

namespace brimlow {

namespace {
bool gStarted = false;
bool gShutdownAtExit = false;

void ShutdownAtExit() { ABSEngineShutdown(); }
} // namespace

void ABSEngineStartup() {
    if (gStarted) return;
    TABSDatabaseDataList& list = DatabaseDataList();
    // A process ending through exit() without shutting the engine down first closes its sessions
    // (and with them every open table) before the list of database datas goes: a handler registered
    // after the list was made runs before the list's destructor.
    if (!gShutdownAtExit) gShutdownAtExit = std::atexit(ShutdownAtExit) == 0;
    {
        std::lock_guard guard(list.Lock());
        list.Add(std::make_unique<TABSMemoryDatabaseData>());
        list.Add(std::make_unique<TABSTemporaryDatabaseData>());
    }
    session_detail::CreateSessionList();
    auto defaultSession = std::make_unique<TABSSession>();
    defaultSession->SetSessionName(u"Default");
    (void)defaultSession.release(); // the session list frees it at shut-down
    ABSInstallExpressionParsers();
    gStarted = true;
}

void ABSEngineShutdown() noexcept {
    if (!gStarted) return;
    session_detail::FreeSessionList();
    DatabaseDataList().Clear();
    gStarted = false;
}

bool ABSEngineStarted() { return gStarted; }

} // namespace brimlow
