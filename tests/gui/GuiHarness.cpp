/*
 * Lets a test drive wx windows without running a main loop: main starts wx and makes an event loop
 * active but never runs it, so each test advances the UI only through PumpUntil and PumpFor.
 * Click, Key and Press build events and hand them straight to a window's handler. MouseClick,
 * MouseClickRowBox and KeyPress instead go through wxUIActionSimulator and then pump, so the
 * toolkit handles the input itself. ScriptedBoxes installs the message box handler on construction
 * and removes it on destruction, so only one should live at a time.
 */
#include "GuiHarness.h"

#include <gtest/gtest.h>

#include <thread>

#include <wx/listctrl.h>
#include <wx/renderer.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace gui {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        // At most 200 native events are dispatched per round, so that `done` and the deadline are
        // still checked while events keep arriving.
        for (int i = 0; i < 200 && loop != nullptr && loop->Pending(); ++i) loop->Dispatch();
        if (wxTheApp != nullptr) {
            wxTheApp->ProcessPendingEvents();
            // The idle events a running main loop sends (the pending test removes wx's idle
            // source): the task list's long work runs in slices on them.
            wxTheApp->ProcessIdle();
        }
        if (done()) return true;
        // The deadline is checked after `done`, so a condition met in the last round still counts,
        // and a timeout of 0 still pumps once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PumpFor(int milliseconds) {
    // The condition never holds: this pumps for the whole time and returns false.
    PumpUntil([] { return false; }, milliseconds);
}

ScriptedBoxes::ScriptedBoxes() {
    SetMessageBoxHandler([this](wxWindow*, const wxString& text, const wxString& caption, long style) {
        m_shown.push_back({text.ToStdString(wxConvUTF8), caption.ToStdString(wxConvUTF8), style});
        // Answers are taken from the front of the script; once it is empty every box gets wxOK.
        if (m_answers.empty()) return static_cast<int>(wxOK);
        int answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        return answer;
    });
}

// The handler captures `this`, so it is removed before the object goes away.
ScriptedBoxes::~ScriptedBoxes() { SetMessageBoxHandler(nullptr); }

int ScriptedBoxes::Count(const std::string& text) const {
    int count = 0;
    // Only exact text matches count; the caption is ignored.
    for (const auto& box : m_shown) count += box.text == text;
    return count;
}

void Click(wxWindow* window) {
    wxPoint middle(window->GetClientSize().x / 2, window->GetClientSize().y / 2);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent event(type);
        event.SetPosition(middle);
        event.SetEventObject(window);
        // The press event carries the left button as held and the release does not; the position
        // is the client area's middle.
        event.m_leftDown = type == wxEVT_LEFT_DOWN;
        window->GetEventHandler()->ProcessEvent(event);
    }
}

void Key(wxWindow* window, int keyCode) {
    // Sent as a char hook event to the window's own handler, not through the X server.
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = keyCode;
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

void Press(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

namespace {
void ClickAt(const wxPoint& screen) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    // The pause after the move lets the pointer's motion be handled before the button is pressed;
    // the longer one afterwards lets the click be handled.
    PumpFor(30);
    mouse.MouseClick();
    PumpFor(80);
}
}  // namespace

void MouseClick(wxWindow* control) {
    wxRect screen = control->GetScreenRect();
    ClickAt(wxPoint(screen.x + screen.width / 2, screen.y + screen.height / 2));
}

// The list draws a row's box 7 pixels into its first column, centred on the row.
void MouseClickRowBox(wxListCtrl* list, long row) {
    list->EnsureVisible(row);
    PumpFor(30);
    wxRect item;
    list->GetItemRect(row, item);
    wxSize box = wxRendererNative::Get().GetCheckBoxSize(list);
    // For a 16-pixel check box and a row starting at x 0, the click lands at x 15, on the row's
    // vertical middle.
    ClickAt(list->ClientToScreen(wxPoint(item.x + 7 + box.x / 2, item.y + item.height / 2)));
}

void KeyPress(int keyCode) {
    wxUIActionSimulator keyboard;
    keyboard.Char(keyCode);
    PumpFor(80);
}

bool ProgressAtLeast(const std::string& text, int percent) {
    // std::stoi reads the leading number, so "45%" gives 45; a text not ending in '%' is false
    // without being parsed.
    return !text.empty() && text.back() == '%' && std::stoi(text) >= percent;
}

}  // namespace gui

// wx starts with the test program; the tests pump its events themselves.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (the build does that) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The plain wxApp must be the instance before wxEntryStart, which fails without a display.
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wx (is DISPLAY set?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxEventLoop loop;
    // Made active but never run, so that wxEventLoopBase::GetActive in PumpUntil finds it.
    wxEventLoopBase::SetActive(&loop);
    int result = RUN_ALL_TESTS();
    // The loop lives on the stack, so it stops being the active one before wx is cleaned up.
    wxEventLoopBase::SetActive(nullptr);
    wxEntryCleanup();
    return result;
}
