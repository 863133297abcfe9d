/*
 * Holds the HTML page of the map and builds the script calls that are put into it. The template is
 * converted once to its file form and handed out by reference. The call builders pass each number
 * through formatNumber and each text through escapeScriptText, so that a caller's values stay
 * inside their arguments. Each marker stands once in the template on a line of its own, and as it
 * starts with // the browser reads it as a script comment. The marker lines must match the
 * constants in page.h exactly, since Show finds its insertion points by them.
 */
#include "page.h"

#include <charconv>
#include <cmath>

namespace orbisk {
namespace {

// Written with LF here; the file form has CR LF and a byte-order mark.
constexpr std::string_view kTemplate =
    R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
    <meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
    <title>Расположения точек на карте</title>
    <style type="text/css">
        html, body, .container {
            margin: 0;
            height: 100%;
            width: 100%;
        }
    </style>
    <script src=")" ORBISK_MAPS_HOST
    R"(/2.1/?load=package.full&amp;lang=ru-RU" type="text/javascript"></script>
    <script type="text/javascript">
    //<![CDATA[
        ymaps.ready(init);
        var myMap;

        function addCustomLine(latitudeStart, longitudeStart, latitudeEnd, longitudeEnd, hintText) {
            addCustomLines([[latitudeStart, longitudeStart], [latitudeEnd, longitudeEnd]], hintText);
        }

        function addCustomLines(coordArray, hintText) {
            myMap.geoObjects.add(new ymaps.Polyline(coordArray, {
                hintContent: hintText
            }, {
                draggable: false,
                strokeWidth: 5
            }));
        }

        function addCustomBubble(latitude, longitude, hintText, captionText) {
            myMap.geoObjects.add(new ymaps.Placemark([latitude, longitude], {
                hintContent: hintText,
                iconCaption: captionText
            }, {
                preset: 'islands#violetCircleDotIconWithCaption'
            }));
        }

        function init() {
            myMap = new ymaps.Map("map", {
                center: [55.76, 37.64],
                zoom: 10,
                controls: ['zoomControl', 'typeSelector', 'rulerControl']
            });

            // placemarks
//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_BUBBLE^^##&&##
            // lines
//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_LINE^^##&&##

            myMap.setBounds(myMap.geoObjects.getBounds(), { checkZoomRange: true }).then(function () {
                if (myMap.getZoom() > 16) {
                    myMap.setZoom(16);
                }
            });
        }
    //]]>
    </script>
</head>
<body>
    <div id="map" class="container"></div>
</body>
</html>
)";

std::string buildTemplate() {
    std::string out = "\xEF\xBB\xBF";
    for (char c : kTemplate) {
        // Every LF gets a CR in front, so kTemplate itself must hold bare LF; a CR LF in it would
        // come out as CR CR LF.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Widens each char to one UTF-16 unit, which is correct for ASCII only; a multi-byte UTF-8
// character would be split into wrong units.
void append(std::u16string& out, std::string_view ascii) {
    out.append(ascii.begin(), ascii.end());
}

} // namespace

const std::string& pageTemplate() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ makes this initialisation happen once even with several threads.
    static const std::string text = buildTemplate();
    return text;
}

std::u16string escapeScriptText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // The loop goes by index because the slash case looks back at the previous input character,
    // not at the output. For three slashes the first stays plain and the other two each get a
    // backslash.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'\'':
            out += u"\\'";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\n':
            out += u"\\n";
            break;
        // JavaScript counts U+2028 and U+2029 as line terminators, and before ES2019 a raw one
        // inside a string literal was a syntax error.
        case u'\u2028':
            out += u"\\u2028";
            break;
        case u'\u2029':
            out += u"\\u2029";
            break;
        case u'/':
            // "</" would end the script element; "//" would let a text carry
            // a copy of a marker line, which Show would fill with script.
            if (i > 0 && (text[i - 1] == u'<' || text[i - 1] == u'/')) out += u'\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::u16string formatNumber(double value) {
    std::u16string out;
    // Not a number in the script would be an undefined name; NaN keeps the script valid.
    if (!std::isfinite(value)) {
        append(out, std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity");
        return out;
    }
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317 characters, so 400 are enough.
    char buffer[400];
    // to_chars ignores the locale, so 55.1 becomes 55.100000 even where printf would write a
    // comma, which the script would read as an argument separator. It adds no terminating zero;
    // the length comes from the end pointer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    append(out, ec == std::errc() ? std::string_view(buffer, end - buffer) : std::string_view("NaN"));
    return out;
}

std::u16string bubbleCall(double latitude, double longitude, std::u16string_view hint,
                          std::u16string_view caption) {
    std::u16string out = u"addCustomBubble(";
    // The line ends in LF CR, and writePage puts another CR before the LF, so the file holds CR LF
    // CR. Show later looks for this text in the page it reads back, so the ending has to survive
    // that trip.
    out += formatNumber(latitude) + u", " + formatNumber(longitude) + u", '" + escapeScriptText(hint) +
           u"', '" + escapeScriptText(caption) + u"');\n\r";
    return out;
}

std::u16string lineCall(double latitudeStart, double longitudeStart, double latitudeEnd, double longitudeEnd,
                        std::u16string_view hint) {
    std::u16string out = u"addCustomLine(";
    out += formatNumber(latitudeStart) + u", " + formatNumber(longitudeStart) + u", " +
           formatNumber(latitudeEnd) + u", " + formatNumber(longitudeEnd) + u", '" + escapeScriptText(hint) +
           u"');\n\r";
    return out;
}

std::u16string linesCall(const double* latitudes, const double* longitudes, uint32_t count,
                         std::u16string_view hint) {
    std::u16string array = u"[";
    // If either pointer is null the call is still written, with an empty array. Otherwise both
    // arrays must hold at least count values.
    if (latitudes && longitudes) {
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) array += u",";
            // Points are written as latitude, longitude pairs: {1, 2} and {4, 5} give [[1.000000,
            // 4.000000],[2.000000, 5.000000]].
            array += u"[" + formatNumber(latitudes[i]) + u", " + formatNumber(longitudes[i]) + u"]";
        }
    }
    array += u"]";
    return u"addCustomLines(" + array + u", '" + escapeScriptText(hint) + u"');\n\r";
}

} // namespace orbisk
