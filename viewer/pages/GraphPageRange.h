// The data range that the graph page's horizontal scroll bar spans: the
// view writes it when it pushes a document into the graph control, the page
// reads it when it sets its scroll bar and when it scrolls. A negative end
// means no document has been shown yet.
#pragma once

#include <cstdint>

struct GraphPageRange {
    double m_xFirst = -1.0;
    double m_xEnd = -1.0;
    int32_t m_pointCount = 0;
    double m_xStep = 0.0;
};
