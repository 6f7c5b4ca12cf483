// The application's own window messages, as wx event types: the main window's page creation and
// page request, and the end of a timed message box.
#pragma once

#include <wx/event.h>

#include "backup/BackupInfo.h"

constexpr int WM_CREATE_PAGES = WM_USER + 1;
constexpr int WM_REFRESH_DISK = WM_USER + 2;  // to the search page
constexpr int WM_SHOW_PAGE = WM_USER + 3;
constexpr int WM_CLOSE_MESSAGE_DLG = WM_USER + 7;

wxDECLARE_EVENT(EVT_CREATE_PAGES, wxCommandEvent);
wxDECLARE_EVENT(EVT_SHOW_PAGE, wxCommandEvent);       // GetInt(): the page index
wxDECLARE_EVENT(EVT_CLOSE_MESSAGE_DLG, wxCommandEvent);
wxDECLARE_EVENT(EVT_REFRESH_DISK, wxCommandEvent);
