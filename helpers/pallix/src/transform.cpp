// Descriptions of derived channels: unit, expected range, resolution and
// reference level of a derivative, integral, mean, RMS, decibel level,
// spectral density or rescaling of a source channel. No samples are touched.
#include <cmath>
#include <cstring>
#include <string>

#include "units.h"

using namespace pallix;

namespace {

// Rewrites a copy of the source's description, one case per kind of channel, and reports a status.
// Within a case the order of assignments matters, because later lines read fields that earlier
// ones may have replaced. The exported pair differs in ownership: one call writes to a separate
// output, the other works on a temporary and overwrites the channel only on success. Sources
// already in decibels pass through several cases unchanged and still return kvOk.
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfSqrt2 = 0.7071067811865476;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDerivativeDivisor = 500000;

constexpr std::u16string_view kHertz = u"Гц";
constexpr std::u16string_view kDecibel = u"дБ";
constexpr std::u16string_view kDecibelLatin = u"dB";
constexpr std::u16string_view kSecond = u"с";
constexpr std::u16string_view kPer = u"/";
constexpr std::u16string_view kTimes = u"•";
constexpr std::u16string_view kRoot = u"^0.5";
constexpr std::u16string_view kOpen = u"(";
constexpr std::u16string_view kSquaredPer = u")^2/";

constexpr std::size_t kTextField = 200; // 199 characters and the terminator

// Returns a copy, not a view, so that text built from the old unit can be written back into the
// same field.
std::u16string unitOf(const _CHANNEL_STRUCT& c) {
    return std::u16string(fieldView(c.unit, kTextField));
}
void setUnit(_CHANNEL_STRUCT& c, std::u16string_view text) {
    copyField(c.unit, kTextField, text);
}

// Matches the whole unit text, in Cyrillic or Latin spelling; a longer unit that contains it does
// not count.
bool isDecibel(const _CHANNEL_STRUCT& c) {
    const std::u16string_view u = fieldView(c.unit, kTextField);
    return u == kDecibel || u == kDecibelLatin;
}

double larger(double a, double b) {
    return a > b ? a : b;
}

// out and in must be different objects, as the first step is a memcpy between them. On an error
// status out is still a plain copy of in.
int32_t transform(TypeTransformChannel type, double a, double b, uint64_t count, const char16_t* name,
                  const char16_t* unitText, _CHANNEL_STRUCT& out, const _CHANNEL_STRUCT& in) {
    std::memcpy(&out, &in, sizeof out);
    // The unsigned cast also rejects negative types. a and count must be positive because they
    // appear under roots and as divisors below.
    if (static_cast<uint32_t>(type) > 11 || a <= 0 || count == 0) return kvErrorArgument;
    if (in.reference < 0 || in.resolution < 0) return kvErrorNegative;
    // Both values end up in logarithms or divisors, so zero is refused, with a status of its own.
    if (in.reference == 0 || in.resolution == 0) return kvErrorZero;
    if (name) copyField(out.name, kTextField, std::u16string_view(name, textLength(name)));

    const double f = out.frequency;
    const double n = static_cast<double>(count);
    switch (type) {
    case kvChannelCopy:
        break;
    case kvChannelDerivative:
        if (isDecibel(out)) break;
        // Differentiating a sine multiplies it by 2π times its frequency. max assumes f / 2, hence
        // π * f; min and resolution assume f / 500000. For f = 1000 the factors are about 3141.6
        // and 0.01257.
        out.max = out.max * kPi * f;
        out.min *= 2 * kPi * f / kDerivativeDivisor;
        out.resolution *= 2 * kPi * f / kDerivativeDivisor;
        // The text is only extended, not simplified: "м/с" becomes "м/с/с".
        setUnit(out, unitOf(out).append(kPer).append(kSecond));
        break;
    case kvChannelIntegral:
        if (isDecibel(out)) break;
        // Integration divides, so the roles swap: max takes the low frequency and grows most,
        // while min and resolution take f / 2.
        out.max = out.max / (2 * kPi * f / kDerivativeDivisor);
        out.min /= kPi * f;
        out.resolution /= kPi * f;
        setUnit(out, unitOf(out).append(kTimes).append(kSecond));
        break;
    case kvChannelMean:
        out.frequency = 1 / a;
        // With count = 100 and a = 4 the resolution is divided by 20.
        out.resolution = out.resolution / std::sqrt(n * a);
        break;
    case kvChannelRms:
        out.frequency = 1 / a;
        // The RMS of a sine is its peak divided by √2; the lower limit becomes 0 because an RMS is
        // not negative.
        out.max *= kHalfSqrt2;
        out.resolution = out.resolution / (std::sqrt(n * a) * kSqrt2);
        out.min = 0;
        break;
    case kvChannelDecibel:
        if (isDecibel(out)) break;
        out.frequency = 1 / a;
        // Must come before min is replaced, since min may have the larger magnitude: -10 and 5
        // with reference 0.001 give 80 dB.
        out.max = 20 * std::log10(larger(std::fabs(out.min), std::fabs(out.max)) / out.reference);
        // The lower limit is the level of the averaged resolution, so resolution and reference may
        // be reset only after this.
        out.min = 20 * std::log10(out.resolution / std::sqrt(n * a) / out.reference);
        out.resolution = 0.1;
        out.reference = 1;
        setUnit(out, kDecibel);
        break;
    case kvChannelAmplitudeDensity: {
        // b must be positive in the density cases, where it is a divisor under a root; b = 4
        // halves max and reference.
        const double r = 1 / std::sqrt(b);
        out.min = 0;
        out.max = r * out.max;
        out.reference = r * out.reference;
        out.resolution = r / std::sqrt(a * f) * out.resolution;
        setUnit(out, unitOf(out).append(kPer).append(kHertz).append(kRoot));
        break;
    }
    case kvChannelAmplitudeDensityDb: {
        if (isDecibel(out)) break;
        const double r = 1 / std::sqrt(b);
        const double ref = r * out.reference;
        // r scales both the value and ref and so cancels out of the level.
        out.max = 20 * std::log10(larger(std::fabs(r * out.min), std::fabs(r * out.max)) / ref);
        out.min = 20 * std::log10(r / std::sqrt(a * f) * out.resolution / ref);
        out.resolution = 0.01;
        out.reference = 1;
        setUnit(out, kDecibel);
        break;
    }
    case kvChannelPowerDensity: {
        // Taken before min is cleared, so that a large negative limit counts as well.
        const double m = larger(std::fabs(out.min), std::fabs(out.max));
        const double r = 1 / std::sqrt(b);
        out.max = m * r * m;
        out.min = 0;
        out.resolution = out.resolution * out.resolution / std::sqrt(a * b * f);
        out.reference = r * out.reference;
        setUnit(out, std::u16string(kOpen).append(unitOf(out)).append(kSquaredPer).append(kHertz));
        break;
    }
    case kvChannelPowerDensityDb: {
        if (isDecibel(out)) break;
        const double m = larger(std::fabs(out.min), std::fabs(out.max));
        const double r = 1 / std::sqrt(b);
        out.max = m * r * m;
        out.resolution = out.resolution * out.resolution / std::sqrt(a * b * f);
        out.reference = r * out.reference;
        // The value is already squared, so the factor is 10 instead of 20. The linear results
        // above are needed first, and reference is reset only after both levels.
        out.max = 10 * std::log10(out.max / out.reference);
        out.min = 10 * std::log10(out.resolution / out.reference);
        out.resolution = 0.01;
        out.reference = 1;
        setUnit(out, kDecibel);
        break;
    }
    case kvChannelLinear:
        // a > 0 was checked above, so min and max keep their order. With a = 2 and b = 1, a max of
        // 10 becomes 21.
        out.max = a * out.max + b;
        out.min = a * out.min + b;
        out.reference = a * out.reference + b;
        out.level = a * out.level + b;
        // A resolution is a difference, so the offset b does not apply: 0.1 becomes 0.2 for a = 2.
        out.resolution = a * out.resolution;
        out.sensitivity = out.sensitivity / a;
        if (unitText) setUnit(out, std::u16string_view(unitText, textLength(unitText)));
        break;
    case kvChannelScale:
        // Same as the linear case with an offset of 0; b is ignored.
        out.max *= a;
        out.min *= a;
        out.reference *= a;
        out.level *= a;
        out.resolution = a * out.resolution;
        out.sensitivity = out.sensitivity / a;
        if (unitText) setUnit(out, std::u16string_view(unitText, textLength(unitText)));
        break;
    }
    return kvOk;
}

} // namespace

int32_t kvTransformChannel(TypeTransformChannel type, double a, double b, uint64_t count,
                           const char16_t* name, const char16_t* unit, _CHANNEL_STRUCT* out,
                           const _CHANNEL_STRUCT* in) {
    if (!out || !in) return kvErrorNull;
    try {
        // The same object on both sides would make the memcpy overlap, so the in-place version
        // with its temporary takes over.
        if (out == in) return kvTransformChannel_I(type, a, b, count, name, unit, out);
        return transform(type, a, b, count, name, unit, *out, *in);
    } catch (...) {
        return kvErrorArgument;
    }
}

int32_t kvTransformChannel_I(TypeTransformChannel type, double a, double b, uint64_t count,
                             const char16_t* name, const char16_t* unit, _CHANNEL_STRUCT* channel) {
    if (!channel) return kvErrorNull;
    try {
        _CHANNEL_STRUCT work;
        const int32_t status = transform(type, a, b, count, name, unit, work, *channel);
        // Copied back only on success, so an error or an exception leaves the caller's channel as
        // it was.
        if (status == kvOk) std::memcpy(channel, &work, sizeof work);
        return status;
    } catch (...) {
        return kvErrorArgument;
    }
}
