// The small Windows value types the system code is written in (points,
// sizes, rectangles, colours, key and button codes), with their Windows
// meanings, so that drawing and input code reads as it was designed.
#pragma once

#include <cstdint>

using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONG = int32_t;
using BOOL = int32_t;
using COLORREF = uint32_t;
using OLE_COLOR = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Red is in the lowest byte and blue in the third: RGB(255, 128, 0) is 0x0080FF. Each component is
// masked to 8 bits, so 256 wraps to 0 instead of spilling into its neighbour.
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) {
    return c & 0xFF;
}
constexpr int GetGValue(COLORREF c) {
    return (c >> 8) & 0xFF;
}
// The mask drops whatever the top byte holds, so a colour value with flags there still yields its
// blue.
constexpr int GetBValue(COLORREF c) {
    return (c >> 16) & 0xFF;
}

struct CPoint {
    int32_t x = 0, y = 0;
    CPoint() = default;
    CPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int32_t cx = 0, cy = 0;
    CSize() = default;
    CSize(int32_t w, int32_t h) : cx(w), cy(h) {}
    bool operator==(const CSize&) const = default;
};

// Right and bottom lie just outside the rectangle. CRect(10, 10, 30, 20) is 20 wide and contains x
// 29 but not x 30. The corners are stored as given, without being put in order.
struct CRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    CRect() = default;
    CRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    // Negative when right is less than left; IsRectEmpty reports such a rectangle as empty, and
    // PtInRect then accepts no point.
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    CPoint TopLeft() const { return {left, top}; }
    bool operator==(const CRect&) const = default;
};

// Mouse message flags.
inline constexpr UINT MK_LBUTTON = 0x1;
// Each flag is a separate bit, so held buttons and keys combine with OR.
inline constexpr UINT MK_RBUTTON = 0x2;
inline constexpr UINT MK_SHIFT = 0x4;
inline constexpr UINT MK_CONTROL = 0x8;
inline constexpr UINT MK_MBUTTON = 0x10;
inline constexpr UINT MK_XBUTTON1 = 0x20; // the bit a stock shift state reports as 4

// Stock event button and shift states.
inline constexpr int16_t LEFT_BUTTON = 1;
// These stock values are numbered apart from the MK_ flags and cannot be swapped with them: the
// middle button is 4 here but 0x10 there, and shift is 1 here but 0x4 there.
inline constexpr int16_t RIGHT_BUTTON = 2;
inline constexpr int16_t MIDDLE_BUTTON = 4;
inline constexpr int16_t SHIFT_MASK = 1;
inline constexpr int16_t CTRL_MASK = 2;
inline constexpr int16_t ALT_MASK = 4;

// One wheel notch; a rotation of 240 is two notches.
inline constexpr int WHEEL_DELTA = 120;

// Virtual-key codes.
inline constexpr UINT VK_BACK = 8;
inline constexpr UINT VK_TAB = 9;
inline constexpr UINT VK_RETURN = 13;
inline constexpr UINT VK_SHIFT = 16;
inline constexpr UINT VK_CONTROL = 17;
inline constexpr UINT VK_MENU = 18;
inline constexpr UINT VK_ESCAPE = 27;
inline constexpr UINT VK_SPACE = 32;
inline constexpr UINT VK_PRIOR = 33;
inline constexpr UINT VK_NEXT = 34;
inline constexpr UINT VK_END = 35;
inline constexpr UINT VK_HOME = 36;
inline constexpr UINT VK_LEFT = 37;
inline constexpr UINT VK_UP = 38;
inline constexpr UINT VK_RIGHT = 39;
inline constexpr UINT VK_DOWN = 40;
inline constexpr UINT VK_INSERT = 45;
inline constexpr UINT VK_DELETE = 46;
// The numeric pad digits run on from here, so digit n is VK_NUMPAD0 + n and 5 is 101.
inline constexpr UINT VK_NUMPAD0 = 96;
inline constexpr UINT VK_MULTIPLY = 106;
inline constexpr UINT VK_ADD = 107;
inline constexpr UINT VK_SUBTRACT = 109;
inline constexpr UINT VK_DECIMAL = 110;
inline constexpr UINT VK_DIVIDE = 111;
// Function keys follow in sequence: F5 is VK_F1 + 4, or 116.
inline constexpr UINT VK_F1 = 112;

// Dialog results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
