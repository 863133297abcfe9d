// A block of zeroed floats for the calculator's scratch and work arrays. A
// large block comes from the system as untouched zero pages, asked to be
// huge pages, so an array the evaluation never writes costs nothing and one
// it fills faults in 2 MiB at a time.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "formats/AnaSamples.h"

class ZeroedFloats {
public:
    explicit ZeroedFloats(std::size_t n) : data_(static_cast<float*>(std::calloc(n ? n : 1, sizeof(float)))) {
        if (data_) AdviseHugePages(data_, n * sizeof(float));
    }
    ~ZeroedFloats() { std::free(data_); }
    ZeroedFloats(const ZeroedFloats&) = delete;
    ZeroedFloats& operator=(const ZeroedFloats&) = delete;
    float* data() const { return data_; }

private:
    float* data_;
};
