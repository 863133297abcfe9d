// The front panel's events as one table: a row per control (by its name in
// quillmar::ctl) with the window's handler of its event, the channel it
// serves, and the automation parameter that operates it and how the
// parameter's value reaches it. The window's control events and the
// automation server's parameters both go through these rows, so a control
// acts the same whoever operates it.
#pragma once

#include <span>

namespace quillmar {

class CKOscillographDlg;
struct PanelEvent;

// How a parameter's value operates its control: a button pressed (any
// non-zero whole part) or released, an entry selected by its index or by the
// entry of a volts or time-base scale nearest the value, an indicator set.
enum class ParamAction { Press, Select, SelectVolts, SelectTimeBase, Indicate };

// A handler receives its row and the event's value: a button's Down state,
// a regulator's selected index, an indicator's value.
using PanelHandler = void (CKOscillographDlg::*)(const PanelEvent& row, double value);

struct PanelEvent {
    int id;
    PanelHandler handler;
    int channel = -1;        // 0 math, 1, 2: the channel the control serves; -1 none
    int parameter = -1;      // the automation parameter; -1 none
    bool perChannel = false; // the parameter acts on the channel parameter 0 chose
    ParamAction action = ParamAction::Press;
};

std::span<const PanelEvent> PanelEvents();
const PanelEvent* FindPanelEvent(int id);

} // namespace quillmar
