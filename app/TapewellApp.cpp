#include "TapewellApp.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <wx/image.h>

#include "MessageBoxes.h"
#include "TapewellDlg.h"
#include "ToolkitEnvironment.h"
#include "backup/Platform.h"

namespace {
std::string& GuardName() {
    static std::string name = "tickets";
    return name;
}
}  // namespace

void CTapewellApp::SetInstanceGuardName(const std::string& name) { GuardName() = name; }

const std::string& CTapewellApp::InstanceGuardName() { return GuardName(); }

bool CTapewellApp::OnInit() {
    toolkit::RestoreEnvironment();
#if !defined(_WIN32)
    // A target at its size limit must fail the task, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // No command line: whatever is given is ignored.
    platform::InstanceGuard guard = platform::AcquireSingleInstance(GuardName().c_str());
    if (guard == platform::InstanceGuard::AlreadyRunning) {
        ShowMessageBox(nullptr, "Tapewell is running !", "Tapewell", wxOK | wxICON_INFORMATION);
        return false;
    }
    if (!platform::IsAdministrator()) {
        platform::RelaunchResult result = platform::RelaunchElevated();
        std::string message = platform::RelaunchFailureMessage(result);
        if (result != platform::RelaunchResult::Started) {
            // Also for a start from a terminal, where the box may not be looked at.
            std::string line = message.empty() ? "could not start again with administrator rights" : message;
            if (line.back() == '\n') line.pop_back();
            std::fprintf(stderr, "tapewell: %s\n", line.c_str());
        }
        if (result == platform::RelaunchResult::Declined) {
            ShowMessageBox(nullptr, message, "Tapewell", wxOK);
        } else if (!message.empty()) {
            ShowMessageBox(nullptr, message, "Error", wxOK | wxICON_ERROR);
        }
        return false;
    }
    wxInitAllImageHandlers();
    return true;
}

int CTapewellApp::OnRun() {
    auto* dialog = new CTapewellDlg();
    SetTopWindow(dialog);
    dialog->ShowModal();
    // The pages go with the window; the task list page first stops and waits for its worker.
    delete dialog;
    return 0;
}
