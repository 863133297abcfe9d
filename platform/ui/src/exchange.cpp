/*
 * Reads a date picker and a time picker into one set of calendar fields; a failed read is reported
 * in a message box, then focus moves to a picker.
 */
#include "varnik/ui/exchange.h"

#include <wx/datectrl.h>
#include <wx/timectrl.h>

#include "varnik/ui/app.h"

namespace varnik::ui {

namespace {
bool reporting = false; // the user-interface thread's report on the screen
} // namespace

bool failExchange(wxWindow* control, std::u16string_view text) {
    if (reporting) return false;
    // Stays set through SetFocus, so a check set off by the box or the focus change fails without
    // a second box.
    reporting = true;
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    if (control) control->SetFocus();
    reporting = false;
    return false;
}

std::optional<PickedDateTime> exchangeDateTime(const wxDatePickerCtrl* date, const wxTimePickerCtrl* time,
                                               std::u16string_view failureText) {
    auto fail = [failureText](const wxWindow* at) -> std::optional<PickedDateTime> {
        // Empty text fails silently, with focus left alone.
        if (!failureText.empty()) failExchange(const_cast<wxWindow*>(at), failureText);
        return std::nullopt;
    };
    if (!date || !time) return fail(date ? static_cast<const wxWindow*>(date) : time);
    const wxDateTime d = date->GetValue();
    if (!d.IsValid()) return fail(date);
    PickedDateTime p;
    if (!time->GetTime(&p.hour, &p.minute, &p.second)) return fail(time);
    p.year = d.GetYear();
    // wxDateTime counts months from 0: January's 0 becomes 1.
    p.month = static_cast<int>(d.GetMonth()) + 1;
    p.day = d.GetDay();
    return p;
}

} // namespace varnik::ui
