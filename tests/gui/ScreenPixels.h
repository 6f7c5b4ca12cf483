// What the X server shows, read over a connection of its own: usable from any thread, also while
// the UI thread is blocked and draws nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

namespace gui {

// The pixels of a rectangle of the screen, row by row, as 0xRRGGBB.
struct ScreenArea {
    wxRect rect;
    std::vector<uint32_t> pixels;

    bool Empty() const { return pixels.empty(); }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * rect.width + x]; }
    // Pixels that differ from `other` (same size), counted.
    int Differences(const ScreenArea& other) const;
    // Pixels darker than `level` in every channel (text on a light face), counted.
    int DarkPixels(int level = 0x60) const;
};

class ScreenPixels {
public:
    ScreenPixels();  // the DISPLAY of the process
    ~ScreenPixels();
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    bool Ok() const { return m_display != nullptr; }
    // Empty when the rectangle is not on the screen.
    ScreenArea Read(const wxRect& rect);
    // The whole screen as a PNG (to look at a window with one's own eyes).
    bool SavePng(const std::string& path);

private:
    void* m_display = nullptr;
};

}  // namespace gui
