/*
 * Four SEG-Y transforms: joining files, averaging them trace by trace, cutting traces short and
 * resampling them to another frequency. Inputs are held in memory as a segy::Image whose layout
 * gives interval, sample count, format and trace positions. Results go through an OutputFile
 * replacement that takes the target's place at commit, the last step of every transform, so the
 * last two can rewrite the file they read. Merging skips inputs it can't use, while averaging
 * gives up at the first one. Only the frequency change needs the spline, with one object per
 * sample type serving the whole file.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "holmar/holmar.h"
#include "scrivel/scrivel.h"
#include "segy.h"
#include "spline.h"
#include "varnik/dsp/vector.h"

using namespace scrivel;

namespace {

// The output's directory is made when the output does not exist yet.
int32_t prepareOutput(const char16_t* output, std::string& file) {
    file = toUtf8(output);
    if (file.empty()) return -205;
    // A bare file name has no directory to make, so only a path with a slash reaches kfCreatePath.
    if (kfFileExistsW(output) == 0 && file.find('/') != std::string::npos && kfCreatePath(output) != 0)
        return -202;
    return 0;
}

// Reads a file and its layout, as every transform does.
int32_t readImage(const char16_t* path, segy::Image& image) {
    // The first code other than 0 is handed on, so a layout is looked for only in a file that
    // could be read.
    if (int32_t r = segy::readFile(path, image)) return r;
    return segy::readLayout(image);
}

// Resamples one trace onto the new abscissas. A spline needs two samples: one
// sample gives that value everywhere, none gives zeros. False when the
// spline's storage can't be had.
template <typename T>
bool resample(CSplineInterpolation<T>& spline, const float* x, const T* y, uint32_t d, const float* xNew,
              T* yNew, uint32_t n) {
    // Build refuses fewer than 2 points, hence the branch. Interpolate also fails until SetMethod
    // has made the spline ready, so the caller must have set the method before.
    if (d >= 2) return spline.Interpolate(x, y, d, xNew, yNew, n);
    std::fill(yNew, yNew + n, d >= 1 ? y[0] : T(0));
    return true;
}

} // namespace

// Copies sample bytes as they stand, without decoding them, and renumbers the trace headers. The
// file header is made anew from interval, sample count and format, so nothing else of the inputs'
// file headers is carried over.
int32_t wdMergeSgyW(const char16_t* const* inputs, uint32_t count, const char16_t* output) {
    return guarded(-205, [&]() -> int32_t {
        if (!inputs || !output) return -200;
        if (count == 0) return -201;
        std::string file;
        if (int32_t r = prepareOutput(output, file)) return r;
        OutputFile out;
        if (!out.createReplacement(file)) return -205;

        bool first = true;
        uint16_t interval = 0, samples = 0, format = 0;
        // The sequence number runs on through the whole output, while the field record counts
        // merged files. With two inputs of 3 traces, the second one's traces get sequence 4 to 6,
        // field record 2 and trace numbers 1 to 3.
        uint32_t fieldRecord = 1, sequence = 1;
        std::vector<uint8_t> header(segy::kTraceHeaderSize);
        for (uint32_t i = 0; i < count; ++i) {
            segy::Image image;
            // A null or unreadable input is passed over and uses up no field record number.
            if (!inputs[i] || readImage(inputs[i], image) != 0) continue;
            // The layout comes from the first input that can be read, which need not be inputs[0].
            // The file header has to be written here, before any trace.
            if (first) {
                interval = image.interval, samples = image.samples, format = image.format;
                if (!out.write(segy::makeFileHeader(interval, samples, format).data(), segy::kFileHeaderSize))
                    return -205;
                first = false;
            } else if (image.interval != interval || image.samples != samples || image.format != format) {
                // The binary header speaks for the first file; traces of
                // another layout would be misread.
                continue;
            }
            const std::size_t traces = image.traceCount();
            const std::size_t sampleBytes = image.traceBytes() - segy::kTraceHeaderSize;
            for (std::size_t k = 0; k < traces; ++k) {
                const uint8_t* trace = image.trace(k);
                // The input's trace header is copied first, so fields that FillTraceHeader doesn't
                // set keep their values.
                std::memcpy(header.data(), trace, segy::kTraceHeaderSize);
                segy::FillTraceHeader(header.data(), sequence++, fieldRecord, static_cast<uint32_t>(k + 1),
                                      samples, interval);
                if (!out.write(header.data(), header.size()) ||
                    !out.write(trace + segy::kTraceHeaderSize, sampleBytes))
                    return -205;
            }
            ++fieldRecord;
        }
        // With no input read there is nothing to merge: the output, which
        // may hold an earlier merge, is left as it is.
        if (first) return -208;
        return out.commit() ? 0 : -205;
    });
}

// Means are gathered in memory for all traces before the output is opened, so an unfit input ends
// the call without a replacement having been started. The inputs must agree in interval, sample
// count, format and number of traces, as trace j of the result is the mean of every input's trace
// j.
int32_t wdAverageSgyW(const char16_t* const* inputs, uint32_t count, const char16_t* output) {
    return guarded(-200, [&]() -> int32_t {
        if (!inputs || !output) return -200;
        if (count == 0) return -201;
        std::string file;
        if (int32_t r = prepareOutput(output, file)) return r;

        uint16_t interval = 0, samples = 0, format = 0;
        std::size_t traces = 0;
        std::vector<std::vector<float>> means;
        std::vector<float> trace;
        uint32_t folded = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (!inputs[i]) return -209;
            const std::u16string input = fileFunctionPath(inputs[i]);
            segy::Image image;
            uint32_t size = 0;
            // The size is checked before the buffer is made: a file shorter than the file header
            // can't have a layout.
            if (kfGetFileSizeInBytes(input.c_str(), &size) != 0 || size < segy::kFileHeaderSize) return -209;
            image.bytes.assign(size, 0);
            if (kfReadFileBinary(input.c_str(), image.bytes.data(), size) != 0) return -208;
            if (segy::readLayout(image) != 0 || image.sampleSize == 0) return -209;
            const std::size_t count_i = image.traceCount();
            if (count_i == 0) return -209;
            if (i == 0) {
                interval = image.interval, samples = image.samples, format = image.format, traces = count_i;
                // Checking the first input is enough, since later ones must have the same format.
                // The output is written as IBM floats too.
                if (format != segy::kFormatIbm) return -209;
                means.assign(traces, std::vector<float>(samples, 0.0f));
                trace.resize(samples);
            } else if (image.interval != interval || image.samples != samples || image.format != format ||
                       count_i != traces) {
                return -209;
            }
            // A running mean over the inputs folded so far.
            const float keep = static_cast<float>(folded) / static_cast<float>(folded + 1);
            // The weights keep the mean right after every input, without a sum that grows with
            // their number. For values 1, 2 and 6 the mean after two is 1.5; the third has keep =
            // 2/3 and add = 1/3, giving 1 + 2 = 3.
            const float add = 1.0f / static_cast<float>(folded + 1);
            for (std::size_t j = 0; j < traces; ++j) {
                segy::traceToFloat(image, j, trace.data());
                float* mean = means[j].data();
                // For the first input keep is 0 and add is 1, so a plain copy gives the mean.
                if (folded == 0) {
                    varnik::dsp::copy(trace.data(), mean, samples);
                } else {
                    varnik::dsp::mulC(mean, keep, samples);
                    varnik::dsp::addProductC(trace.data(), add, mean, samples);
                }
            }
            ++folded;
        }

        OutputFile out;
        if (!out.createReplacement(file)) return -205;
        if (!out.write(segy::makeFileHeader(interval, samples, segy::kFormatIbm).data(),
                       segy::kFileHeaderSize))
            return -205;
        uint8_t header[segy::kTraceHeaderSize];
        std::vector<uint32_t> words;
        for (std::size_t j = 0; j < traces; ++j) {
            // The array is used again for each trace and must be cleared. An averaged trace
            // belongs to no single input, so no input's header is copied.
            std::fill(std::begin(header), std::end(header), uint8_t(0));
            const uint32_t number = static_cast<uint32_t>(j + 1);
            segy::FillTraceHeader(header, number, 1, number, samples, interval);
            segy::toIbm(means[j].data(), samples, words);
            if (!out.write(header, sizeof header) || !out.write(words.data(), words.size() * 4)) return -205;
        }
        return out.commit() ? 0 : -205;
    });
}

// Shortens every trace to its first samples. The interval stays, so only the sample counts in the
// file header and the trace headers change.
int32_t wdChangeLengthSgyW(const char16_t* path, float seconds) {
    return guarded(-205, [&]() -> int32_t {
        if (!path) return -10;
        segy::Image image;
        if (int32_t r = readImage(path, image)) return r;
        if (image.sampleSize == 0) return -209;
        const uint32_t g = image.interval;
        const float duration = static_cast<float>(uint32_t(image.samples) * g) / 1e6f;
        // Written as a negated comparison so that NaN is refused as well. A length beyond the
        // present one is an error, as nothing is padded.
        if (!(seconds >= 0.0f) || seconds > duration) return -205;
        // Rounding of the float duration can give one sample more than the
        // file has at its full length: never more than the file holds.
        const uint32_t wanted = static_cast<uint32_t>(seconds * 1e6f + 0.5f) / g;
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(wanted, image.samples));
        // A length under one interval leaves no sample. At 1000 microseconds, 0.5 s gives 500000 /
        // 1000 = 500 samples, but 0.0005 s gives 500 / 1000 = 0.
        if (n == 0) return -205;

        const std::string file = toUtf8(path);
        OutputFile out;
        if (!out.createReplacement(file)) return -205;
        std::vector<uint8_t> head(image.bytes.begin(), image.bytes.begin() + segy::kFileHeaderSize);
        segy::put16(head.data(), segy::kBinSamples, n);
        if (!out.write(head.data(), head.size())) return -205;
        uint8_t header[segy::kTraceHeaderSize];
        const std::size_t traces = image.traceCount();
        for (std::size_t k = 0; k < traces; ++k) {
            const uint8_t* trace = image.trace(k);
            std::memcpy(header, trace, sizeof header);
            segy::put16(header, segy::kTrSamples, n);
            if (!out.write(header, sizeof header) ||
                !out.write(trace + segy::kTraceHeaderSize, std::size_t(n) * image.sampleSize))
                return -205;
        }
        return out.commit() ? 0 : -205;
    });
}

int32_t wdChangeFreqSgyW(const char16_t* path, float frequency) {
    return guarded(-205, [&]() -> int32_t {
        if (!path) return -10;
        segy::Image image;
        if (int32_t r = readImage(path, image)) return r;
        // These are the two formats the trace loop below can decode and write back.
        if (image.format != segy::kFormatIbm && image.format != segy::kFormatInt32) return -209;
        if (!std::isfinite(frequency) || frequency <= 0.0f) return -205;
        const float newInterval = 1e6f / frequency + 0.5f;
        // Checked before the conversion to an integer: the interval must be at least 1 and fit the
        // 16-bit header field. Adding 0.5 rounds to the nearest microsecond, so 300 Hz gives
        // 3333.83 and is stored as 3333.
        if (!(newInterval >= 1.0f && newInterval < 65536.0f)) return -205;
        const uint32_t l = static_cast<uint32_t>(newInterval);
        const uint32_t g = image.interval;
        const uint32_t d = image.samples;
        // Both factors come from 16-bit fields, so the product fits 32 bits.
        const uint32_t n = g * d / l;
        if (n == 0 || n > 65535) return -205;

        // Both grids span the same stretch, so each trace keeps its duration.
        const float h = (1e6f / static_cast<float>(g)) * static_cast<float>(d);
        std::vector<float> xOld(d), xNew(n);
        for (uint32_t i = 0; i < d; ++i)
            xOld[i] = static_cast<float>(i) * h / static_cast<float>(d);
        // With g = 1000, d = 1000 and 500 Hz, l is 2000, n is 500 and h is 1e6: old samples lie
        // 1000 apart and new ones 2000, so new sample k falls on old sample 2k. When n exceeds d,
        // the last new abscissas lie beyond the last old one, where the spline extends its end
        // cubic.
        for (uint32_t k = 0; k < n; ++k)
            xNew[k] = static_cast<float>(k) * h / static_cast<float>(n);

        const std::string file = toUtf8(path);
        OutputFile out;
        if (!out.createReplacement(file)) return -205;
        std::vector<uint8_t> head(image.bytes.begin(), image.bytes.begin() + segy::kFileHeaderSize);
        segy::put16(head.data(), segy::kBinInterval, static_cast<uint16_t>(l));
        segy::put16(head.data(), segy::kBinSamples, static_cast<uint16_t>(n));
        if (!out.write(head.data(), head.size())) return -205;

        // Kept outside the trace loop because all traces share xOld: the spline then reuses its
        // steps and pivots and solves only for the new values.
        CSplineInterpolation<float> floatSpline;
        CSplineInterpolation<int32_t> intSpline;
        floatSpline.SetMethod(CSplineInterpolation<float>::kMethodSpline);
        intSpline.SetMethod(CSplineInterpolation<int32_t>::kMethodSpline);
        std::vector<float> yOld(d), yNew(n);
        std::vector<int32_t> iOld(d), iNew(n);
        std::vector<uint32_t> words(n);
        uint8_t header[segy::kTraceHeaderSize];
        const std::size_t traces = image.traceCount();
        for (std::size_t k = 0; k < traces; ++k) {
            const uint8_t* trace = image.trace(k);
            std::memcpy(header, trace, sizeof header);
            // Both fields must match the file header written above, or the trace would be read
            // with the wrong length or rate.
            segy::put16(header, segy::kTrSamples, static_cast<uint16_t>(n));
            segy::put16(header, segy::kTrInterval, static_cast<uint16_t>(l));
            if (image.format == segy::kFormatIbm) {
                segy::traceToFloat(image, k, yOld.data());
                if (!resample(floatSpline, xOld.data(), yOld.data(), d, xNew.data(), yNew.data(), n))
                    return -205;
                segy::toIbm(yNew.data(), n, words);
            } else {
                const uint8_t* s = trace + segy::kTraceHeaderSize;
                // Each word is decoded to a native integer, because the spline has to work on
                // values and not on file bytes.
                for (uint32_t i = 0; i < d; ++i)
                    iOld[i] = static_cast<int32_t>(segy::get32(s, 4 * i));
                if (!resample(intSpline, xOld.data(), iOld.data(), d, xNew.data(), iNew.data(), n))
                    return -205;
                // The results go back to the file's byte order by the swap, which works on the
                // copy in words.
                std::memcpy(words.data(), iNew.data(), std::size_t(n) * 4);
                varnik::dsp::byteSwap(words.data(), n);
            }
            if (!out.write(header, sizeof header) || !out.write(words.data(), std::size_t(n) * 4))
                return -205;
        }
        return out.commit() ? 0 : -205;
    });
}
