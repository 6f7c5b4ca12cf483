// A push button painted from bitmaps: normal, hover, pressed and disabled images, a tab state that
// forces an image (the main window's active tab shows pressed), the text centred with an ellipsis
// and a tooltip when it does not fit. Pressing and dragging off shows the button released and
// clicks nothing; a double click counts as two presses. Tab reaches it; Space and Enter press it.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/cursor.h>

class CxSkinButton : public wxControl {
public:
    enum class Image { Normal, Down, Over, Disabled, Face };

    CxSkinButton(wxWindow* parent, wxWindowID id, const wxString& text = wxString(),
                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Bitmap ids (0: none); drawMode 0 plain copy, 1 stretch, 2 tile. A mask is not supported:
    // nothing in this system passes one.
    void SetSkin(unsigned normal, unsigned down, unsigned over, unsigned disabled, unsigned mask, short drawMode,
                 short border, unsigned cursor, short focusMargin);
    // 0 ordinary; 1 pressed image; 2 hover image; other values the disabled image.
    void SetTabState(int state);
    int GetTabState() const { return m_nTabState; }
    void SetText(const wxString& text);
    wxString GetText() const { return m_strText; }
    void SetToolTipText(const wxString& text);
    // Any id other than 0 gives the hand cursor over the button.
    bool SetButtonCursor(unsigned id);

    // What a paint would draw now, and whether the button shows pushed.
    Image ChosenImage() const;
    bool IsPushed() const { return m_pushed; }
    bool IsMouseOver() const { return m_bMouseOver; }
    void Render(wxDC& dc);

protected:
    wxSize DoGetBestSize() const override { return wxSize(100, 40); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void PaintImage(wxDC& dc, const wxBitmap& image, const wxRect& rect);
    void Click();

    wxCursor m_hCursor;
    wxString m_strText;
    int m_nTabState = 0;
    bool m_bMouseOver = false;
    bool m_bButtonDown = false;
    bool m_pushed = false;
    bool m_spaceDown = false;  // pressed by Space, clicks when it comes up
    wxBitmap m_bmpNormal, m_bmpDown, m_bmpDisabled, m_bmpOver;
    short m_nFocusMargin = 0;
    wxColour m_crText;
    bool m_bBorder = false;
    short m_nDrawMode = 1;
};
