#include "MessageDlgTime.h"

#include "AppEvents.h"
#include "DialogUnits.h"

CMessageDlgTime::CMessageDlgTime(wxWindow* parent) : m_timer(this, 1) {
    (void)parent;
}

bool CMessageDlgTime::Create(wxWindow* parent) {
    if (!wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                          wxBORDER_SIMPLE)) {
        return false;
    }
    SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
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

void CMessageDlgTime::OnTimer(wxTimerEvent&) { OnOK(); }
