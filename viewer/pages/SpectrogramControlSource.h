// The spectrogram control seen as the slice exports read it: each member is
// one call on the page's control, made when the export asks for it, so the
// exports see the image, window and cursor the user sees. Row reads go
// through the control's GetCindralLine; a control that is not there (or a
// call that fails) gives zeros and no rows, and the averages then read
// point by point.
#pragma once

#include "HostedControls.h"

#include "slices/SliceExport.h"

class CCindralControlSource : public SpectrogramSource {
public:
    explicit CCindralControlSource(CCindralctrl1& control) : c_(control) {}

    int32_t Size() const override { return c_.GetSize(); }
    int32_t Number() const override { return c_.GetNumber(); }
    double Xfirst() const override { return c_.GetXfirst(); }
    double Xend() const override { return c_.GetXend(); }
    double DeltaT() const override { return c_.GetDeltaT(); }
    double Mathlx() const override { return c_.GetMathlx(); }
    double Mathdx() const override { return c_.GetMathdx(); }
    double Mathly() const override { return c_.GetMathly(); }
    double Mathdy() const override { return c_.GetMathdy(); }
    int32_t Px() const override { return c_.GetPx(); }
    int32_t Py() const override { return c_.GetPy(); }
    float GetPointAt(int32_t point, int32_t row) const override { return c_.GetPointAt(point, row); }
    bool GetCindralLine(int32_t row, float* values) const override;
    std::u16string GetFormatXY() const override { return c_.GetFormatXY(); }
    bool OrdinateData() const override { return c_.GetOrdinateData() != 0; }
    std::span<const double> GetPointerOfLineData() const override;

private:
    CCindralctrl1& c_;
};
