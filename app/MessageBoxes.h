// Every message box and the folder chooser go through here, so that tests can answer them.
#pragma once

#include <functional>

#include <wx/string.h>
#include <wx/window.h>

// wx style bits in (wxOK, wxCANCEL, wxICON_*); returns wxOK or wxCANCEL.
using MessageBoxFn = std::function<int(wxWindow* owner, const wxString& text, const wxString& caption, long style)>;

int ShowMessageBox(wxWindow* owner, const wxString& text, const wxString& caption, long style);

// Replaces the boxes (tests); an empty function restores the real ones.
void SetMessageBoxHandler(MessageBoxFn handler);

// The folder browser: the chosen folder, or an empty text when the operator cancelled.
using FolderChooserFn = std::function<wxString(wxWindow* owner, const wxString& title)>;
wxString ChooseFolder(wxWindow* owner, const wxString& title);
void SetFolderChooser(FolderChooserFn chooser);
