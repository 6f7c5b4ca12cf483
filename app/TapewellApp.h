// The application: one instance at a time ("tickets"), administrator rights (else it starts itself
// again elevated), then the main window, whose closing ends the process.
#pragma once

#include <string>

#include <wx/app.h>

class CTapewellApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;

    // The name of the single-instance guard: "tickets". Only tests change it, so that they never
    // meet (or refuse) a tool that someone runs on the same machine.
    static void SetInstanceGuardName(const std::string& name);
    static const std::string& InstanceGuardName();
};
