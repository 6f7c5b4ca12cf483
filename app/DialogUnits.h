// Positions given in dialog units, converted with the window's own font as a dialog template is.
#pragma once

#include <algorithm>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

// The zoom of every window's dialog font: 1, or less where the main window found the screen too
// small for its template (a 1024 x 768 screen); it is chosen before any page is made.
inline double& DialogZoom() {
    static double zoom = 1.0;
    return zoom;
}

// The templates' font at `points` (times the zoom): "MS Shell Dlg" on Windows, as a dialog
// template names it (the system maps it to its dialog font), the toolkit's sans-serif elsewhere.
inline wxFont DialogFont(int points) {
#if defined(__WXMSW__)
    wxFont font(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "MS Shell Dlg");
#else
    wxFont font(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
#endif
    if (DialogZoom() < 1.0) font.SetFractionalPointSize(points * DialogZoom());
    return font;
}

// The factor (1 at most) by which the window's dialog units must shrink so that the window with
// its frame fits the work area of its screen (a 1024 x 768 screen, large fonts): the window's
// client size must be set first.
inline double ScreenFitScale(const wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    const wxRect work = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxSize client = window->GetClientSize(), frame = window->GetSize() - client;
    if (client.x <= 0 || client.y <= 0) return 1.0;
    return std::min({1.0, static_cast<double>(work.width - frame.x) / client.x,
                     static_cast<double>(work.height - frame.y) / client.y});
}

// A report list's column wide enough for `widestText` (in the list's font): the list draws a
// cell's text from 4 pixels in and cuts it 8 pixels before the column's end.
inline int ColumnWidthFor(const wxWindow* list, const wxString& widestText, int templateWidth) {
    return std::max(templateWidth, list->GetTextExtent(widestText).x + 12);
}

// A column of dates and times shown "%04d/%02d/%02d  %02d:%02d:%02d", with its seconds.
inline int TimeColumnWidth(const wxWindow* list, int templateWidth) {
    int width = templateWidth;
    for (char digit = '0'; digit <= '9'; ++digit) {
        wxString d(digit);
        wxString widest = d + d + d + d + "/" + d + d + "/" + d + d + "  " + d + d + ":" + d + d + ":" + d + d;
        width = std::max(width, ColumnWidthFor(list, widest, templateWidth));
    }
    return width;
}

// `scale` below 1: the units shrunk to fit the screen (ScreenFitScale).
inline wxRect DialogRect(wxWindow* window, int x, int y, int width, int height, double scale = 1.0) {
    wxPoint origin = window->ConvertDialogToPixels(wxPoint(x, y));
    wxSize size = window->ConvertDialogToPixels(wxSize(width, height));
    if (scale >= 1.0) return wxRect(origin, size);
    auto px = [scale](int pixels) { return static_cast<int>(pixels * scale + 0.5); };
    return wxRect(px(origin.x), px(origin.y), std::max(1, px(size.x)), std::max(1, px(size.y)));
}

inline void PlaceInDialogUnits(wxWindow* control, int x, int y, int width, int height, double scale = 1.0) {
    control->SetSize(DialogRect(control->GetParent(), x, y, width, height, scale));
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
        m_items.push_back({control, x, y, width, height, false, nullptr});
        Place(m_items.back());
    }
    // A control that must show its whole content (its best size): at least the template's width,
    // wider when its content needs it.
    void AddFitted(wxWindow* control, int x, int y, int width, int height) {
        m_items.push_back({control, x, y, width, height, true, nullptr});
        Place(m_items.back());
    }
    // A fitted control right of `left` on the same row: when `left` has grown over the template's
    // gap, this one moves right by as much and gives up width it does not need, keeping its right
    // edge where the template has it.
    void AddFittedAfter(wxWindow* left, wxWindow* control, int x, int y, int width, int height) {
        m_items.push_back({control, x, y, width, height, true, left});
        Place(m_items.back());
    }
    void Apply() {
        for (const Item& item : m_items) Place(item);
    }

private:
    struct Item {
        wxWindow* control;
        int x, y, width, height;
        bool fitted;
        wxWindow* after;
    };
    const Item* Find(const wxWindow* control) const {
        for (const Item& item : m_items) {
            if (item.control == control) return &item;
        }
        return nullptr;
    }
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
        if (label || item.fitted) width = std::max(width, best.x);
        int x = px(item.x, sx);
        if (const Item* left = item.after != nullptr ? Find(item.after) : nullptr) {
            const int gap = px(item.x - (left->x + left->width), sx);
            const int pushed = item.after->GetRect().GetRight() + 1 + gap - x;
            if (pushed > 0) {
                x += pushed;
                width = std::max(best.x, width - pushed);
            }
        }
        int y = px(item.y, sy);
        if ((field || item.fitted) && best.y > height) {
            y -= (best.y - height) / 2;  // grow around the template's middle
            height = best.y;
        }
        c->SetSize(x, y, width, height);
    }
    wxWindow* m_page;
    int m_width, m_height;
    std::vector<Item> m_items;
};
