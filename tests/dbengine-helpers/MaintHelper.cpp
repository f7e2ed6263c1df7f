// A second process for the tests of database rewrites stopped half-way. It is spawned (never forked).
//
//   MaintHelper FILE compact|pagesize STEP
//       Opens nothing itself: runs an in-place compaction of the book (compact) or a change of its page
//       size to the other of 512 and 4096 (pagesize) through a database component, and kills itself
//       (SIGKILL, so nothing is cleaned up) when the rewrite reaches the named STEP ("none": never).
//       With STEP "wait:NAME" it stops at step NAME instead: writes "at NAME" to its output and goes on
//       once a line arrives on its input.
// Exit 0 when the rewrite ran to its end, 2 on an engine error, 3 on bad arguments.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/String.h"

using namespace brimlow;

int main(int argc, char** argv) {
    if (argc != 4) return 3;
    const std::string op = argv[2], stop = argv[3];
    if (op != "compact" && op != "pagesize") return 3;
    ABSEngineStartup();
    const std::string waitPrefix = "wait:";
    ABSSetRewriteStepHook([stop, waitPrefix](const char* step) {
        if (stop == step) ::raise(SIGKILL);
        if (stop.compare(0, waitPrefix.size(), waitPrefix) == 0 && stop.substr(waitPrefix.size()) == step) {
            std::printf("at %s\n", step);
            std::fflush(stdout);
            char line[64];
            (void)std::fgets(line, sizeof line, stdin);
        }
    });
    int rc = 0;
    try {
        TABSDatabase db;
        db.SetDatabaseName(u"maint");
        db.SetDatabaseFileName(Utf8ToUtf16(argv[1]));
        db.SetSilentMode(true);
        if (op == "compact") {
            db.CompactDatabase();
        } else {
            db.Open();
            const int32_t pageSize = db.PageSize() == 512 ? 4096 : 512;
            const int32_t extent = db.PageCountInExtent(), connections = db.MaxConnections();
            db.Close();
            String log;
            if (!db.ChangeDatabaseSettings(log, false, u"", db.CryptoAlgorithm(), pageSize, extent, connections)) rc = 2;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", Utf16ToUtf8(e.Message()).c_str());
        rc = 2;
    }
    ABSEngineShutdown();
    return rc;
}
