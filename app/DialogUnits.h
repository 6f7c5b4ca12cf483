// Positions given in dialog units, converted with the window's own font as a dialog template is.
#pragma once

#include <wx/window.h>

inline wxRect DialogRect(wxWindow* window, int x, int y, int width, int height) {
    wxPoint origin = window->ConvertDialogToPixels(wxPoint(x, y));
    wxSize size = window->ConvertDialogToPixels(wxSize(width, height));
    return wxRect(origin, size);
}

inline void PlaceInDialogUnits(wxWindow* control, int x, int y, int width, int height) {
    control->SetSize(DialogRect(control->GetParent(), x, y, width, height));
}
