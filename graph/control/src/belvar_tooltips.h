// Belvar's tooltips: a small triangle at the grid's top over a point, which
// a click opens into a pill with the tooltip's text. Hosts add texts by
// point (a second text at the same point joins the first after "; ") and
// remove them all. The object owns the tooltips and their zones; each frame
// puts a zone on what it drew of its tooltip (the triangle, and the pill
// while it shows) from the view it is handed, and the hit test and the
// clicks ask the object about a client point.
#pragma once

#include "graphengine/PointPixels.h"
#include "graphsettings/Struct_belvar.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A tooltip: its zone in client pixels (where the frame put its marker),
// whether it is open, whether the last frame drew it, its text and the point
// it belongs to.
struct ToolTipZone {
    int32_t left = 0, top = 0, right = 20, bottom = 20;
    bool shown = false;
    bool drawn = false;
    std::u16string text;
    int32_t point = -1;
};

class BelvarToolTips {
public:
    // The width of a text in the window's bitmap glyphs.
    using Advance = std::function<double(const std::u16string&)>;

    // False for a negative point.
    bool Add(const std::u16string& text, int32_t point);
    void Clear() { m_Zones.clear(); }
    bool Empty() const { return m_Zones.empty(); }
    // Opens or closes the first tooltip whose zone holds a client point.
    void ToggleAt(int32_t x, int32_t y);
    // Whether a client point is on a zone the last frame drew.
    bool OnZone(int32_t x, int32_t y) const;

    // Each tooltip's zone on what a frame draws of it, strictly inside the
    // visible points; labels off closes the open ones.
    void Place(const Struct_belvar& s, const graphengine::PointPixels& pointPx, const Advance& advance,
               bool labels);
    // Places and draws every tooltip, the texts with the window's bitmap
    // glyph lists, in the frame's OpenGL context.
    void Draw(const Struct_belvar& s, const graphengine::PointPixels& pointPx, const Advance& advance,
              uint32_t glyphListBase, bool labels);

    std::vector<ToolTipZone>& Zones() { return m_Zones; }
    const std::vector<ToolTipZone>& Zones() const { return m_Zones; }

private:
    std::vector<ToolTipZone> m_Zones;
};
