// Fuzz target of the cursor read-out format as the exports take it apart:
// any bytes as the format of a small image, through the field, label and
// unit rules and the four export texts. A field, label or unit is always a
// piece of the format (or the single blank), and every export has its head.
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "slices/SliceExport.h"

namespace {

struct TinySource : SpectrogramSource {
    std::u16string format;
    int32_t Size() const override { return 3; }
    int32_t Number() const override { return 2; }
    double Xfirst() const override { return 0; }
    double Xend() const override { return 2; }
    double DeltaT() const override { return 1; }
    double Mathlx() const override { return 0; }
    double Mathdx() const override { return 2; }
    double Mathly() const override { return 0; }
    double Mathdy() const override { return 1; }
    int32_t Px() const override { return 1; }
    int32_t Py() const override { return 1; }
    float GetPointAt(int32_t p, int32_t r) const override { return float(p + r); }
    std::u16string GetFormatXY() const override { return format; }
    bool OrdinateData() const override { return false; }
    std::span<const double> GetPointerOfLineData() const override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    for (int n = 0; n <= 4; ++n) {
        const std::string field = ReadoutField(format, n);
        if (format.find(field) == std::string_view::npos) std::abort();
        const std::string label = ReadoutLabel(field), unit = ReadoutUnit(field);
        if (field.find(label) == std::string::npos) std::abort();
        if (unit != " " && field.find(unit) == std::string::npos) std::abort();
    }
    static const UiTexts* texts = [] {
        std::vector<std::u16string> t;
        for (std::size_t k = 0; k < kUiTextCount; ++k)
            t.emplace_back(kUiSourceTexts[k]);
        return new UiTexts(std::move(t));
    }();
    TinySource source;
    for (unsigned char c : format)
        source.format.push_back(char16_t(c)); // any code units
    for (SliceKind kind :
         {SliceKind::kSliceX, SliceKind::kSliceY, SliceKind::kAverageX, SliceKind::kAverageY})
        if (BuildSliceText(kind, source, *texts).find("\n\n") == std::string::npos) std::abort();
    return 0;
}
