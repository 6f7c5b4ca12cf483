/*
 * Paints a push button from up to four bitmaps and turns mouse, focus and key input into a
 * wxEVT_BUTTON command event. The input handlers keep four flags: m_bButtonDown (a mouse press is
 * in progress), m_pushed (shown pressed), m_spaceDown (a Space press is in progress) and
 * m_bMouseOver. After changing them they call Refresh. OnPaint hands a buffered DC to Render,
 * which asks ChosenImage which bitmap fits and PaintImage how to lay it out. Click fires on a
 * release that ends a press still shown pushed, or at once on Enter.
 */
#include "SkinButton.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include "SkinBitmaps.h"

CxSkinButton::CxSkinButton(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& position,
                           const wxSize& size)
    : wxControl(parent, id, position, size, wxBORDER_NONE), m_strText(text),
      m_crText(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)) {
    // wxBG_STYLE_PAINT tells wx that OnPaint covers every pixel, which suits Render because it
    // fills the whole client rect, with the face colour when no bitmap fits.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CxSkinButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CxSkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CxSkinButton::OnLeftDown, this);  // a double click is a second press
    Bind(wxEVT_LEFT_UP, &CxSkinButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CxSkinButton::OnMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &CxSkinButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CxSkinButton::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CxSkinButton::OnCaptureLost, this);
    Bind(wxEVT_KILL_FOCUS, &CxSkinButton::OnKillFocus, this);
    // Gaining focus only needs a repaint to show the focus rectangle; Skip keeps the default focus
    // handling.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
    Bind(wxEVT_KEY_DOWN, &CxSkinButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &CxSkinButton::OnKeyUp, this);
}

// An id of 0 leaves that image empty, so ChosenImage falls back to the face colour; only the
// disabled image falls back to the normal id. drawMode is clamped to 0..2 (5 becomes 2, tile), and
// a negative focusMargin becomes 0, which turns the focus rectangle off.
void CxSkinButton::SetSkin(unsigned normal, unsigned down, unsigned over, unsigned disabled, unsigned, short drawMode,
                           short border, unsigned cursor, short focusMargin) {
    m_bmpNormal = normal != 0 ? LoadSkinBitmap(normal) : wxBitmap();
    m_bmpDown = down != 0 ? LoadSkinBitmap(down) : wxBitmap();
    m_bmpOver = over != 0 ? LoadSkinBitmap(over) : wxBitmap();
    m_bmpDisabled = LoadSkinBitmap(disabled != 0 ? disabled : normal);
    m_nDrawMode = static_cast<short>(std::clamp<int>(drawMode, 0, 2));
    m_bBorder = border != 0;
    m_nFocusMargin = static_cast<short>(std::max<int>(focusMargin, 0));
    if (cursor != 0) SetButtonCursor(cursor);
    Refresh();
}

void CxSkinButton::SetTabState(int state) {
    m_nTabState = state;
    // The tab state outranks every other state in ChosenImage, so it needs a repaint even when no
    // mouse state changed.
    Refresh(true);
}

void CxSkinButton::SetText(const wxString& text) { m_strText = text; }

// wxToolTip::SetDelay is static and sets the delay for the application's tooltips. An existing
// tooltip gets its text replaced rather than a new one being made.
void CxSkinButton::SetToolTipText(const wxString& text) {
    wxToolTip::SetDelay(600);
    if (GetToolTip() != nullptr) {
        GetToolTip()->SetTip(text);
    } else {
        SetToolTip(text);
    }
}

bool CxSkinButton::SetButtonCursor(unsigned id) {
    m_hCursor = id != 0 ? wxCursor(wxCURSOR_HAND) : wxCursor();
    SetCursor(m_hCursor);
    // True when no cursor was asked for (id 0) or when the hand cursor loaded.
    return id == 0 || m_hCursor.IsOk();
}

