// The Before, Progress and After triggers of a table's bulk operations: the application's event when it
// is assigned, else the engine's wait form (never for a database in silent mode or a temporary table).
#include "dbengine/query/ABSEngineUi.h"
#include "dbengine/query/ABSTable.h"

namespace brimlow {

bool TABSTable::WaitFormAllowed() const { return !FTemporary && !(FDatabase && FDatabase->SilentMode()); }

void TABSTable::TriggerBefore(const TABSDataSetNotifyEvent& event, TComponent* sender, StringView caption) {
    if (event) {
        event(sender);
        return;
    }
    if (!WaitFormAllowed()) return;
    EngineUi().ShowWait(caption);
    FWaitShown = true;
    (void)EngineUi().WaitProgress(0);
}

void TABSTable::TriggerProgress(const TABSProgressEvent& event, TComponent* sender, int32_t percentDone, bool& cont) {
    if (event) {
        event(sender, percentDone, cont);
        return;
    }
    if (FWaitShown && !EngineUi().WaitProgress(percentDone)) cont = false;
}

void TABSTable::TriggerAfter(const TABSDataSetNotifyEvent& event, TComponent* sender) {
    if (event) {
        event(sender);
        return;
    }
    if (!FWaitShown) return;
    FWaitShown = false;
    EngineUi().CloseWait();
}

} // namespace brimlow
