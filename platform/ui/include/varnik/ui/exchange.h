// The dialogs' data exchange: what the framework does when a control holds a
// value the exchange cannot take. It reports the fault in a message box with
// the error icon and gives the control the focus, and the dialog stays open
// so that the user corrects the value.
#pragma once

#include <optional>
#include <string_view>

class wxDatePickerCtrl;
class wxTimePickerCtrl;
class wxWindow;

namespace varnik::ui {

// The framework's report of a failed exchange: `text` with the error icon,
// then the focus on `control` (when there is one). A report raised while
// another is on the screen (by a focus change the first one caused) is
// dropped. Always false, for the caller to return.
bool failExchange(wxWindow* control, std::u16string_view text);

// The fields a date picker and a time picker show together: the day of the
// first and the time of day of the second, month 1 to 12.
struct PickedDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// Both pickers' fields. A picker without a valid value gives nothing and,
// when `failureText` is not empty, the framework's report on that picker.
std::optional<PickedDateTime> exchangeDateTime(const wxDatePickerCtrl* date, const wxTimePickerCtrl* time,
                                               std::u16string_view failureText = {});

} // namespace varnik::ui
