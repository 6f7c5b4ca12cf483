#include "MessageDlgTime.h"

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "AppEvents.h"
#include "DialogUnits.h"

CMessageDlgTime::CMessageDlgTime(wxWindow* parent) : m_pParent(parent), m_timer(this, 1) {}

bool CMessageDlgTime::Create(wxWindow* parent) {
    if (parent == nullptr) parent = m_pParent;
    if (!wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                          wxBORDER_SIMPLE)) {
        return false;
    }
    SetFont(DialogFont(8));
    SetClientSize(ConvertDialogToPixels(wxSize(156, 57)));
    m_staticMsg = new wxStaticText(this, 1035, "Static", wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    PlaceInDialogUnits(m_staticMsg, 17, 22, 120, 17);
    m_btnOK = new wxButton(this, wxID_OK, "OK");
    PlaceInDialogUnits(m_btnOK, 53, 32, 55, 18);
    m_btnOK->Show(m_bShowOK);
    m_staticMsg->SetLabel(m_strMsg);
    m_staticMsg->Show();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(EVT_CLOSE_MESSAGE_DLG, [this](wxCommandEvent&) { OnOK(); });
    Bind(wxEVT_TIMER, &CMessageDlgTime::OnTimer, this, 1);
    Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        m_painted = true;
        event.Skip();
    });
    if (m_bAutoClose) m_timer.Start(static_cast<int>(m_nElapse), wxTIMER_ONE_SHOT);
    return true;
}

void CMessageDlgTime::OnOK() {
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        Hide();
    }
}

// A shown window is drawn only once the X server has mapped it and the toolkit's next frame has
// laid it out and painted it; both need the event loop. So the loop runs for drawing alone until
// the box has painted (its children are drawn in the same pass), at most one second.
void CMessageDlgTime::ShowPainted() {
    m_painted = false;
    Show();
    Raise();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr || wxTheApp == nullptr) {
        Update();
        return;
    }
    // Queued work (a worker's report, a posted request) must not run inside the owner's wait.
    wxTheApp->SuspendProcessingOfPendingEvents();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!m_painted && std::chrono::steady_clock::now() < deadline) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        if (!m_painted) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    loop->YieldFor(wxEVT_CATEGORY_UI);
    // Out to the X server now, before the owner blocks.
    Update();
    wxTheApp->ResumeProcessingOfPendingEvents();
}

void CMessageDlgTime::OnTimer(wxTimerEvent&) { OnOK(); }
