// The program's start: the configuration, the single-instance hand-over, the main window, the file
// association and the book to open; then the message loop until the main window closes.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

class TBrimlowMainForm;
class TEngineDialogs;
class TRussianTranslations;
class TSingleInstanceServer;
class TTerminationSignals;

class TBrimlowProgram {
public:
    // Requires: a QApplication exists.
    TBrimlowProgram();
    // Frees the main window (which saves the settings), then Config.
    ~TBrimlowProgram();
    TBrimlowProgram(const TBrimlowProgram&) = delete;
    TBrimlowProgram& operator=(const TBrimlowProgram&) = delete;

    // Creates and loads Config. With single instance on, hands the first parameter to a running copy
    // (which opens it or says why not); returns false when a running copy took over: the program ends.
    bool Begin(const std::vector<String>& params);
    // Installs the engine's dialogs, creates and shows the main window, listens for later starts,
    // registers the file association (an installed program only) and opens the book named by the first
    // parameter or, without parameters, the most recent one. A termination request of the system closes
    // the main window like the Exit command.
    void Start();
    // The message loop; returns when the main window has closed.
    int Run();

    TBrimlowMainForm* MainForm() const { return FMainForm.get(); }

private:
    std::vector<String> FParams;
    std::unique_ptr<TBrimlowMainForm> FMainForm;
    std::unique_ptr<TSingleInstanceServer> FInstanceServer;
    std::unique_ptr<TTerminationSignals> FSignals;
    std::unique_ptr<TEngineDialogs> FEngineDialogs;
    std::unique_ptr<TRussianTranslations> FTranslations;
    // The engine's support address before Start named the program's own (given back at the end).
    std::optional<String> FEngineSupportAddress;
};

// The association of files with `Ext` (with its dot) to the program: a MIME type and a desktop entry
// (Russian comment, category Office, the program's own icon installed beside it) in the user's data
// folder, then the refresh of the user's databases. Failures are silent. IconFile names the icon in the
// icon theme (empty: the program's own, "brimlow"); the icon index has no meaning here.
void RegisterFileType(StringView Ext, StringView ProgramPath, StringView IconFile, int IconIndex);

// Whether the program at this path runs from the build tree it was built in (then it is not installed
// and writes no file association).
bool RunsFromBuildTree(StringView programPath);

// The whole program: the entry point's body.
int BrimlowMain(int argc, char** argv);

} // namespace brimlow
