#include "dbengine/query/ABSEngineUi.h"

namespace brimlow {

namespace {
IABSEngineUi* gInstalledUi = nullptr;
} // namespace

IABSEngineUi& EngineUi() {
    static TABSHeadlessEngineUi headless;
    return gInstalledUi ? *gInstalledUi : headless;
}

IABSEngineUi* SetEngineUi(IABSEngineUi* ui) {
    IABSEngineUi* old = gInstalledUi;
    gInstalledUi = ui;
    return old;
}

} // namespace brimlow
