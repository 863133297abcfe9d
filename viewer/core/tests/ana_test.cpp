// The .ana sample reader: encodings, the unscaled rule, floats, failures.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "formats/AnaSamples.h"
#include "formats/SignalDescription.h"

namespace {

using lorvane_test::TempDir;

// Gives the values as they lie in memory, in the byte order of the machine. The calls name T
// explicitly, so that the literals take the width of the sample type being tested.
template <typename T> std::string bytesOf(std::initializer_list<T> values) {
    std::string s;
    for (T v : values)
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
    return s;
}

// Returns the seed value 42 followed by the samples read, so a result of size 1 means that nothing
// was read and that the buffer was neither cleared nor replaced.
std::vector<float> readWith(const std::string& path, const char* format, double scale, double dc, bool raw) {
    SignalDescription s;
    s.anaPath = path;
    s.format = format;
    s.scale = scale;
    s.dcOffset = dc;
    SampleVector out = {42.0f}; // kept: samples are appended
    ReadAnaSamples(s, out, raw);
    return std::vector<float>(out.begin(), out.end());
}

TEST(Ana, CountsByFormat) {
    TempDir dir;
    // Ten bytes make five 16-bit samples, or two 32-bit ones with the last two bytes dropped; the
    // seed adds one to each count.
    const std::string p = dir.write("a.ana", std::string(10, '\x01'));
    EXPECT_EQ(readWith(p, "x1", 1, 0, false).size(), 6u);
    EXPECT_EQ(readWith(p, "1", 1, 0, false).size(), 6u); // fewer than two characters: 16-bit
    EXPECT_EQ(readWith(p, "f2", 1, 0, false).size(), 3u);
    EXPECT_EQ(readWith(p, "i2", 1, 0, false).size(), 3u);
    EXPECT_EQ(readWith(p, "13", 1, 0, false).size(), 1u);
    EXPECT_EQ(readWith(p, "i4", 1, 0, false).size(), 1u);
    EXPECT_EQ(readWith(dir.path() + "/missing.ana", "x1", 1, 0, false).size(), 1u);
    const std::string empty = dir.write("e.ana", "");
    EXPECT_EQ(readWith(empty, "f2", 1, 0, false).size(), 1u);
    EXPECT_EQ(readWith(empty, "x1", 1, 0, false).size(), 1u);
}

TEST(Ana, ScalingRules) {
    TempDir dir;
    const std::string i16 = dir.write("i.ana", bytesOf<int16_t>({100, -200, 32767}));
    const std::string i32 = dir.write("l.ana", bytesOf<int32_t>({100000, -7}));
    const std::string f32 = dir.write("f.ana", bytesOf<float>({1.25f, -3.5f}));
    // A scale this close to 1 counts as 1 and leaves the samples exact, while 1.01 is applied.
    EXPECT_EQ(readWith(i16, "x1", 1.0004, 0, false), (std::vector<float>{42, 100, -200, 32767}));
    EXPECT_EQ(readWith(i16, "x1", 1.01, 0, false),
              (std::vector<float>{42, static_cast<float>(100 * 1.01), static_cast<float>(-200 * 1.01),
                                  static_cast<float>(32767 * 1.01)}));
    // A scale of 1 does not skip the offset. The raw flag in the next check drops both.
    EXPECT_EQ(readWith(i16, "x1", 1.0, 0.5, false), (std::vector<float>{42, 100.5f, -199.5f, 32767.5f}));
    EXPECT_EQ(readWith(i16, "x1", 2.0, 5, true), (std::vector<float>{42, 100, -200, 32767}));
    // 100000 * 0.5 + 1 = 50001 and -7 * 0.5 + 1 = -2.5: scale first, then offset.
    EXPECT_EQ(readWith(i32, "i2", 0.5, 1, false), (std::vector<float>{42, 50001, -2.5f}));
    // Floats are never scaled.
    EXPECT_EQ(readWith(f32, "f2", 3.0, 5, false), (std::vector<float>{42, 1.25f, -3.5f}));
    EXPECT_EQ(readWith(f32, "F2", 3.0, 5, false), (std::vector<float>{42, 1.25f, -3.5f}));
}

TEST(Ana, BytesPerSampleRules) {
    // The two size functions differ for "x0", 1 against 0, so they cannot replace each other. "i4"
    // has a size of 8 but no encoding, which is why it yields no samples above. An empty format
    // falls back to 16-bit.
    const struct {
        const char* format;
        int anp, info;
        AnaEncoding encoding;
    } cases[] = {
        {"f2", 4, 4, AnaEncoding::Float32}, {"x1", 2, 2, AnaEncoding::Int16}, {"", 2, 2, AnaEncoding::Int16},
        {"i2", 4, 4, AnaEncoding::Int32},   {"i4", 8, 8, AnaEncoding::None},  {"x0", 1, 0, AnaEncoding::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnpBytesPerSample(c.format), c.anp) << c.format;
        EXPECT_EQ(InfoBytesPerSample(c.format), c.info) << c.format;
        EXPECT_EQ(AnaFormatOf(c.format).encoding, c.encoding) << c.format;
    }
}

} // namespace
