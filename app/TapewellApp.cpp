#include "TapewellApp.h"

#include <csignal>

#include <wx/image.h>

#include "MessageBoxes.h"
#include "Platform.h"
#include "TapewellDlg.h"

namespace {
std::string& GuardName() {
    static std::string name = "tickets";
    return name;
}
}  // namespace

void CTapewellApp::SetInstanceGuardName(const std::string& name) { GuardName() = name; }

const std::string& CTapewellApp::InstanceGuardName() { return GuardName(); }

bool CTapewellApp::OnInit() {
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
        if (platform::RelaunchElevated() == platform::RelaunchResult::Declined) {
            ShowMessageBox(nullptr, "User refused to grant admin rights.\n", "Tapewell", wxOK);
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
