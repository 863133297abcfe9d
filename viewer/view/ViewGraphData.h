// The result view's display settings for the graph page: what the view takes
// from the document before it pushes the document into the graph control
// (axis types, line type, background, the Spectr flag, the scale window, the
// curve colours and widths, the Y-axis title, the X coordinate mode) and the
// view's own copy of the graph settings block.
//
// The colour and width tables start with 200 entries and grow with the
// document's curves, every entry past the document's own in the default
// pattern, so each curve the graph control can take (240) has a colour and
// a width. The block is allocated with the object; when it cannot be had the
// pointer stays null, a debug report says so, and the view works without it.
#pragma once

#include "graphsettings/Struct_belvar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Entries the colour and width tables have at least.
inline constexpr std::size_t kViewCurveTableSize = 200;

// The default colour of curve i: RGB(168, 32, 32), RGB(32, 32, 168) and
// RGB(32, 128, 32) in turn (0x00BBGGRR).
int32_t DefaultCurveColor(std::size_t i);
inline constexpr int32_t kDefaultCurveWidth = 1;

struct ViewGraphData {
    std::string m_yAxisTitle;           // UTF-8; empty, or the decibel title
    int32_t m_xCoordMode = 0;           // 0 uniform X, 1 explicit X coordinates, 2 dates
    std::vector<int32_t> m_curveColors; // 0x00BBGGRR, one per curve
    std::vector<int32_t> m_curveWidths;
    int32_t m_typeXAxis = 0;
    int32_t m_typeYAxis = 0;
    int32_t m_typeLine = 0;
    int32_t m_clrFon = 0xFFFFFF; // 0x00BBGGRR; -1 when the document gave none
    int32_t m_spectr = 0;
    float m_mathLX = 0; // X scale start; a width of 0 means "not set"
    float m_mathDX = 0;
    float m_mathLY = 0;
    float m_mathDY = 0;
    uint8_t m_hasSettingsBlock = 0;
    std::unique_ptr<Struct_belvar> m_settingsBlock; // null when it could not be allocated

    // Makes the block: nullptr from `allocate` is the allocation failure.
    using BlockAllocator = Struct_belvar* (*)();
    ViewGraphData();
    explicit ViewGraphData(BlockAllocator allocate);
    ~ViewGraphData();
    ViewGraphData(const ViewGraphData&) = delete;
    ViewGraphData& operator=(const ViewGraphData&) = delete;

    // Grows both tables to `curves` entries in the default pattern.
    void EnsureCurves(std::size_t curves);
    // Fills both tables with `curves` (at least 200) default entries.
    void ResetCurves(std::size_t curves);
};
