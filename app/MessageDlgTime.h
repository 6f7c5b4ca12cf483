// A small captionless box that shows one line while the UI thread is busy ("Searching for disk
// ...", "Searching for files ...", "Removing all completed tasks ..."). It can close itself after a
// time and show an OK button; both are off unless asked for before the window is created.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

class CMessageDlgTime : public wxDialog {
public:
    explicit CMessageDlgTime(wxWindow* parent = nullptr);

    // Set before Create.
    bool m_bAutoClose = false;
    wxString m_strMsg;
    unsigned m_nElapse = 5000;
    bool m_bShowOK = false;

    // Creates the window (template 131: 156 x 57 dialog units), hidden, owned by `parent` or, when
    // none is given, by the window given to the constructor.
    bool Create(wxWindow* parent = nullptr);
    // Ends the box: a modeless box is hidden, a modal one returns wxID_OK.
    void OnOK();
    // Shows the box and returns once it is on the screen, drawn with its text: its owner then
    // blocks the UI thread, and nothing would draw it during the wait. Only drawing and layout
    // are handled meanwhile; input and queued work wait for the owner's loop.
    void ShowPainted();

    wxStaticText* m_staticMsg = nullptr;
    wxButton* m_btnOK = nullptr;

private:
    void OnTimer(wxTimerEvent& event);
    wxWindow* m_pParent;
    wxTimer m_timer;
    bool m_painted = false;
};
