// Start-up: one instance at a time. The guard is held by a running tool for the whole machine, and
// a second start is refused with "Tapewell is running !". The test names a guard of its own (the
// real program's is "tickets"), so that a tool someone has open on the machine changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <string>
#include <thread>

#include "GuiHarness.h"
#include "app/TapewellApp.h"
#include "backup/Platform.h"

extern char** environ;

namespace {

// One test, so that nothing else of the suite runs against the same guard at the same time.
TEST(StartupTest, SecondInstanceIsRefused) {
    EXPECT_EQ(CTapewellApp::InstanceGuardName(), "tickets");
    const std::string guard = "tickets-test-" + std::to_string(::getpid());
    ::setenv("TAPEWELL_TEST_GUARD", guard.c_str(), 1);
    CTapewellApp::SetInstanceGuardName(guard);
    // A running tool, in a process of its own.
    pid_t tool = 0;
    char* argv[] = {const_cast<char*>(TAPEWELL_GUI), nullptr};
    ASSERT_EQ(posix_spawn(&tool, TAPEWELL_GUI, nullptr, nullptr, argv, environ), 0);
    bool held = false;
    for (int i = 0; i < 100 && !held; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Probing takes the guard when it is free, and that would refuse the tool: wait first.
        if (i < 20) continue;
        platform::InstanceGuard probe = platform::AcquireSingleInstance(guard.c_str());
        held = probe == platform::InstanceGuard::AlreadyRunning;
        if (probe == platform::InstanceGuard::Acquired) platform::ReleaseSingleInstance();
    }
    EXPECT_TRUE(held) << "the running tool holds the guard";
    ::kill(tool, SIGKILL);
    int status = 0;
    ::waitpid(tool, &status, 0);

    // Its end frees the guard, however it ended.
    ASSERT_EQ(platform::AcquireSingleInstance(guard.c_str()), platform::InstanceGuard::Acquired);
    // With the guard taken, a start is refused with its message and goes no further.
    gui::ScriptedBoxes boxes;
    // A second application object makes itself the process's one; the test's comes back after.
    wxAppConsole* const testApp = wxApp::GetInstance();
    {
        CTapewellApp second;
        EXPECT_FALSE(second.OnInit());
    }
    wxApp::SetInstance(testApp);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Tapewell is running !");
    EXPECT_EQ(boxes.Shown()[0].style, wxOK | wxICON_INFORMATION);
    platform::ReleaseSingleInstance();
    CTapewellApp::SetInstanceGuardName("tickets");
    ::unsetenv("TAPEWELL_TEST_GUARD");
}

}  // namespace
