#include "DateTimeField.h"

#include <algorithm>

DateTimeField::DateTimeField(wxWindow* parent, wxWindowID id, Kind kind)
    : wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_RIGHT | wxTE_PROCESS_ENTER),
      m_kind(kind), m_value(wxDateTime::Now()) {
    // What a field's frame and padding add to its text, measured on a plain left-aligned field:
    // the toolkit's measure of a right-aligned one counts the empty room left of its text too.
    {
        wxTextCtrl probe(parent, wxID_ANY);
        m_padding = probe.GetSizeFromTextSize(0).x;
    }
    SetDateTime(m_value);
    // The base control measured itself while it was made (on Windows the size is kept): measured
    // again, the field's own measure counts.
    InvalidateBestSize();
    Bind(wxEVT_KEY_DOWN, &DateTimeField::OnKey, this);
    Bind(wxEVT_MOUSEWHEEL, &DateTimeField::OnWheel, this);
    Bind(wxEVT_KILL_FOCUS, &DateTimeField::OnKillFocus, this);
}

void DateTimeField::SetDateTime(const wxDateTime& value) {
    if (!value.IsValid()) return;
    m_value = value;
    ChangeValue(value.Format(Format()));
}

wxSize DateTimeField::DoGetBestSize() const {
    const wxString pattern = m_kind == Kind::Date ? "0000-00-00" : "00:00:00";
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        wxString text = pattern;
        text.Replace("0", wxString(digit));
        widest = std::max(widest, GetTextExtent(text).x);
    }
    // A pixel more than the text, so that the caret at its end does not scroll it.
    return wxSize(widest + m_padding + 1, wxTextCtrl::DoGetBestSize().y);
}

wxDateTime DateTimeField::GetDateTime() const {
    wxDateTime parsed = m_kind == Kind::Date ? wxDateTime::Today() : m_value;
    wxString::const_iterator end;
    wxString text = GetValue();
    if (!parsed.ParseFormat(text, Format(), m_value, &end) || end != text.end()) return wxInvalidDateTime;
    return parsed;
}

// The part under the caret: year, month or day; hour, minute or second.
void DateTimeField::Step(int direction) {
    wxDateTime current = GetDateTime();
    if (!current.IsValid()) current = m_value;
    long caret = GetInsertionPoint();
    int part = caret <= (m_kind == Kind::Date ? 4 : 2) ? 0 : caret <= (m_kind == Kind::Date ? 7 : 5) ? 1 : 2;
    if (m_kind == Kind::Date) {
        if (part == 0) current.Add(wxDateSpan::Years(direction));
        if (part == 1) current.Add(wxDateSpan::Months(direction));
        if (part == 2) current.Add(wxDateSpan::Days(direction));
    } else {
        // Times wrap within the day.
        int seconds = current.GetHour() * 3600 + current.GetMinute() * 60 + current.GetSecond();
        seconds += direction * (part == 0 ? 3600 : part == 1 ? 60 : 1);
        seconds = (seconds % 86400 + 86400) % 86400;
        current.SetHour(static_cast<wxDateTime::wxDateTime_t>(seconds / 3600));
        current.SetMinute(static_cast<wxDateTime::wxDateTime_t>(seconds / 60 % 60));
        current.SetSecond(static_cast<wxDateTime::wxDateTime_t>(seconds % 60));
    }
    SetDateTime(current);
    SetInsertionPoint(caret);
}

void DateTimeField::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_UP) {
        Step(1);
    } else if (event.GetKeyCode() == WXK_DOWN) {
        Step(-1);
    } else {
        event.Skip();
    }
}

void DateTimeField::OnWheel(wxMouseEvent& event) { Step(event.GetWheelRotation() > 0 ? 1 : -1); }

void DateTimeField::OnKillFocus(wxFocusEvent& event) {
    wxDateTime typed = GetDateTime();
    SetDateTime(typed.IsValid() ? typed : m_value);
    event.Skip();
}
