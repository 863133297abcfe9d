// The cell syntax of the spectrogram's text value blocks. The accumulators
// saturate, the exponent stops counting beyond 60 (a float is infinite or zero
// long before), and no look-ahead passes the end of the text, so any bytes
// scan in time proportional to their length.
#include <cmath>
#include <cstdint>
#include <limits>

#include "cindral/CindralModel.h"

namespace cindral {

namespace {

constexpr int64_t kSaturated = std::numeric_limits<int64_t>::max();
constexpr int kMaxFractionDigits = 18;
constexpr int32_t kMaxExponent = 61;

struct Cell {
    int64_t integer = 0;
    int64_t numerator = 0;
    int64_t denominator = 1;
    int fractionDigits = 0;
    int32_t exponent = 0;
    int phase = 0; // 0 integer part, 1 fraction, 2 exponent
    bool negative = false;
    bool negativeExponent = false;
    bool noData = false;

    void digit(int d) {
        switch (phase) {
        case 0:
            integer = integer > (kSaturated - d) / 10 ? kSaturated : integer * 10 + d;
            break;
        case 1:
            // Digits past the 18th cannot change a float: they are dropped
            // instead of overflowing the numerator and its power of ten.
            if (fractionDigits < kMaxFractionDigits) {
                numerator = numerator * 10 + d;
                denominator *= 10;
                ++fractionDigits;
            }
            break;
        default:
            if (exponent < kMaxExponent) exponent = exponent * 10 + d;
            if (exponent > kMaxExponent) exponent = kMaxExponent;
            break;
        }
    }

    float value() const {
        if (noData) return std::numeric_limits<float>::quiet_NaN();
        float v = float(numerator) / float(denominator) + float(integer);
        if (negative) v = -v;
        const float factor = negativeExponent ? 0.1f : 10.0f;
        for (int32_t i = 0; i < exponent; ++i)
            v *= factor;
        return v;
    }
};

// Feeds one character at position i; false when the character ends nothing.
void feed(Cell& cell, const char* text, std::size_t length, std::size_t i) {
    const char c = text[i];
    const bool nextIsHash = i + 1 < length && text[i + 1] == '#';
    if (c >= '0' && c <= '9') {
        cell.digit(c - '0');
    } else if ((c == '.' || c == ',') && !nextIsHash) {
        cell.phase = 1;
    } else if (c == '-' || c == '.' || c == ',') {
        if (cell.phase == 2) {
            cell.negativeExponent = true;
        } else {
            const bool hashFurtherOn = i + 3 < length && text[i + 3] == '#';
            if (!hashFurtherOn) cell.negative = true;
        }
    } else if (c == 'E' || c == 'e') {
        cell.phase = 2;
    } else if (c == '#' || c == 'N') {
        cell.noData = true;
    }
}

} // namespace

float ParseCellValue(const char* text, std::size_t length) {
    Cell cell;
    for (std::size_t i = 0; i < length; ++i)
        feed(cell, text, length, i);
    return cell.value();
}

void ScanValueCells(const char* text, std::size_t length, int32_t linesLimit, int32_t columnsLimit,
                    const CellSink& sink) {
    if (text == nullptr) return;
    Cell cell;
    int32_t column = 0;
    int32_t line = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\t') {
            if (column < columnsLimit && line < linesLimit) sink(column, line, cell.value());
            cell = Cell();
            if (column < std::numeric_limits<int32_t>::max()) ++column;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
            if (line < std::numeric_limits<int32_t>::max()) ++line;
            column = 0;
            // A value that no tab ended is not stored, and does not run into
            // the first cell of the next line either.
            cell = Cell();
        } else {
            feed(cell, text, length, i);
        }
    }
}

} // namespace cindral
