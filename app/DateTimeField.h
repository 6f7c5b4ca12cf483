// A date ("yyyy-MM-dd") or time ("HH:mm:ss") field. Up and Down (or the mouse wheel) change the
// part under the caret; typed text is taken when it reads right, else the last good value comes
// back when the field loses the focus.
#pragma once

#include <wx/datetime.h>
#include <wx/textctrl.h>

class DateTimeField : public wxTextCtrl {
public:
    enum class Kind { Date, Time };
    DateTimeField(wxWindow* parent, wxWindowID id, Kind kind);

    void SetDateTime(const wxDateTime& value);
    // The value shown, or an invalid wxDateTime while the text does not read right.
    wxDateTime GetDateTime() const;

protected:
    // Wide enough for any date or time it can show, in its font, with the field's own padding.
    wxSize DoGetBestSize() const override;

private:
    const char* Format() const { return m_kind == Kind::Date ? "%Y-%m-%d" : "%H:%M:%S"; }
    void Step(int direction);
    void OnKey(wxKeyEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);

    Kind m_kind;
    wxDateTime m_value;
    int m_padding = 0;
};
