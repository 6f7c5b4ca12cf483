/*
 * Reads screen pixels over an X connection of its own, opened by the constructor and closed by the
 * destructor. Read grabs a rectangle from the root window with XGetImage and copies it row by row
 * into a ScreenArea, keeping the low 24 bits of each pixel. SavePng reuses Read on the whole root
 * window and writes the result through wxImage. Differences and DarkPixels only count pixels, so
 * tests can compare two reads or look for drawn text.
 */
#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/image.h>

namespace gui {

int ScreenArea::Differences(const ScreenArea& other) const {
    // Areas with different pixel counts count as fully different: 100 pixels against an empty area
    // gives 100. The rects themselves are never compared.
    if (other.pixels.size() != pixels.size()) return static_cast<int>(std::max(pixels.size(), other.pixels.size()));
    int count = 0;
    for (size_t i = 0; i < pixels.size(); ++i) count += pixels[i] != other.pixels[i];
    return count;
}

int ScreenArea::DarkPixels(int level) const {
    int count = 0;
    for (uint32_t p : pixels) {
        int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), b = static_cast<int>(p & 0xFF);
        // A pixel counts only when all three channels are strictly below the level: with 0x60,
        // 0x505050 counts but 0x605050 does not.
        count += r < level && g < level && b < level;
    }
    return count;
}

ScreenPixels::ScreenPixels() : m_display(XOpenDisplay(nullptr)) {}

ScreenPixels::~ScreenPixels() {
    if (m_display != nullptr) XCloseDisplay(static_cast<Display*>(m_display));
}

ScreenArea ScreenPixels::Read(const wxRect& rect) {
    ScreenArea area;
    auto* display = static_cast<Display*>(m_display);
    // A failure returns an empty area whose rect is still the default one.
    if (display == nullptr || rect.width <= 0 || rect.height <= 0) return area;
    Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    // GetRight is x + width - 1, so the whole rectangle must fit: on a 1920-wide screen, x 0 with
    // width 1920 passes (right is 1919), but x 1 with width 1920 fails.
    if (rect.x < 0 || rect.y < 0 || rect.GetRight() >= screen.width || rect.GetBottom() >= screen.height) return area;
    XImage* image = XGetImage(display, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                              static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image == nullptr) return area;
    area.rect = rect;
    area.pixels.reserve(static_cast<size_t>(rect.width) * rect.height);
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) area.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
    XDestroyImage(image);
    return area;
}

bool ScreenPixels::SavePng(const std::string& path) {
    auto* display = static_cast<Display*>(m_display);
    if (display == nullptr) return false;
    XWindowAttributes screen{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
    // A rectangle the size of the root window always passes the bounds check in Read.
    ScreenArea area = Read(wxRect(0, 0, screen.width, screen.height));
    if (area.Empty()) return false;
    wxImage image(area.rect.width, area.rect.height);
    for (int y = 0; y < area.rect.height; ++y) {
        for (int x = 0; x < area.rect.width; ++x) {
            uint32_t p = area.At(x, y);
            image.SetRGB(x, y, p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
        }
    }
    // Adds the PNG handler only if none is registered yet, so repeated calls never add a
    // duplicate.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

}  // namespace gui
