// Positions given in dialog units, converted with the window's own font as a dialog template is.
#pragma once

#include <algorithm>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

inline wxRect DialogRect(wxWindow* window, int x, int y, int width, int height) {
    wxPoint origin = window->ConvertDialogToPixels(wxPoint(x, y));
    wxSize size = window->ConvertDialogToPixels(wxSize(width, height));
    return wxRect(origin, size);
}

inline void PlaceInDialogUnits(wxWindow* control, int x, int y, int width, int height) {
    control->SetSize(DialogRect(control->GetParent(), x, y, width, height));
}

// A page's controls in dialog units. The page is given the room right of the main window's
// divider, which a toolkit's fonts may make narrower than the template: the units then shrink so
// that the template's width still fits, and the controls are placed again at every resize.
class DialogLayout {
public:
    DialogLayout(wxWindow* page, int widthDU, int heightDU) : m_page(page), m_width(widthDU), m_height(heightDU) {
        page->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            Apply();
            event.Skip();
        });
    }
    void Add(wxWindow* control, int x, int y, int width, int height) {
        m_items.push_back({control, x, y, width, height});
        Place(m_items.back());
    }
    void Apply() {
        for (const Item& item : m_items) Place(item);
    }

private:
    struct Item {
        wxWindow* control;
        int x, y, width, height;
    };
    void Place(const Item& item) const {
        wxSize unit = m_page->ConvertDialogToPixels(wxSize(1000, 1000));
        double sx = unit.x / 1000.0, sy = unit.y / 1000.0;
        wxSize room = m_page->GetClientSize();
        if (room.x > 0) sx = std::min(sx, room.x / static_cast<double>(m_width));
        if (room.y > 0) sy = std::min(sy, room.y / static_cast<double>(m_height));
        auto px = [](int du, double scale) { return static_cast<int>(du * scale + 0.5); };
        int width = px(item.width, sx), height = px(item.height, sy);
        // This toolkit's check boxes, captions and fields need more room than the template's;
        // a label is never cut and a field never squeezed below its least height.
        wxWindow* c = item.control;
        bool label = dynamic_cast<wxCheckBox*>(c) != nullptr || dynamic_cast<wxRadioButton*>(c) != nullptr ||
                     (dynamic_cast<wxStaticText*>(c) != nullptr && !c->HasFlag(wxST_NO_AUTORESIZE));
        bool field = label || dynamic_cast<wxChoice*>(c) != nullptr || dynamic_cast<wxTextCtrl*>(c) != nullptr;
        wxSize best = c->GetBestSize();
        if (label) width = std::max(width, best.x);
        int y = px(item.y, sy);
        if (field && best.y > height) {
            y -= (best.y - height) / 2;  // grow around the template's middle
            height = best.y;
        }
        c->SetSize(px(item.x, sx), y, width, height);
    }
    wxWindow* m_page;
    int m_width, m_height;
    std::vector<Item> m_items;
};
