// The program's start: the configuration, the single-instance hand-over, the main window, the file
// association and the book to open; then the message loop until the main window closes.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

class TBrimlowMainForm;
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

    // Creates and loads Config. With single instance on, hands the first parameter (when it names an
    // existing file) to a running copy; returns false when a running copy took over: the program ends.
    bool Begin(const std::vector<String>& params);
    // Creates and shows the main window, listens for later starts, registers the file association and
    // opens the book named by the first parameter or, without parameters, the most recent one. A
    // termination request of the system closes the main window like the Exit command.
    void Start();
    // The message loop; returns when the main window has closed.
    int Run();

    TBrimlowMainForm* MainForm() const { return FMainForm.get(); }

private:
    std::vector<String> FParams;
    std::unique_ptr<TBrimlowMainForm> FMainForm;
    std::unique_ptr<TSingleInstanceServer> FInstanceServer;
    std::unique_ptr<TTerminationSignals> FSignals;
};

// The association of files with `Ext` (with its dot) to the program: a MIME type and a desktop entry
// in the user's data folder, then the refresh of the user's databases. Failures are silent. The icon
// index has no meaning here; an empty icon file gives an entry without an icon.
void RegisterFileType(StringView Ext, StringView ProgramPath, StringView IconFile, int IconIndex);

// The whole program: the entry point's body.
int BrimlowMain(int argc, char** argv);

} // namespace brimlow
