// The spectrogram's data model seen through SpectrogramSource, as the page
// sees the control: the model's properties, its point and row reads, and a
// read-out format and a time-stamp switch the test sets.
#pragma once

#include <span>
#include <string>

#include "cindral/CindralModel.h"
#include "slices/SliceExport.h"

class CindralSource : public SpectrogramSource {
public:
    explicit CindralSource(cindral::CCindralModel& model, bool rowReads = true)
        : m_(model), rowReads_(rowReads) {}
    int32_t Size() const override { return m_.allocatedSize(); }
    int32_t Number() const override { return m_.allocatedNumber(); }
    double Xfirst() const override { return m_.m_Xfirst; }
    double Xend() const override { return m_.m_Xend; }
    double DeltaT() const override { return m_.m_DeltaT; }
    double Mathlx() const override { return m_.m_Mathlx; }
    double Mathdx() const override { return m_.m_Mathdx; }
    double Mathly() const override { return m_.m_Mathly; }
    double Mathdy() const override { return m_.m_Mathdy; }
    int32_t Px() const override { return m_.m_Px; }
    int32_t Py() const override { return m_.m_Py; }
    float GetPointAt(int32_t point, int32_t row) const override { return m_.GetPointAt(point, row); }
    bool GetCindralLine(int32_t row, float* values) const override {
        return rowReads_ && m_.GetCindralLine(row, values) == 0;
    }
    std::u16string GetFormatXY() const override { return format; }
    bool OrdinateData() const override { return m_.GetOrdinateData(); }
    std::span<const double> GetPointerOfLineData() const override {
        const auto* p = reinterpret_cast<const double*>(m_.GetPointerOfLineData());
        return p ? std::span<const double>(p, std::size_t(m_.allocatedNumber())) : std::span<const double>();
    }

    std::u16string format = u"Частота = %0.2f Гц, Время = %0.3f с, Уровень = %0.1f дБ";

private:
    cindral::CCindralModel& m_;
    bool rowReads_;
};
