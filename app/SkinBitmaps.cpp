/*
 * Builds the tab images pixel by pixel and draws the application icon on a memory DC, scaling its
 * 128-unit layout to the size asked for.
 */
#include "SkinBitmaps.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {
const wxColour kFrame(0x68, 0x68, 0x68);

wxBitmap FramedImage(int width, int height, const wxColour& fill, bool rightOpen) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For a 146 x 40 image, columns 0–1 and 144–145 and rows 0–1 and 38–39 are frame; with
            // rightOpen, columns 144–145 keep the fill.
            bool frame = x < 2 || y < 2 || y >= height - 2 || (!rightOpen && x >= width - 2);
            const wxColour& c = frame ? kFrame : fill;
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
        }
    }
    return wxBitmap(image, 24);
}
}  // namespace

wxBitmap LoadSkinBitmap(unsigned id) {
    switch (id) {
        case kBitmapNormal: return FramedImage(146, 40, wxColour(0xDC, 0xDC, 0xDC), false);
        case kBitmapHover: return FramedImage(146, 40, wxColour(0xBE, 0xBE, 0xBE), false);
        // The pressed and disabled images are 4 pixels larger each way than the normal and hover
        // ones.
        case kBitmapPressed: return FramedImage(150, 44, wxColour(0xF0, 0xF0, 0xF0), true);
        case kBitmapDisabled: return FramedImage(150, 44, wxColour(0xFF, 0xFF, 0xFF), true);
        default: return wxBitmap();
    }
}

wxIcon MakeApplicationIcon(int size) {
    wxBitmap bitmap(size, size, 32);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(0x2B, 0x4C, 0x7E)));
        dc.Clear();
        const double s = size / 128.0;
        // Maps a design coordinate to pixels, rounding to nearest: at size 32, s is 0.25, so
        // at(14) is 3.5 + 0.5, giving 4.
        auto at = [s](double v) { return static_cast<int>(v * s + 0.5); };
        // A disk platter.
        dc.SetPen(wxPen(wxColour(0x1A, 0x1A, 0x1A), std::max(1, at(2))));
        dc.SetBrush(wxBrush(wxColour(0xC8, 0xCC, 0xD2)));
        dc.DrawRoundedRectangle(at(14), at(14), at(100), at(100), at(12));
        dc.SetBrush(wxBrush(wxColour(0x8A, 0x92, 0x9C)));
        dc.DrawCircle(at(64), at(58), at(34));
        dc.SetBrush(wxBrush(wxColour(0xE8, 0xEA, 0xEE)));
        dc.DrawCircle(at(64), at(58), at(8));
        // The copy arrow out of it.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(0xE0, 0x3A, 0x2E)));
        wxPoint arrow[] = {{at(52), at(92)}, {at(76), at(92)}, {at(76), at(100)}, {at(92), at(100)},
                           {at(64), at(122)}, {at(36), at(100)}, {at(52), at(100)}};
        dc.DrawPolygon(7, arrow);
        // The bitmap is deselected from the DC before it is copied into the icon.
        dc.SelectObject(wxNullBitmap);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}
