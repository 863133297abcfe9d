// Belvar's header and legend above the grid: the caption centred over the
// grid in the legend's bold face, the X readout at the main cursor, and one
// item per visible curve with its value at the cursor in the curve's
// colour, in cells of 10 pixels, wrapped into at most five rows that the
// toggle button folds to the first. The height of what was drawn becomes the
// grid's top border.
//
// The object owns the legend's state (folded or not, where its toggle
// button was drawn, the top border it last left) and reads the graph only
// through the readings it is handed. Baselines are counted upwards from the
// window's bottom, as the text faces print; the layout is computed apart
// from the drawing, with a measure of the two faces, so that it can be
// checked without a context.
#pragma once

#include "belvar_text.h"
#include "graphsettings/Struct_belvar.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the header and legend draw: positions are baselines counted upwards
// from the window's bottom.
struct LegendItem {
    int curve = 0;
    std::u16string text;
    int32_t x = 0, y = 0;
    uint32_t colour = 0;
    bool printed = false;
};
struct LegendLayout {
    bool header = false, legend = false;
    std::u16string caption, xText;
    int32_t captionX = 0, captionY = 0, xX = 0, xY = 0;
    std::vector<LegendItem> items;
    int32_t rows = 1;
    bool stoppedEarly = false, toggle = false;
    float bx = 0, by = 0;
    int32_t n = 10; // the toggle button's side
    int32_t topY = 0;
};

// What the legend shows of the graph: the X value at the main cursor and
// each curve's sample there (NaN where there is none).
struct LegendReadings {
    double x = 0;
    std::function<double(int curve)> value;
};

class BelvarLegend {
public:
    using Measure = std::function<TextExtent(bool bold, const std::u16string&)>;
    // Prints a text at a baseline counted upwards from the window's bottom.
    using Print =
        std::function<void(bool bold, int32_t x, int32_t yUp, uint32_t colour, const std::u16string&)>;

    // The layout for this frame; an empty frm1 becomes "x = %.3g".
    LegendLayout Layout(Struct_belvar& s, const LegendReadings& readings, const Measure& measure) const;
    // The X readout; an empty frm1 becomes "x = %.3g".
    static std::u16string XText(Struct_belvar& s, double x);
    // A curve's item: its name (unless it is the one every curve starts
    // with) and its value through its format, or the no-data text.
    static std::u16string ItemText(const Struct_belvar& s, int curve, double value);

    // What drawing a layout changed in the block.
    struct Outcome {
        bool rowsChanged = false; // the row count changed: the view is drawn again
        bool topMoved = false;    // the grid's top border moved
    };
    // Draws the layout, keeps where its toggle button went and leaves its
    // height as the block's top border (the row count and the grid's
    // least height with it).
    Outcome Draw(const LegendLayout& l, Struct_belvar& s, const Print& print);

    bool Expanded() const { return m_Expanded; }
    void SetExpanded(bool expanded) { m_Expanded = expanded; }
    void ToggleExpanded() { m_Expanded = !m_Expanded; }
    // Whether a window point (y down) is on the toggle button the last
    // frame drew.
    bool OnToggle(int32_t x, int32_t y) const;
    // The toggle button as a frame left it: its corner (y down) and side.
    void ShowToggle(float x, float y, float side);

private:
    void DrawToggle(uint32_t background) const;

    bool m_Expanded = false;
    std::array<float, 3> m_Toggle{}; // x, y (window pixels, y down), side
    bool m_ToggleShown = false;
    int32_t m_PrevTopBorder = 0;
};
