#include "MessageBoxes.h"

#include <wx/msgdlg.h>

namespace {
MessageBoxFn& Handler() {
    static MessageBoxFn handler;
    return handler;
}
}  // namespace

int ShowMessageBox(wxWindow* owner, const wxString& text, const wxString& caption, long style) {
    if (Handler()) return Handler()(owner, text, caption, style);
    wxMessageDialog box(owner, text, caption, style);
    int answer = box.ShowModal();
    return answer == wxID_OK || answer == wxID_YES ? wxOK : wxCANCEL;
}

void SetMessageBoxHandler(MessageBoxFn handler) { Handler() = std::move(handler); }
