#include "SpectrogramControlSource.h"

bool CCindralControlSource::GetCindralLine(int32_t row, float* values) const {
    if (!values || !c_.IsCreated()) return false;
    const int32_t result = c_.GetCindralLine(row, values);
    return c_.LastCallResult() == varnik::com::S_OK && result == 0;
}

// The control keeps one time stamp per row of its image.
std::span<const double> CCindralControlSource::GetPointerOfLineData() const {
    const int32_t rows = c_.GetNumber();
    const double* stamps = c_.GetPointerOfLineData();
    if (!stamps || rows <= 0) return {};
    return {stamps, static_cast<std::size_t>(rows)};
}
