// The tapewell executable. --help and --version answer here, before the toolkit looks for a display
// and before any rights are asked; the arguments of the elevated relaunch (the display, its cookie,
// the Wayland socket, the disk list) become the environment the toolkit and the library read. Any
// other argument is ignored, and the application object takes over.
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

#if defined(_WIN32)
wxIMPLEMENT_APP(CTapewellApp);
#else
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TapewellVersion.h"
#include "ToolkitEnvironment.h"
#include "backup/Platform.h"

wxIMPLEMENT_APP_NO_MAIN(CTapewellApp);

namespace {

const char kHelp[] =
    "usage: tapewell [--help | --version]\n"
    "\n"
    "Copies recorded video off the hard disks of digital video recorders: finds the recorder disks,\n"
    "searches their recordings and backs them up as .dav or .avi files (into ~/Tapewell by default).\n"
    "\n"
    "It reads the disks directly and so runs with administrator rights: started by a user, it asks\n"
    "for them through pkexec and starts again as root, on the same display.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "The elevated copy is given what it needs of the user's environment as arguments:\n"
    "  --x11-display=DISPLAY  --x11-authority=FILE  --wayland-socket=PATH  --disks=LIST\n"
    "\n"
    "Disk images are looked for in ZARU_DISKS (files and folders separated by ':'), else in\n"
    "~/.local/share/zaru/disks; attached disks are found by themselves. Without a display, use\n"
    "tapewell-cli.\n";

// "--name=value" for `prefix` "--name=": sets `variable` to the value.
bool TakeIntoEnvironment(const char* argument, const char* prefix, const char* variable) {
    size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0) return false;
    ::setenv(variable, argument + length, 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tapewell %s\n", TAPEWELL_VERSION);
            return 0;
        }
    }
    std::vector<char*> kept = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, platform::kWaylandSocketArgument, std::strlen(platform::kWaylandSocketArgument)) == 0 &&
            argument[std::strlen(platform::kWaylandSocketArgument)] != '/') {
            std::fprintf(stderr, "tapewell: ignored %s: the Wayland socket must be an absolute path\n", argument);
            continue;
        }
        if (TakeIntoEnvironment(argument, platform::kX11DisplayArgument, "DISPLAY") ||
            TakeIntoEnvironment(argument, platform::kX11AuthorityArgument, "XAUTHORITY") ||
            TakeIntoEnvironment(argument, platform::kWaylandSocketArgument, "WAYLAND_DISPLAY") ||
            TakeIntoEnvironment(argument, platform::kDisksArgument, "ZARU_DISKS")) {
            continue;
        }
        kept.push_back(argv[i]);
    }
    int keptCount = static_cast<int>(kept.size());
    kept.push_back(nullptr);
    toolkit::KeepOffOpenGl();
    return wxEntry(keptCount, kept.data());
}
#endif
