// The tapewell executable: the application object and nothing else; it takes no arguments.
#include "TapewellApp.h"

#ifdef TAPEWELL_GUARD_NAME_FROM_TEST
#include <cstdlib>

// The start-up test's build of the program: the test names its guard (TAPEWELL_TEST_GUARD), so
// that it never meets a tool someone runs on the same machine. The real program has no such hook.
static const bool g_guardNamedByTest = [] {
    if (const char* name = std::getenv("TAPEWELL_TEST_GUARD")) CTapewellApp::SetInstanceGuardName(name);
    return true;
}();
#endif

wxIMPLEMENT_APP(CTapewellApp);
