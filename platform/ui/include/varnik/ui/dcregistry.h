// Device contexts by handle. A host that wants a control to draw into its
// printer or memory DC registers the DC here and passes the handle through
// the control's dispatch interface (as a pointer-sized argument), as an HDC
// travelled on Windows. A control looks the handle up and draws into the DC
// it finds; an unknown or unregistered handle finds nothing. Handles are
// never reused within a process, so a stale handle never reaches a DC
// registered later. The printing flag tells code that draws into the DC
// that it is printing (GDI's IsPrinting); the DC itself does not change.
// All functions may be called from any thread; the DC is used on the thread
// that owns it.
#pragma once

#include <cstdint>

class wxDC;
class wxImage;

namespace varnik::ui {

using DcHandle = std::uintptr_t;

// A new handle for dc (never 0). The caller keeps the DC alive until it
// unregisters the handle.
DcHandle registerDc(wxDC& dc);
// Forgets the handle; an unknown handle is ignored.
void unregisterDc(DcHandle handle);
// The DC of the handle, or null.
wxDC* findDc(DcHandle handle);
// Sets the printing flag of a registered DC; false for an unknown handle.
bool setDcPrinting(DcHandle handle, bool printing);
bool isDcPrinting(DcHandle handle);
// A control's picture stretched onto the place (x, y, width, height, in the
// context's logical units) of a registered DC, with the DC's printing flag
// set while it draws: through a memory context, or, where the device cannot
// stretch from one (an SVG file), scaled here first. False for an unknown
// handle, an empty place or a picture that could not be drawn.
bool drawImageStretched(DcHandle handle, const wxImage& image, int x, int y, int width, int height);

} // namespace varnik::ui
