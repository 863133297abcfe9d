// The movable markers of the oscilloscope screen and the table through which
// the pointer finds what it is over. Positions are in field units (0 to 1);
// the X and Y measuring markers stop at the field's edges while the
// property bound to them takes the pointer's unclamped value. All hit tests
// compare strictly; a hidden marker is never hit.
//
// Window coordinates reach this code only through MarkerHost, which the
// control implements (pixel/world conversion, cursors, redraw, the
// parameters timer, pointer warp and the right-click event).
#pragma once

#include "channel_trace.h"
#include "colour.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvenna {

class CMarker {
public:
    virtual ~CMarker() = default;
    virtual void SetPos(double p) { m_Pos = p; }
    virtual void SetColor(const Rgba& rgba) { m_Color = rgba; }
    virtual void SetDragged(int32_t d) { m_Dragged = d; }
    virtual bool HitTest(double x, double y) const = 0;
    void SetVisible(int32_t v) { m_Visible = v; }
    void SetHover(int32_t h) { m_Hover = h; }
    double pos() const { return m_Pos; }
    // The position as drawn: within the field.
    double clampedPos() const { return m_Pos > 1 ? 1 : (m_Pos < 0 ? 0 : m_Pos); }

    double m_Pos = 0;
    Rgba m_Color{0, 0, 0, 0};
    float m_LineWidth = 2.0f;
    int32_t m_Visible = 0;
    int32_t m_Dragged = 0;
    int32_t m_Hover = 0;
};

class CMarkerReg : public CMarker {
public:
    CMarkerReg() { m_LineWidth = 1.0f; }
    void SetLabel(std::u16string text) { m_Label = std::move(text); }
    void SetLabelColor(const Rgba& rgba) { m_LabelColor = rgba; }
    std::u16string m_Label = u" ";
    Rgba m_LabelColor{0, 0, 0, 0};
};

// A channel's zero marker in the left margin; it moves the channel's trace.
class CMarkerChan : public CMarkerReg {
public:
    void SetPos(double p) override;
    void SetColor(const Rgba& rgba) override;
    void SetDragged(int32_t d) override;
    bool HitTest(double x, double y) const override;
    ChannelTrace m_Trace;
};

class CMarkerDelay : public CMarkerReg {
public:
    bool HitTest(double x, double y) const override;
};

class CMarkerSynch : public CMarkerReg {
public:
    bool HitTest(double x, double y) const override;
};

class CHMarker : public CMarker {
public:
    void SetPos(double p) override;
    bool HitTest(double x, double y) const override;
};

class CVMarker : public CMarker {
public:
    void SetPos(double p) override;
    bool HitTest(double x, double y) const override;
};

enum TextAlign : int32_t { ALIGN_RIGHT = 1, ALIGN_LEFT = 2, ALIGN_CENTER = 3 };

struct TextField {
    bool visible = false;
    std::u16string text;
    int32_t alignment = ALIGN_CENTER;
    double x = 0, y = 0;
    double width = 0, height = 0; // world units
    Rgba background{0, 0, 0, 0};
    Rgba colour{0, 0, 0, 0};
    bool HitTest(double px, double py) const;
};

enum DispKind : int32_t {
    DISP_NONE = 0,
    DISP_MARKER_Y = 1,
    DISP_MARKER_X = 2,
    DISP_SYNCH = 3,
    DISP_DELAY = 4,
    DISP_CHANNEL = 5,
    DISP_FIELD = 7,
};

inline constexpr int kCursorHorizontal = 203;
inline constexpr int kCursorVertical = 204;

struct tagDISPREC {
    int32_t index = -1;
    int32_t kind = DISP_NONE;
    CMarker* marker = nullptr;
    TextField* field = nullptr;
    double* bound = nullptr; // the property (or channel position) a marker writes
    int32_t fieldIndex = -1;
};

class MarkerHost {
public:
    virtual ~MarkerHost() = default;
    virtual double PixelToWorldX(int32_t px) const = 0;
    virtual double PixelToWorldY(int32_t py) const = 0;
    virtual int32_t WorldToPixelX(double x) const = 0;
    virtual int32_t WorldToPixelY(double y) const = 0;
    virtual void setCursor(int cursorId) = 0;
    virtual void invalidate() = 0;
    virtual void armParametersTimer() = 0;
    virtual void warpPointer(int32_t px, int32_t py) = 0;
    virtual void fireRClickField(int32_t index) = 0;
};

// What RebuildDisplayTable needs to know of the control.
struct MarkerSet {
    CVMarker* x1;
    double* x1Pos;
    CVMarker* x2;
    double* x2Pos;
    CHMarker* y1;
    double* y1Pos;
    CHMarker* y2;
    double* y2Pos;
    CMarkerDelay* delay;
    double* delayPos;
    CMarkerSynch* synch;
    double* synchPos;
    std::vector<CMarkerChan*> channels;
    std::vector<double*> channelPositions; // each channel record's position
    std::vector<TextField*> fields;
};

class DisplayTable {
public:
    void Rebuild(const MarkerSet& set);
    tagDISPREC HitTestAt(int32_t px, int32_t py, MarkerHost& host);
    void Select(int32_t index);
    // The channel records in drawing order, the lifted one last.
    std::vector<int32_t> drawingOrder() const;

    // Pointer handling (the control holds its lock around these).
    void OnLButtonDown(int32_t px, int32_t py, MarkerHost& host);
    void OnMouseMove(int32_t px, int32_t py, MarkerHost& host);
    void OnLButtonUp(MarkerHost& host);
    void OnMouseWheel(int32_t delta, int32_t px, int32_t py, MarkerHost& host);
    void OnRButtonDown(int32_t px, int32_t py, MarkerHost& host);

    std::vector<tagDISPREC> records;
    std::vector<int32_t> channelOrder;
    int32_t captured = -1;
    int32_t hovered = -1;

private:
    bool test(tagDISPREC& r, int32_t px, int32_t py, MarkerHost& host);
};

// The parameters timer: the first change of a burst starts it, later ones do
// not restart it, and its tick reports once.
class ParametersTimer {
public:
    bool arm() { return armed_ ? false : (armed_ = true); }    // true: start timer 1 (100 ms)
    bool tick() { return armed_ ? !(armed_ = false) : false; } // true: fire, stop timer 1
    bool armed() const { return armed_; }

private:
    bool armed_ = false;
};

} // namespace orvenna
