// The read-out formats of the XY plotter. A format comes from a document
// (a column's name and unit around a conversion) and is checked once, when
// it is set: its first floating conversion (flags "-+ #0", a width and a
// precision of at most 100 each, an optional 'l' or 'L', and one of
// e E f F g G a A) takes the value; "%%" is one percent sign; every other
// character, a later floating conversion and any other conversion (%n, %s,
// %d, '*') included, is copied as the text it is. A format without a
// floating conversion gives way to the default, "%g". No format from outside
// ever reaches printf: printf sees only the one conversion rebuilt here.
#pragma once

#include <string>
#include <string_view>

namespace varnik::sim {

class ReadoutFormat {
public:
    static constexpr std::string_view kDefault = "%g";
    static constexpr int kMaxWidth = 100, kMaxPrecision = 100;

    ReadoutFormat() { set(kDefault); }
    // True when the format had its own floating conversion; false when the
    // default takes its place.
    bool set(std::string_view format);
    std::string apply(double value) const;
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::string before_, spec_, after_; // literal text, printf conversion, literal text
};

} // namespace varnik::sim
