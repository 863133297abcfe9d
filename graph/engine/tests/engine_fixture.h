// A small engine on a grid of 1000 x 500 pixels at (16, 16), with uniform X.
#pragma once

#include "graphengine/GraphEngine.h"

#include <memory>

namespace enginetest {

// Sets the fields directly. The size has to be in place before the arrays are created, and the
// indices before StoreView copies them into the block.
inline std::unique_ptr<graphengine::GraphEngine> makeEngine(int32_t size, int32_t number = 1, double x0 = 0,
                                                            double x1 = 100) {
    auto e = std::make_unique<graphengine::GraphEngine>();
    e->m_Size = size;
    e->m_Number = number;
    e->m_Xfirst = x0;
    e->m_Xend = x1;
    Struct_belvar& s = e->m_Settings;
    s.size = size;
    s.number = number;
    s.left_x = 16;
    s.top_y = 16;
    s.width_x = 1000;
    s.height_y = 500;
    for (int c = 0; c < kBelvarMaxGraphs; ++c)
        s.type_line[c] = 1;
    e->AxisX_CreateArrays();
    e->UpdateStepX();
    e->m_LeftIndex = 0;
    e->m_RightIndex = size - 1;
    e->StoreView(s);
    return e;
}

// Gives a curve one constant value. Samples lie curve after curve, so with 100 points curve 2
// fills 200..299.
inline void setCurve(graphengine::GraphEngine& e, int curve, float value) {
    for (int32_t i = 0; i < e.m_Settings.size; ++i)
        e.m_Samples[curve * e.m_Settings.size + i] = value;
}

} // namespace enginetest
