// Window messages between windows of this process: a sent message runs the
// window's message map before the call returns, a posted one is queued for
// the loop. The message map is the window's event handler chain, so a
// handler pushed onto the window sees the message first, as a subclassed
// window did.
#include "varnik/ui/postoffice.h"

#include <wx/window.h>

namespace varnik::ui {

LRESULT sendWindowMessage(wxWindow* to, UINT msg, WPARAM w, LPARAM l) {
    if (!to) return 0;
    WindowMessageEvent e(EVT_WINDOW_MESSAGE, msg, w, l);
    e.SetEventObject(to);
    to->GetEventHandler()->ProcessEvent(e);
    return e.GetResult();
}

void postWindowMessage(wxWindow* to, UINT msg, WPARAM w, LPARAM l) {
    if (!to) return;
    // Queued on the window itself (a window that goes away takes its queue
    // with it, so the message never reaches freed memory) and handed to its
    // whole handler chain when the loop gets to it.
    to->CallAfter([to, msg, w, l] { sendWindowMessage(to, msg, w, l); });
}

} // namespace varnik::ui
