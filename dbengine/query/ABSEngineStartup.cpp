#include "dbengine/query/ABSEngineStartup.h"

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
} // namespace

void ABSEngineStartup() {
    if (gStarted) return;
    TABSDatabaseDataList& list = DatabaseDataList();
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
