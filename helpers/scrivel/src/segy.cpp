/*
 * Builds SEG-Y headers and IBM samples for writing, and takes such files apart in memory. Reading
 * has a fixed order: readFile loads the bytes, readLayout takes interval, sample count and format
 * from them, and only then do traceCount and traceToFloat have a trace length to work with. They
 * share the Image, whose layout fields decide where a trace starts.
 */
#include "segy.h"

#include <cstring>

#include "common.h"
#include "holmar/holmar.h"
#include "ibm.h"

namespace scrivel::segy {

std::size_t sampleSize(uint16_t format) {
    switch (format) {
    case kFormatIbm:
    case kFormatInt32:
    // Has a size, so its traces can be counted and stepped over, yet convertible and traceToFloat
    // refuse it.
    case kFormatFixedGain:
    case kFormatIeee:
        return 4;
    case kFormatInt16:
        return 2;
    case kFormatInt8:
        return 1;
    default:
        return 0;
    }
}

bool convertible(uint16_t format) {
    return format == kFormatIbm || format == kFormatInt32 || format == kFormatInt16 ||
           format == kFormatIeee || format == kFormatInt8;
}

std::vector<uint8_t> makeFileHeader(uint16_t interval, uint16_t samples, uint16_t format) {
    std::vector<uint8_t> header(kFileHeaderSize, 0);
    // The card image starts as all zeros; the table makes every one a blank.
    ToEbcdic(header.data(), header.data(), kTextHeaderSize);
    put16(header.data(), kBinInterval, interval);
    put16(header.data(), kBinSamples, samples);
    put16(header.data(), kBinFormat, format);
    return header;
}

void FillTraceHeader(uint8_t* header, uint32_t sequence, uint32_t fieldRecord, uint32_t traceNumber,
                     uint16_t samples, uint16_t interval) {
    put32(header, kTrSequenceInLine, sequence);
    put32(header, kTrSequenceInFile, 0);
    put32(header, kTrFieldRecord, fieldRecord);
    put32(header, kTrNumberInRecord, traceNumber);
    put16(header, kTrCoordinateUnits, 1);
    put16(header, kTrSamples, samples);
    put16(header, kTrInterval, interval);
    put16(header, kTrTimeBasis, 3);
}

std::size_t Image::traceCount() const {
    // An unknown size would count bare 240-byte headers as traces, and a short file would wrap the
    // subtraction. With 1000 four-byte samples a trace takes 4240 bytes, so a 12500-byte file
    // gives 8900 / 4240 = 2 and the last 420 bytes are ignored.
    if (sampleSize == 0 || bytes.size() < kFileHeaderSize) return 0;
    return (bytes.size() - kFileHeaderSize) / traceBytes();
}

int32_t readFile(const char16_t* path, Image& image) {
    const std::u16string p = fileFunctionPath(path);
    uint32_t size = 0;
    if (kfGetFileSizeInBytes(p.c_str(), &size) != 0) return -207;
    // The minimum also covers the binary header fields that readLayout fetches without a length
    // check.
    if (size < kMinFileSize) return -209;
    image.bytes.assign(size, 0);
    if (kfReadFileBinary(p.c_str(), image.bytes.data(), size) != 0) return -208;
    return 0;
}

int32_t readLayout(Image& image) {
    const uint8_t* p = image.bytes.data();
    image.interval = get16(p, kBinInterval);
    image.samples = get16(p, kBinSamples);
    image.format = get16(p, kBinFormat);
    // An unknown format is no error here: its size of 0 makes traceCount return 0.
    image.sampleSize = sampleSize(image.format);
    if (image.samples == 0 || image.interval == 0) return -209;
    return 0;
}

// Needs k below traceCount(), which keeps the reads inside the bytes.
bool traceToFloat(const Image& image, std::size_t k, float* out) {
    const uint8_t* s = image.trace(k) + kTraceHeaderSize;
    const std::size_t n = image.samples;
    switch (image.format) {
    case kFormatIbm:
        for (std::size_t i = 0; i < n; ++i) {
            // The word 0x42640000, for example, becomes 0x42C80000, which is 100.0.
            const uint32_t w = ibmToIeeeBits(get32(s, 4 * i));
            std::memcpy(out + i, &w, 4);
        }
        return true;
    case kFormatIeee:
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t w = get32(s, 4 * i);
            std::memcpy(out + i, &w, 4);
        }
        return true;
    case kFormatInt32:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int32_t>(get32(s, 4 * i)));
        return true;
    case kFormatInt16:
        // The signed cast comes before the float one: 0xFFFE must give -2, not 65534.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int16_t>(get16(s, 2 * i)));
        return true;
    case kFormatInt8:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int8_t>(s[i]));
        return true;
    default:
        return false;
    }
}

void toIbm(const float* samples, std::size_t n, std::vector<uint32_t>& words) {
    words.resize(n);
    if (n) std::memcpy(words.data(), samples, n * 4);
    // Converts the copy, not the caller's samples, and swaps bytes too: 1.0f becomes 0x41100000,
    // stored big-endian, so the words are written as raw memory.
    IeeeToIbm(words.data(), n);
}

} // namespace scrivel::segy
