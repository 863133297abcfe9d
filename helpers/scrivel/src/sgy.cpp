#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common.h"
#include "holmar/holmar.h"
#include "segy.h"
#include "writers.h"

namespace scrivel {

// The directory a SEG-Y file's traces go to: the file's own name without its
// extension, beside it. Only the last path element is looked at, so dots in
// directory names and a leading "./" or "../" do not matter.
std::string sgyTargetDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A name that only starts with a dot (".sgy") has no extension.
    if (dot == std::string::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

} // namespace scrivel

using namespace scrivel;

int32_t wdWriteSgyW(const wdDataStructW* records, uint32_t count, const char16_t* path) {
    return guarded(-205, [&]() -> int32_t {
        if (!records || !path) return -200;
        if (count == 0) return -201;
        const std::string file = toUtf8(path);
        if (file.empty()) return -205;
        if (kfFileExistsW(path) == 0 && file.find('/') != std::string::npos && kfCreatePath(path) != 0)
            return -202;
        const uint32_t samples = records[0].count;
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].count != samples) return -205;
            if (samples > 0 && !records[i].data) return -200;
        }
        // The interval field holds 16 bits: frequencies that give no whole
        // microsecond, or more than 65535 of them, can't be stored.
        const double frequency = records[0].frequency;
        if (!std::isfinite(frequency) || frequency <= 0.0) return -205;
        const double interval = std::trunc(1e6 / frequency);
        if (interval < 1.0 || interval > 65535.0) return -205;

        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(samples, 65535));
        const uint16_t dt = static_cast<uint16_t>(interval);
        OutputFile out;
        if (!out.createReplacement(file)) return -205;
        if (!out.write(segy::makeFileHeader(dt, n, segy::kFormatIbm).data(), segy::kFileHeaderSize))
            return -205;
        uint8_t header[segy::kTraceHeaderSize];
        std::vector<uint32_t> words;
        for (uint32_t k = 1; k <= count; ++k) {
            std::fill(std::begin(header), std::end(header), uint8_t(0));
            segy::FillTraceHeader(header, k, 1, k, n, dt);
            segy::toIbm(records[k - 1].data, n, words);
            if (!out.write(header, sizeof header) || !out.write(words.data(), words.size() * 4)) return -205;
        }
        return out.commit() ? 0 : -205;
    });
}

int32_t wdSgy2AnaW(const char16_t* path) {
    return guarded(-208, [&]() -> int32_t {
        if (!path) return -10;
        segy::Image image;
        if (int32_t r = segy::readFile(path, image)) return r;
        if (int32_t r = segy::readLayout(image)) return r;

        const std::string dir = fileFunctionPath(sgyTargetDirectory(toUtf8(path)));
        // Pairs go only into a directory made now, so a second call on the
        // same file adds nothing.
        const bool write = kfCreateNewDirectory(toUtf16(dir).c_str()) == 0;
        if (!write) return 0;

        PairWriter writer(dir);
        std::vector<float> samples(image.samples);
        const float frequency = 1e6f / static_cast<float>(image.interval);
        const std::size_t traces = image.traceCount();
        for (std::size_t k = 0; k < traces; ++k) {
            if (!segy::traceToFloat(image, k, samples.data())) continue;
            const uint32_t number = static_cast<uint32_t>(k + 1);
            wdDataStructW record{};
            const std::u16string name = toUtf16("Channel " + std::to_string(number));
            std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 127), record.name);
            record.id.Data1 = number;
            record.frequency = frequency;
            record.minLevel = -3.40282347e+38f;
            record.maxLevel = 3.40282347e+38f;
            record.absVolt = 1.17549435e-38f;
            record.channel = static_cast<int32_t>(number);
            record.startTime.SetCurrentTime();
            record.data = samples.data();
            record.count = image.samples;
            (void)writer.write(record); // a trace that can't be written is skipped
        }
        return 0;
    });
}