CxSkinButton::Image CxSkinButton::ChosenImage() const {
    // Checked in priority order: tab state, disabled, pushed, hover. Tab state 1 gives Down, 2
    // gives Over, and any other nonzero value (3, -1) gives Disabled, whether or not that bitmap
    // is loaded.
    if (m_nTabState != 0) return m_nTabState == 1 ? Image::Down : m_nTabState == 2 ? Image::Over : Image::Disabled;
    if (!IsEnabled()) return m_bmpDisabled.IsOk() ? Image::Disabled : Image::Face;
    if (m_pushed) return m_bmpDown.IsOk() ? Image::Down : Image::Face;
    // Without a normal image, the face colour stands in for both the normal and the hover look.
    if (!m_bmpNormal.IsOk()) return Image::Face;
    return m_bMouseOver && m_bmpOver.IsOk() ? Image::Over : Image::Normal;
}

// Stretching keeps the 10 columns on each side as they are and stretches only the middle, so the
// images' frames keep their width whatever the button's width.
void CxSkinButton::PaintImage(wxDC& dc, const wxBitmap& image, const wxRect& rect) {
    if (!image.IsOk()) return;
    // wxMemoryDC selects only a non-const bitmap. The bitmap is deselected at the end, before the
    // DC is destroyed.
    wxMemoryDC source(const_cast<wxBitmap&>(image));
    const int iw = image.GetWidth(), ih = image.GetHeight();
    if (m_nDrawMode == 2) {
        // Tiles from the top-left, and the last tile in each row and column is clipped: a 30-pixel
        // image on a 70-pixel button gives blits 30, 30 and 10 wide.
        for (int y = 0; y < rect.height; y += ih) {
            for (int x = 0; x < rect.width; x += iw) {
                dc.Blit(x, y, std::min(iw, rect.width - x), std::min(ih, rect.height - y), &source, 0, 0);
            }
        }
    } else if (m_nDrawMode == 0 || (rect.width == iw && rect.height == ih)) {
        // Copied at the origin without scaling and clipped to the smaller of image and button.
        dc.Blit(0, 0, std::min(rect.width, iw), std::min(rect.height, ih), &source, 0, 0);
    } else {
        // side is at most 10 and at most half the narrower of image and button. A 40-pixel image
        // on a 100-pixel button copies 10-column ends and stretches the middle 20 columns to 80. A
        // 12-pixel image gives side 6 and no middle strip.
        const int side = std::min(10, std::min(iw, rect.width) / 2);
        dc.StretchBlit(0, 0, side, rect.height, &source, 0, 0, side, ih);
        dc.StretchBlit(rect.width - side, 0, side, rect.height, &source, iw - side, 0, side, ih);
        if (rect.width > 2 * side && iw > 2 * side) {
            dc.StretchBlit(side, 0, rect.width - 2 * side, rect.height, &source, side, 0, iw - 2 * side, ih);
        }
    }
    source.SelectObject(wxNullBitmap);
}

void CxSkinButton::Render(wxDC& dc) {
    const wxRect item(GetClientSize());
    const Image chosen = ChosenImage();
    const wxBitmap* image = nullptr;
    switch (chosen) {
        case Image::Normal: image = &m_bmpNormal; break;
        case Image::Down: image = &m_bmpDown; break;
        case Image::Over: image = &m_bmpOver; break;
        case Image::Disabled: image = &m_bmpDisabled; break;
        case Image::Face: break;
    }
    // A chosen but unloaded bitmap, such as Down from tab state 1 with no down image, also gets
    // the button-face colour.
    if (image != nullptr && image->IsOk()) {
        PaintImage(dc, *image, item);
    } else {
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(item);
    }
    // The native frame is drawn over the image, only for an ordinary button with a border, and
    // shows pressed while m_pushed is set.
    if (m_nTabState == 0 && m_bBorder) {
        wxRendererNative::Get().DrawPushButton(this, dc, item, m_pushed ? static_cast<int>(wxCONTROL_PRESSED) : 0);
    }
    // The focus shows on a tab too: the keyboard reaches both tabs.
    if (IsEnabled() && HasFocus() && m_nFocusMargin >= 1) {
        // Deflate shrinks every side by the margin, so margin 3 on a 100 x 40 button gives a 94 x
        // 34 rectangle.
        wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(item).Deflate(m_nFocusMargin));
    }
    wxRect textRect = item;
    // Keeps 2 pixels clear on each side, and Ellipsize cuts the text to that width with a trailing
    // ellipsis.
    textRect.Deflate(2, 0);
    dc.SetFont(GetFont());
    dc.SetTextForeground(m_crText);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxString shown = wxControl::Ellipsize(m_strText, dc, wxELLIPSIZE_END, textRect.width);
    dc.DrawLabel(shown, textRect, wxALIGN_CENTER);
    // The full width is compared with the window less 4 pixels, the same 2-pixel margins.
    if (dc.GetTextExtent(m_strText).x > GetSize().x - 4) SetToolTipText(m_strText);
}

void CxSkinButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

// Hover is cleared so the pressed image wins. Capture keeps motion and release events arriving
// once the pointer leaves, and HasCapture keeps the second press of a double click from capturing
// again.
void CxSkinButton::OnLeftDown(wxMouseEvent&) {
    m_bMouseOver = false;
    m_bButtonDown = true;
    m_pushed = true;
    if (!HasCapture()) CaptureMouse();
    SetFocus();
    Refresh();
}

void CxSkinButton::OnLeftUp(wxMouseEvent& event) {
    // A click needs a press that started here and a release while still shown pushed, so dragging
    // out (OnMotion clears m_pushed) cancels it. The state is reset before Click runs the
    // handlers.
    bool click = m_bButtonDown && m_pushed;
    m_bButtonDown = false;
    m_pushed = false;
    if (HasCapture()) ReleaseMouse();
    // Released over the button, it shows hover again, since OnEnter ignores entries during a
    // press.
    if (wxRect(GetClientSize()).Contains(event.GetPosition())) m_bMouseOver = true;
    Refresh();
    if (click) Click();
}

void CxSkinButton::OnMotion(wxMouseEvent& event) {
    // During a press, motion only toggles m_pushed as the pointer crosses the edge, and the event
    // is not skipped.
    if (m_bButtonDown) {
        bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
        if (inside != m_pushed) {
            m_pushed = inside;
            Refresh();
        }
        return;
    }
    if (!m_bMouseOver) {
        m_bMouseOver = true;
        Refresh();
    }
    event.Skip();
}

void CxSkinButton::OnEnter(wxMouseEvent& event) {
    if (!m_bButtonDown && !m_bMouseOver) {
        m_bMouseOver = true;
        Refresh();
    }
    event.Skip();
}

void CxSkinButton::OnLeave(wxMouseEvent& event) {
    // During a press the hover flag is kept, because the capture still delivers the events.
    if (!m_bButtonDown) {
        m_bMouseOver = false;
        Refresh();
    }
    event.Skip();
}

// Losing the capture ends the press without a click.
void CxSkinButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    m_bButtonDown = false;
    m_pushed = false;
    Refresh();
}

// Focus leaving ends any mouse or Space press without a click, so the button never stays drawn
// pushed.
void CxSkinButton::OnKillFocus(wxFocusEvent& event) {
    if (HasCapture()) ReleaseMouse();
    m_bButtonDown = false;
    m_spaceDown = false;
    m_pushed = false;
    Refresh();
    event.Skip();
}

// As a push button: Space presses it (shown pushed) and clicks on release; Enter clicks at once.
void CxSkinButton::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_SPACE:
            // Auto-repeat while Space is held does not restart the press, and a Space during a
            // mouse press is swallowed.
            if (!m_bButtonDown && !m_pushed) {
                m_spaceDown = true;
                m_pushed = true;
                Refresh();
            }
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // Enter clicks without ever showing the pushed image.
            Click();
            return;
        default:
            event.Skip();
    }
}

void CxSkinButton::OnKeyUp(wxKeyEvent& event) {
    // Only the release of a Space press begun here clicks; any other key passes on.
    if (event.GetKeyCode() != WXK_SPACE || !m_spaceDown) {
        event.Skip();
        return;
    }
    m_spaceDown = false;
    m_pushed = false;
    Refresh();
    Click();
}

void CxSkinButton::Click() {
    // ProcessWindowEvent handles the event synchronously, on the button first and then, as a
    // command event, up through its parents.
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}
