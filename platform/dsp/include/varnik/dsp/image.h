// Image resizing of one-channel float pictures, as the screen controls
// resample their persistence pictures to the size of the field on screen.
//
// Pixel centres map onto pixel centres: the centre of target pixel d lies at
// source coordinate (d + 0.5) * srcSize / dstSize - 0.5, so the corners of the
// two pictures meet and neither edge is favoured. Nearest takes the source
// pixel whose cell holds that point, floor((d + 0.5) * srcSize / dstSize);
// linear weighs the two neighbours on each axis, a neighbour outside the
// picture being its nearest edge pixel (a replicated border). Rows are `step`
// bytes apart, as in the vendor call this stands for. The call returns a
// status and throws nothing; the target is untouched unless it returns Ok.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnik::dsp {

enum class Status : int32_t {
    Ok = 0,
    NullPointer, // a picture is missing
    BadSize,     // a width or height below 1
    BadStep,     // a row step shorter than its row, or not whole floats
    BadInterpolation,
    NoMemory, // the tables of one call could not be had
};

enum class Interpolation : int32_t { Nearest = 1, Linear = 2, Cubic = 6 };

struct ImageSize {
    int32_t width = 0, height = 0;
};

Status resize(const float* src, ImageSize srcSize, std::size_t srcStep, float* dst, ImageSize dstSize,
              std::size_t dstStep, Interpolation interpolation) noexcept;

// A cubic resize made once for a pair of sizes and applied to any number of
// pictures of the first size: its tables (the set-up) are made by
// init, its work buffer (one pass's rows) with it. Applying it to a picture
// reads only the source rows its taps reach. A set-up that init refused
// applies nothing and answers the status init gave.
class CubicResize {
public:
    Status init(ImageSize src, ImageSize dst) noexcept;
    Status apply(const float* src, std::size_t srcStep, float* dst, std::size_t dstStep) noexcept;
    ImageSize srcSize() const { return src_; }
    ImageSize dstSize() const { return dst_; }
    bool ready() const { return status_ == Status::Ok; }
    // Whether a target row reads source row y (false outside the picture).
    bool sourceRowUsed(int32_t y) const {
        return y >= 0 && std::size_t(y) < rowUsed_.size() && rowUsed_[std::size_t(y)] != 0;
    }

private:
    struct Taps {
        std::vector<int32_t> index; // four source indexes per target pixel
        std::vector<float> weight;  // and their weights
    };
    static void makeTaps(int32_t src, int32_t dst, Taps& taps);
    ImageSize src_, dst_;
    Status status_ = Status::BadSize;
    Taps xs_, ys_;
    std::vector<float> work_; // src height x dst width, the horizontal pass
    std::vector<uint8_t> rowUsed_;
};

// The status as a short text for messages.
const char* statusText(Status status) noexcept;

} // namespace varnik::dsp
