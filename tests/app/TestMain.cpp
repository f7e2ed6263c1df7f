#include "dbengine/query/ABSEngineStartup.h"
#include "richtext/model/RVItemRegistry.h"
#include "tests/platform/gui/QtTestSupport.h"

int main(int argc, char** argv) {
    // The engine's sessions for the book windows of the tests.
    brimlow::ABSEngineStartup();
    brimlow::RegisterRVItemTypes(); // pictures and tables in stored texts
    const int result = brimlow::testing::RunQtTests(argc, argv);
    brimlow::ABSEngineShutdown();
    return result;
}
