/*
 * Routes every message box and folder choice through a replaceable hook kept in a function-local
 * static; while a hook is empty, the real wx dialog is shown.
 */
#include "MessageBoxes.h"

#include <wx/dirdlg.h>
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
    // Any other answer, such as No or closing the box, is reported as wxCANCEL, so callers only
    // ever see wxOK or wxCANCEL.
    return answer == wxID_OK || answer == wxID_YES ? wxOK : wxCANCEL;
}

void SetMessageBoxHandler(MessageBoxFn handler) { Handler() = std::move(handler); }

namespace {
FolderChooserFn& Chooser() {
    static FolderChooserFn chooser;
    return chooser;
}
}  // namespace

wxString ChooseFolder(wxWindow* owner, const wxString& title) {
    if (Chooser()) return Chooser()(owner, title);
    wxDirDialog dialog(owner, title, wxString(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void SetFolderChooser(FolderChooserFn chooser) { Chooser() = std::move(chooser); }
