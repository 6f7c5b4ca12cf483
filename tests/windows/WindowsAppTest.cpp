// The desktop program on Windows (under Wine, on a display): its main window fits the screen's
// work area (a 1024 x 768 screen in scripts/test-windows.sh), a second start is refused with
// "Tapewell is running !" while the first goes on, and closing asks "Exit the application?".
// The program under test is the build's tapewell.exe, or the one TAPEWELL_APP_UNDER_TEST names
// (the installer's test points it at the installed copy).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "WindowsProcess.h"

using namespace wintest;

namespace {

std::string AppUnderTest() {
    if (const char* path = std::getenv("TAPEWELL_APP_UNDER_TEST")) return path;
    return std::filesystem::path(TAPEWELL_GUI).make_preferred().string();
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::string TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return Narrow(text);
}

// A started program, ended (if it still runs) when the object goes.
struct App {
    PROCESS_INFORMATION process{};
    bool started = false;

    explicit App(const std::string& path) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring line = Wide(Quoted(path));
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process) != 0;
    }
    ~App() {
        if (!started) return;
        if (Running()) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 10000);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    bool Running() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
    bool Ended(DWORD milliseconds, DWORD& code) const {
        if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) return false;
        GetExitCodeProcess(process.hProcess, &code);
        return true;
    }

    // The visible top-level windows of this process.
    std::vector<HWND> Windows() const {
        struct Search {
            DWORD id;
            std::vector<HWND> found;
        } search{process.dwProcessId, {}};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == s->id && IsWindowVisible(window)) s->found.push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Waits for a visible top-level window of this process that `matches`.
    template <class Matches>
    HWND WaitForWindow(Matches matches, int seconds = 60) const {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
             std::chrono::steady_clock::now() < end;) {
            for (HWND window : Windows()) {
                if (matches(window)) return window;
            }
            if (!Running()) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }
};

// Every text inside a window (a message box's text and buttons, whichever way the system draws it).
std::vector<std::string> TextsInside(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<std::string>*>(data)->push_back(TextOf(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool Holds(HWND window, const std::string& text) {
    for (const std::string& inside : TextsInside(window)) {
        if (inside == text) return true;
    }
    return false;
}

// Presses a box's OK (or, with `id`, another of its buttons), as a click on it would.
void Press(HWND box, int id = IDOK) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

const char kTitle[] = "Tapewell_v1.0.4";

class WindowsAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetSystemMetrics(SM_CXSCREEN) == 0) GTEST_SKIP() << "no display";
    }
};

// The main window, frame and all, lies inside the work area of its screen.
TEST_F(WindowsAppTest, MainWindowFitsTheScreen) {
    App app(AppUnderTest());
    ASSERT_TRUE(app.started) << AppUnderTest();
    HWND main = app.WaitForWindow([](HWND w) { return TextOf(w) == kTitle; });
    ASSERT_NE(main, nullptr) << "no main window";
    RECT window{}, work{};
    GetWindowRect(main, &window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor));
    work = monitor.rcWork;
    RecordProperty("window", std::to_string(window.right - window.left) + "x" + std::to_string(window.bottom - window.top));
    std::printf("main window %ldx%ld at %ld,%ld; work area %ldx%ld\n", window.right - window.left,
                window.bottom - window.top, window.left, window.top, work.right - work.left, work.bottom - work.top);
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    // The page beside the tabs lies inside the window too.
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_GT(client.right, 600);
    EXPECT_GT(client.bottom, 350);
}

// A second start meets the first one's mutex: it says so and ends, and the first goes on. Then the
// first is closed through the exit question.
TEST_F(WindowsAppTest, SecondStartIsRefusedAndTheFirstClosesOnItsQuestion) {
    App first(AppUnderTest());
    ASSERT_TRUE(first.started) << AppUnderTest();
    HWND main = first.WaitForWindow([](HWND w) { return TextOf(w) == kTitle; });
    ASSERT_NE(main, nullptr) << "no main window";

    App second(AppUnderTest());
    ASSERT_TRUE(second.started);
    HWND box = second.WaitForWindow([](HWND w) { return Holds(w, "Tapewell is running !"); });
    ASSERT_NE(box, nullptr) << "the second start showed no \"Tapewell is running !\"";
    EXPECT_TRUE(second.WaitForWindow([](HWND w) { return TextOf(w) == kTitle; }, 1) == nullptr)
        << "the second start has a main window of its own";
    Press(box);
    DWORD code = 0;
    EXPECT_TRUE(second.Ended(20000, code)) << "the second start did not end after its message";
    EXPECT_TRUE(first.Running());

    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND question = first.WaitForWindow([](HWND w) { return Holds(w, "Exit the application?"); }, 20);
    ASSERT_NE(question, nullptr) << "closing asked nothing";
    EXPECT_EQ(TextOf(question), "Message");
    Press(question);
    EXPECT_TRUE(first.Ended(20000, code)) << "the program did not end after the exit was confirmed";
}

}  // namespace
