// The text display's persistent properties without its window, in their
// stored order. Before the exchange the frame and style members are 0; the
// exchange's defaults turn them on. The control derives from
// IbrelProperties; its fuzz target reads stored bags through the same
// exchange without a display.
#pragma once

#include "varnik/com/propbag.h"

#include <cstdint>

struct IbrelProperties {
    uint32_t m_ClrFon = 0;
    uint32_t m_ClrDig = 0x8000;
    int32_t m_Rup = 0;
    int32_t m_Rdown = 0;
    int32_t m_Rleft = 0;
    int32_t m_Rright = 0;
    int32_t m_Bold = 0;
    int32_t m_Itallic = 0;

    void exchangeProperties(varnik::com::CPropExchange* px);
};
