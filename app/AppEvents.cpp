/*
 * Defines the four custom command event types the header declares.
 */
#include "AppEvents.h"

wxDEFINE_EVENT(EVT_CREATE_PAGES, wxCommandEvent);
wxDEFINE_EVENT(EVT_SHOW_PAGE, wxCommandEvent);
wxDEFINE_EVENT(EVT_CLOSE_MESSAGE_DLG, wxCommandEvent);
wxDEFINE_EVENT(EVT_REFRESH_DISK, wxCommandEvent);
