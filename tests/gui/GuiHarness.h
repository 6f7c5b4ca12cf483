// Running wx windows inside a test: the event queue pumped by the test, message boxes answered
// by a script and remembered.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>

#include "app/MessageBoxes.h"

namespace gui {

// Runs pending wx events, GTK's and idle events, until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);
void PumpFor(int milliseconds);

struct ShownBox {
    std::string text, caption;
    long style;
};

// Answers every message box with the next scripted answer (OK when the script is empty) and keeps
// what was shown.
class ScriptedBoxes {
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    void Answer(std::vector<int> answers) { m_answers = std::move(answers); }
    const std::vector<ShownBox>& Shown() const { return m_shown; }
    int Count(const std::string& text) const;

private:
    std::vector<int> m_answers;
    std::vector<ShownBox> m_shown;
};

// Clicks a window as the mouse would: press and release in its middle.
void Click(wxWindow* window);
void Key(wxWindow* window, int keyCode);
// Presses a native push button (its click notification).
void Press(wxWindow* button);

// The real pointer, through the X server (the toolkit sees what an operator's mouse would do):
// moves to the middle of the control and clicks it, then lets the click be handled.
void MouseClick(wxWindow* control);
// Clicks the check box of a row of a report list (scrolled into view first).
void MouseClickRowBox(wxListCtrl* list, long row);
// Keys through the X server to the window with the keyboard focus.
void KeyPress(int keyCode);

// True when a progress text is a percentage of at least `percent` (the events that carried the exact
// step may have been handled in one go).
bool ProgressAtLeast(const std::string& text, int percent);

}  // namespace gui
