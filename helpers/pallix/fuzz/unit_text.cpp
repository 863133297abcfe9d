// Fuzz target of the unit-text parser: one or two unit texts in UTF-16 (as a
// channel record or a caller gives them) through every call that parses a
// unit: group and type, international spelling, conversion factors, the
// conversion record with its automatic prefixes, derived and squared units.
// The first bytes choose the conversion type and the output size; every text
// written must be terminated inside its buffer.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pallix.h"

namespace {

void terminated(const std::vector<char16_t>& out) {
    for (char16_t c : out)
        if (!c) return;
    if (!out.empty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varnik::fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const uint32_t outSize = in.byte();
    const float x = in.number<float>();
    const std::u16string source = in.text16();
    const std::u16string destination = in.text16();
    const char16_t* src = source.c_str();
    const char16_t* dst = destination.c_str();

    uint32_t index = 0;
    uint64_t mask = 0;
    kvGetIndexGroup(src, &index);
    kvGetTypeGroup(src, &mask);
    std::u16string international;
    kvGetInternationalUnit(src, international);
    double k = 0, b = 0;
    kvGetConversionFactor(src, dst, &k);
    kvGetConversionFactorEx(src, dst, &k, &b);

    STRUCT_UNIT_CONVERT convert{};
    if (kvInitTransformUnits(static_cast<TypeTransformUnit>(choice % 8), src, dst, &convert) == kvOk) {
        float y = 0;
        uint8_t switched = 0;
        double scale = 0;
        for (float v : {x, x * 1000.0f, x / 1000.0f, -x})
            kvTransformValue(v, &y, &switched, &scale, &convert);
        kvChangeUnit(static_cast<TypeTransformUnit>((choice >> 3) % 8), dst, &convert);
        kvTransformValue(x, &y, &switched, &scale, &convert);
    }

    std::vector<char16_t> out(outSize, u'#');
    char16_t* o = out.empty() ? nullptr : out.data();
    using Derived = int32_t (*)(const char16_t*, char16_t*, uint32_t, double*);
    for (Derived f : {kvGetUnitDstForInt1, kvGetUnitDstForInt2, kvGetUnitDstForDif1, kvGetUnitDstForDif2}) {
        std::fill(out.begin(), out.end(), u'#');
        double factor = 0;
        if (f(src, o, outSize, &factor) == kvOk) terminated(out);
    }
    uint32_t squaredSize = outSize;
    std::fill(out.begin(), out.end(), u'#');
    if (kvSquaringUnit(src, o, &squaredSize) == kvOk) terminated(out);
    return 0;
}
