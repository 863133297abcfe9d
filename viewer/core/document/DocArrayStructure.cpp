// The data set's construction and its display-settings line.
#include "document/DocArrayStructure.h"

#include <cmath>
#include <limits>
#include <new>

#include "graphexport/CellScanner.h"
#include "report/Report.h"
#include "varnik/os/text.h"

namespace {

// The three slots start as a signal of 1 Hz in floats with unit factors.
SignalDescription slotDefaults() {
    SignalDescription s;
    s.format = "f2";
    s.frequency = 1, s.scale = 1, s.gain = 1, s.maxLevel = 1, s.sensitivity = 1, s.amplifierGain = 1;
    s.lsbWeight = 0;
    return s;
}

// A float truncated to an int, saturating (NaN gives 0).
int32_t truncated(float v) {
    if (std::isnan(v)) return 0;
    // Tested before the cast, which is undefined for a value that does not fit. As a float
    // 2147483647.0f is 2147483648, so the largest value that reaches the cast is 2147483520.
    if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

void setAt(std::vector<int32_t>& list, int32_t index, int32_t value) {
    if (index < 0) return; // no curve chosen
    // Gaps are filled with 0: index 3 in an empty list gives four entries.
    if (list.size() <= static_cast<std::size_t>(index)) list.resize(static_cast<std::size_t>(index) + 1, 0);
    list[static_cast<std::size_t>(index)] = value;
}

// One setting: its key and what its number changes. The value arrives as a float, which holds
// whole numbers exactly up to 16777216; larger ones may already be rounded before truncated() sees
// them.
struct SettingKey {
    std::string_view key;
    void (*apply)(DocArrayStructure&, float);
};

// Settings take effect in the order of the line, not of this table. ClrGrf and LineWidth write at
// the curve index ind holds at that moment, so "ind" has to come before them: "#ind 2#ClrGrf 255"
// sets curveColors[2] to 255.
const SettingKey kSettingKeys[] = {
    {"XAxisType", [](DocArrayStructure& d, float v) { d.xKind = truncated(v); }},
    {"TypeXAxis", [](DocArrayStructure& d, float v) { d.TypeXAxis = truncated(v); }},
    {"TypeYAxis", [](DocArrayStructure& d, float v) { d.TypeYAxis = truncated(v); }},
    {"TypeYData", [](DocArrayStructure& d, float v) { d.TypeYData = truncated(v); }},
    {"Spectr", [](DocArrayStructure& d, float v) { d.Spectr = truncated(v); }},
    {"TypeLine", [](DocArrayStructure& d, float v) { d.TypeLine = truncated(v); }},
    {"ClrFon", [](DocArrayStructure& d, float v) { d.ClrFon = truncated(v); }},
    {"ClrGrd", [](DocArrayStructure& d, float v) { d.ClrGrd = truncated(v); }},
    {"MathLX", [](DocArrayStructure& d, float v) { d.MathLX = v; }},
    {"MathDX", [](DocArrayStructure& d, float v) { d.MathDX = v; }},
    {"MathLY", [](DocArrayStructure& d, float v) { d.MathLY = v; }},
    {"MathDY", [](DocArrayStructure& d, float v) { d.MathDY = v; }},
    {"ind",
     [](DocArrayStructure& d, float v) {
         const int32_t i = truncated(v);
         // An index outside 0 to 199 falls back to curve 0, which also bounds how far an index set
         // here lets setAt grow the lists.
         d.ind = i < 0 || i >= 200 ? 0 : i;
     }},
    {"ClrGrf", [](DocArrayStructure& d, float v) { setAt(d.curveColors, d.ind, truncated(v)); }},
    {"LineWidth", [](DocArrayStructure& d, float v) { setAt(d.curveWidths, d.ind, truncated(v)); }},
    {"Plotter",
     [](DocArrayStructure& d, float v) {
         // This can switch plotter on but not off: 0, or 0.5 after truncation, leaves it as it
         // was.
         if (truncated(v) != 0) d.plotter = 1;
     }},
};

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

DocArrayStructure::DocArrayStructure()
    : fileSignal(slotDefaults()), initialRequest(slotDefaults()), currentRequest(slotDefaults()) {
    // When memory runs out graphSettings stays empty and the object is still built, so code that
    // uses graphSettings must test it first.
    graphSettings.reset(new (std::nothrow) Struct_belvar());
    if (!graphSettings)
        DebugReport(kReportNotCreated, "Lorvane.exe", "LorvaneDoc", "DocArrayStructure::DocArrayStructure",
                    "Point 4000_EXIT");
}

DocArrayStructure::~DocArrayStructure() = default;

// Reads "#key value" pairs in one pass with two states: a key runs up to a blank, its value up to
// the next "#" or the end of the text. A completed pair is looked up without regard to case and
// applied at once. An unknown key changes no setting, and a key with nothing after it is not
// applied. The answer is 0 in every case.
int32_t DocArrayStructure::ParseDisplaySettings(std::string_view line) {
    if (line.empty()) return 0;
    bool inValue = false;
    std::size_t lastHash = 0, space = 0;
    std::string_view key;
    float number = 0; // a value without a number keeps the previous key's
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool last = i + 1 == line.size();
        if (!inValue) {
            if (c == '#') continue;
            if (c == ' ') {
                // The first key may come without a "#" and then starts at position 0.
                const std::size_t from = line[lastHash] == '#' ? lastHash + 1 : lastHash;
                key = line.substr(from, i - from);
                space = i;
                inValue = true;
            }
            continue;
        }
        if (c != '#' && !last) continue;
        // The end of the text ends a value as a line end does: its last
        // character is part of the value unless it is the line end.
        const std::size_t stop = (last && c != '#' && !isLineEnd(c)) ? i + 1 : i;
        const std::string_view value = line.substr(space, stop - space);
        float v = 0;
        if (graphexport::scanNumberPrefix(reinterpret_cast<const uint8_t*>(value.data()),
                                          reinterpret_cast<const uint8_t*>(value.data() + value.size()), v))
            number = v;
        lastHash = i;
        inValue = false;
        for (const SettingKey& k : kSettingKeys)
            if (varnik::os::equalsNoCase(k.key, key)) k.apply(*this, number);
        key = {};
    }
    return 0;
}
