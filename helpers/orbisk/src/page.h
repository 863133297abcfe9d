// Inside Orbisk: the compiled-in page template and the texts of the script
// calls inserted into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk {

constexpr std::u16string_view kBubbleMarker = u"//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_BUBBLE^^##&&##";
constexpr std::u16string_view kLineMarker = u"//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_LINE^^##&&##";

// The template as the file holds it: UTF-8 with a byte-order mark, CR LF lines.
const std::string& pageTemplate();

// A JavaScript string literal body: backslash, quote, CR, LF, "</", "//",
// U+2028 and U+2029 escaped.
std::u16string escapeScriptText(std::u16string_view text);
// Six decimals with a full stop, never through the locale.
std::u16string formatNumber(double value);

std::u16string bubbleCall(double latitude, double longitude, std::u16string_view hint,
                          std::u16string_view caption);
std::u16string lineCall(double latitudeStart, double longitudeStart, double latitudeEnd, double longitudeEnd,
                        std::u16string_view hint);
std::u16string linesCall(const double* latitudes, const double* longitudes, uint32_t count,
                         std::u16string_view hint);

} // namespace orbisk
