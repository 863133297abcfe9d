// Fuzz target of the .ana sample reader: the first byte picks the format and
// the scaling, the rest is the sample file. Exactly size / bytes-per-sample
// values are appended, whatever the bytes.
#include <cstdlib>
#include <fstream>
#include <vector>

#include "formats/AnaSamples.h"
#include "formats/SignalDescription.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    varnik::fuzz::Input input(data, size);
    static const char* const kFormats[] = {"f2", "x1", "i2", "1", "", "i4", "x0", "F2"};
    const uint8_t pick = input.byte();
    SignalDescription s;
    s.format = kFormats[pick & 7];
    s.scale = (pick & 8) ? 1.5 : 1.0;
    s.dcOffset = (pick & 16) ? -2.0 : 0.0;
    const std::string_view bytes = input.rest();
    s.anaPath = (varnik::fuzz::scratchDir() / "input.ana").string();
    {
        std::ofstream out(s.anaPath, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    SampleVector samples(3, 0.0f);
    ReadAnaSamples(s, samples, (pick & 32) != 0);
    const AnaFormat f = AnaFormatOf(s.format);
    const std::size_t want = f.bytesPerSample ? bytes.size() / static_cast<std::size_t>(f.bytesPerSample) : 0;
    if (samples.size() != 3 + want) std::abort();
    return 0;
}
