#include "FileSearch.h"

CFileSearch::CFileSearch() = default;

CFileSearch::~CFileSearch() = default;

bool CFileSearch::Create(wxWindow* parent) {
    if (!wxPanel::Create(parent, 129, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)) return false;
    Hide();
    SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    SetSize(ConvertDialogToPixels(wxSize(608, 384)));
    return true;
}
