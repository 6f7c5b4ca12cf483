/*
 * Builds the whole About box in its constructor; every control is placed in dialog units, which
 * are worked out from the 9-point dialog font, so that font is set before any conversion.
 */
#include "AboutDlg.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "DialogUnits.h"
#include "SkinBitmaps.h"

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, 100, wxString::FromUTF8("关于 Tapewell"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetFont(DialogFont(9));
    SetClientSize(ConvertDialogToPixels(wxSize(170, 62)));
    wxIcon icon = MakeApplicationIcon(32);
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    auto* picture = new wxStaticBitmap(this, wxID_ANY, bitmap);
    picture->SetPosition(ConvertDialogToPixels(wxPoint(14, 14)));
    PlaceInDialogUnits(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Tapewell，1.0 版")), 42, 14, 114, 8);
    PlaceInDialogUnits(new wxStaticText(this, wxID_ANY, "Copyright (C) 2026 Tapewell"), 42, 26, 114, 8);
    auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("确定"));
    PlaceInDialogUnits(ok, 113, 41, 50, 14);
    // The OK button is the default, so Enter closes the box with wxID_OK.
    ok->SetDefault();
    CentreOnParent();
}
