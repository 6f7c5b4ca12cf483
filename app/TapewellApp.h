// The application: one instance at a time ("tickets"), administrator rights (else it starts itself
// again elevated), then the main window, whose closing ends the process.
#pragma once

#include <wx/app.h>

class CTapewellApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
};
