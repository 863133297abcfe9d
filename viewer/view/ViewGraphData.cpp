/*
 * Builds the display settings with their optional settings block and keeps the colour and width
 * tables long enough for the curves. Both constructors go through the allocator one; ResetCurves
 * empties the tables and lets EnsureCurves refill them.
 */
#include "ViewGraphData.h"

#include "report/Report.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

Struct_belvar* allocateBlock() {
    // The block's constructor lays out the axis, additional-window and
    // cursor records and applies the graph control's defaults.
    return new (std::nothrow) Struct_belvar();
}

} // namespace

int32_t DefaultCurveColor(std::size_t i) {
    static constexpr std::array<int32_t, 3> kPattern{0x002020A8, 0x00A82020, 0x00208020};
    // The pattern repeats every three curves: curve 4 takes entry 4 % 3 = 1, 0x00A82020.
    return kPattern[i % kPattern.size()];
}

ViewGraphData::ViewGraphData() : ViewGraphData(allocateBlock) {}

ViewGraphData::ViewGraphData(BlockAllocator allocate) : m_settingsBlock(allocate ? allocate() : nullptr) {
    CheckCreated(m_settingsBlock.get(), "Point 4001_EXIT", "Lorvane.exe", "LorvaneView",
                 "ViewGraphData::ViewGraphData");
}

ViewGraphData::~ViewGraphData() = default;

void ViewGraphData::EnsureCurves(std::size_t curves) {
    // Starting at the present size keeps colours already set; growing from 200 to 202 adds entries
    // 2 and 0 of the pattern.
    for (std::size_t i = m_curveColors.size(); i < curves; ++i)
        m_curveColors.push_back(DefaultCurveColor(i));
    if (m_curveWidths.size() < curves) m_curveWidths.resize(curves, kDefaultCurveWidth);
}

void ViewGraphData::ResetCurves(std::size_t curves) {
    m_curveColors.clear();
    m_curveWidths.clear();
    EnsureCurves(std::max(curves, kViewCurveTableSize));
}
