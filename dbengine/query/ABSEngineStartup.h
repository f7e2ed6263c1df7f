// The engine's process-wide objects: ABSEngineStartup makes the shared list of database data with the
// in-memory ("MEMORY") and temporary ("TEMP") databases, and the session list with the inactive
// default session "Default"; ABSEngineShutdown frees them in reverse order (sessions first, which
// closes every database still open, then every database data). The program's main and the tests'
// main call them; nothing runs in a global constructor.
#pragma once

namespace brimlow {

// Once; a second call does nothing.
void ABSEngineStartup();
// Never throws; nothing when not started.
void ABSEngineShutdown() noexcept;
bool ABSEngineStarted();

} // namespace brimlow
