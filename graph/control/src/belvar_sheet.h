// Belvar's property sheet: opened at the mouse (a right click) or where its
// creation puts it (the ShowPropSheet method), filled from a copy of the
// live block and the view; its pages post their apply and cancel to the
// control's window, and an apply stages the sheet's values, clamped, in the
// pending block that the next frame applies. The object owns the sheet,
// whether it is shown, the page the next one opens on, the curve its curve
// page last reported and the autoscale an apply asked for; it reaches the
// graph only through the SheetHost it is given.
#pragma once

#include "graphsettings/Struct_belvar.h"
#include "report/SmartArray.h"
#include "varnik/ui/afx.h"

#include <cstdint>
#include <memory>
#include <mutex>

class wxWindow;
namespace propsheet {
class CPropSheet;
}

// What the sheet reads of the graph and the few things it changes there.
class SheetHost {
public:
    virtual ~SheetHost() = default;
    // The control's window (null without one), which the sheet is made
    // over and whose messages carry the sheet's apply and end.
    virtual wxWindow* Window() const = 0;
    // The lock that serialises every change against the drawing frame.
    virtual std::recursive_mutex& Lock() = 0;
    virtual const Struct_belvar& Block() const = 0;
    // The X values of the points (empty without explicit X).
    virtual const SmartArray<double>& XCoords() const = 0;
    virtual bool LogYAllowed() const = 0;
    // The main cursor's point.
    virtual int32_t CursorPoint() const = 0;
    // The block the next frame applies, first made a copy of the live one;
    // the sheet fills it in and then calls StageApply.
    virtual Struct_belvar& PendingFromLive() = 0;
    // The scale types the sheet chose (X 0..2, Y 0..1).
    virtual void SetScaleTypes(int32_t x, int32_t y) = 0;
    // The colour the picture is cleared with.
    virtual void SetBackground(COLORREF colour) = 0;
    // The pending block is applied by the next frame, which fires
    // ChangeSetting.
    virtual void StageApply() = 0;
    // The curve picked on the curve page becomes the chosen one (it replaces
    // the current entry of the chosen curves, or is the only one).
    virtual void ChooseCurve(int32_t curve) = 0;
    // Asks for a frame.
    virtual void Redraw() = 0;
};

class BelvarSheet {
public:
    explicit BelvarSheet(SheetHost& host) : m_Host(host) {}

    // Opens a sheet at a screen point ((0, 0): where its creation puts it),
    // dropping the one before; nothing without a window.
    void ShowAt(int32_t x, int32_t y);
    // The next sheet opens on the additional-windows page at that window.
    void OpenNextOnWindow(int window);
    // Where a sheet opened at screen point `at` goes on a screen of the
    // primary monitor's size whose taskbar is `taskbar` pixels high.
    static CPoint Place(CPoint at, CSize sheet, CSize screen, int32_t taskbar);
    // The sheet's apply message: its values, clamped, staged for the next
    // frame; the sheet closes.
    int32_t OnApply();
    // The sheet's end message: hidden (wParam 1) or closed (0).
    int32_t OnHide(uintptr_t wParam);
    // A curve chosen on the curve page since the last frame becomes the
    // chosen curve (the curves pass asks, under the lock).
    void TakeChosenCurve();

    // The open sheet (null before the first).
    propsheet::CPropSheet* Sheet() const { return m_Sheet.get(); }
    bool Shown() const { return m_Shown; }
    // The sheet turned a window reaching zero or below logarithmic: the next
    // curves pass scales Y to the data.
    bool AutoScaleYRequested() const { return m_AutoScaleYRequested; }
    // The request, taken: true once after an apply asked for it.
    bool TakeAutoScaleYRequest() {
        const bool asked = m_AutoScaleYRequested;
        m_AutoScaleYRequested = false;
        return asked;
    }

private:
    SheetHost& m_Host;
    std::shared_ptr<propsheet::CPropSheet> m_Sheet;
    bool m_Shown = false, m_OnWindowsPage = false;
    int m_WindowIndex = -1;
    bool m_AutoScaleYRequested = false;
    // The curve the curve page last reported, as the curves pass took it
    // (-1: none since the sheet opened).
    int32_t m_ChosenSeen = -1;
};
