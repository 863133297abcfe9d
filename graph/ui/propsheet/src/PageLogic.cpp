/*
 * Turns clicks, typed texts and copied settings values into the states the sheet's pages show. The
 * page states follow one pattern: values are read from the block or a code, a click changes one of
 * them, and the dependent values are then worked out again. The text functions are pure and share
 * the small helpers in the unnamed namespace. WindowsPage instead edits the block it points to
 * directly, so its list map, selected position and current colours have to be kept in step with
 * the records. There the list is rebuilt first, then a window is selected, then shown.
 */
#include "propsheet/PageLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "graphsettings/TextFunctions.h"

namespace propsheet {

bool ExtraOptionState::load(const Struct_belvar* block, int graph) {
    if (!block || graph < 0 || graph >= kBelvarMaxGraphs) return false;
    lineType = block->type_line[graph];
    fillOn = block->type_fill[graph];
    fillMode = block->type_grf[graph];
    // Graph 0 has no graph before it, so the index test has to come before the read of valid[graph
    // - 1].
    previousAllowed = graph >= 1 && block->valid[graph - 1] == 1;
    workOutEnabledStates();
    return true;
}

void ExtraOptionState::workOutEnabledStates() {
    // Only steps (0) and broken lines (1) can be filled; any other type switches the fill off
    // below. fillMode is kept: dashed with fill on and mode 1 ends as fillOn 0, fillMode 1.
    const bool lineFillable = lineType == 0 || lineType == 1;
    fillOnEnabled = lineFillable;
    if (fillOn != 0 && lineFillable) {
        // Filling from the previous graph needs that graph to be on; otherwise the fill is
        // dropped, while the other two modes stay open to choose.
        if (fillMode == 2 && !previousAllowed) fillOn = 0;
        positiveEnabled = alternatingEnabled = true;
        previousEnabled = previousAllowed;
    } else {
        if (fillOn != 0) fillOn = 0;
        positiveEnabled = alternatingEnabled = previousEnabled = false;
    }
}

void ExtraOptionState::click(int id) {
    // The ids follow the order of the stored values, so 349 gives line type 3 and 354 below gives
    // fill mode 1.
    if (id >= 346 && id <= 350)
        lineType = id - 346;
    else if (id == 352)
        fillOn = 0;
    else if (id == 351)
        fillOn = 1;
    else if (id >= 353 && id <= 355)
        fillMode = id - 353;
    else
        return;
    workOutEnabledStates();
}

bool ExtraOptionState::apply(Struct_belvar* block, int graph) const {
    if (!block || graph < 0 || graph >= kBelvarMaxGraphs) return false;
    block->type_line[graph] = lineType;
    block->type_fill[graph] = fillOn;
    block->type_grf[graph] = fillMode;
    return true;
}

// Each code is a sum: 1 for no vertical lines, 4 for no horizontal lines, 8 for no vertical
// marking, 16 for no horizontal marking. Lines need their marking, horizontal lines the vertical
// one and vertical lines the horizontal one, which leaves nine of the sixteen combinations. No
// vertical marking, for example, is 8 + 4 = 12.
const std::array<GridCodeRow, 9> kGridCodes = {{
    {{1, 1, 1, 1}, 0},
    {{1, 1, 1, 0}, 1},
    {{1, 1, 0, 1}, 4},
    {{1, 1, 0, 0}, 5},
    {{0, 1, 0, 1}, 12},
    {{0, 1, 0, 0}, 13},
    {{1, 0, 1, 0}, 17},
    {{1, 0, 0, 0}, 21},
    {{0, 0, 0, 0}, 29},
}};

std::optional<GridFlags> gridFlagsOfCode(int32_t code) {
    for (const auto& row : kGridCodes)
        if (row.code == code) return row.flags;
    return std::nullopt;
}

void GridPageState::init() {
    // A code of no row leaves the flags as they were; the check boxes are then enabled from those
    // flags.
    if (auto f = gridFlagsOfCode(code)) flags = *f;
    horizontalLinesEnabled = flags.verticalMarking != 0;
    verticalLinesEnabled = flags.horizontalMarking != 0;
}

// Flags that match no row keep the previous code.
void GridPageState::recomputeCode() {
    for (const auto& row : kGridCodes)
        if (row.flags == flags) {
            code = row.code;
            return;
        }
}

void GridPageState::click(int id, bool checked) {
    const int32_t v = checked ? 1 : 0;
    switch (id) {
    case 241:
        flags.verticalMarking = v;
        // The lines are cleared when the marking is switched on as well as off. From code 0,
        // unchecking 241 gives 12, and checking it again gives 4, not 0, until 243 is checked too.
        flags.horizontalLines = 0;
        horizontalLinesEnabled = checked;
        break;
    case 242:
        flags.horizontalMarking = v;
        flags.verticalLines = 0;
        verticalLinesEnabled = checked;
        break;
    case 243:
        flags.horizontalLines = v;
        break;
    case 244:
        flags.verticalLines = v;
        break;
    default:
        return;
    }
    recomputeCode();
}

void ScalePageState::fill(const Struct_belvar& block, bool logAllowed) {
    logYAllowed = logAllowed;
    xSource = block.alt_coords;
    yType = block.type_y_axis;
    // An explicit X array always means the octave scale, whatever type_x_axis holds; this agrees
    // with init, which then leaves only radio 273 enabled.
    xType = block.alt_coords == 1 ? 2 : block.type_x_axis;
}

// Sets only which X radios may be chosen; xType is not corrected here. An unknown source leaves
// the enabled states as they are.
void ScalePageState::init() {
    switch (xSource) {
    case 0:
        uniformXEnabled = true, logXEnabled = true, octaveXEnabled = false;
        break;
    case 1:
        uniformXEnabled = false, logXEnabled = false, octaveXEnabled = true;
        break;
    case 2:
        uniformXEnabled = true, logXEnabled = false, octaveXEnabled = false;
        break;
    default:
        break;
    }
}

void ScalePageState::click(int id) {
    switch (id) {
    case 318:
        yType = 0;
        break;
    case 240:
        yType = 1;
        break;
    case 271:
        xType = 0;
        break;
    case 272:
        xType = 1;
        break;
    case 273:
        xType = 2;
        break;
    default:
        break;
    }
}

namespace {

// Characters outside ASCII become '?', which no number contains, so parsing stops there instead of
// misreading a truncated code unit.
std::string narrow(std::u16string_view text) {
    std::string s;
    for (char16_t c : text)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Widens unit by unit, which is right only for ASCII such as the number texts made here.
std::u16string widen(std::string_view text) {
    return {text.begin(), text.end()};
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The result is a view into the caller's text and must not outlive it.
std::u16string_view trim(std::u16string_view t) {
    while (!t.empty() && isBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back()))
        t.remove_suffix(1);
    return t;
}

// A decimal integer as the C library reads one: blanks, a sign, digits; 0
// when there are none; saturated instead of overflowing.
int64_t readDecimal(std::u16string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isBlank(t[i]))
        ++i;
    bool negative = false;
    // The index moves past either sign, but only '-' makes the result negative.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    int64_t v = 0;
    // The cap is applied after every digit, so the next v * 10 still fits in 64 bits however many
    // digits follow.
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - u'0'), int64_t{1} << 40);
    return negative ? -v : v;
}

// The end of a cut at `units` that keeps a surrogate pair whole.
std::size_t cutPoint(std::u16string_view text, std::size_t units) {
    if (text.size() <= units) return text.size();
    std::size_t n = units;
    // A high surrogate just before the cut would lose its partner, so it is dropped too: a cut at
    // 399 with one at index 398 keeps 398 units.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return n;
}

} // namespace

std::u16string formatEdge(double value) {
    if (value == 0) return u"0"; // -0 too
    // The shortest spelling that reads back exactly, in the C locale's form
    // whatever the process locale.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return u"0";
    return widen(std::string(buf, end));
}

double readEdge(std::u16string_view text) {
    std::string s = narrow(trim(text));
    std::replace(s.begin(), s.end(), ',', '.');
    if (s.empty()) return 0;
    double v = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars does not accept a leading plus, so it is skipped here.
    if (*b == '+') ++b;
    auto [ptr, ec] = std::from_chars(b, e, v);
    // Covers a text with no leading number and a value out of range. The end pointer is not
    // checked, so "2,5x" reads as 2.5.
    if (ec != std::errc()) return 0;
    (void)ptr;
    return v;
}

// A logarithmic axis keeps its minimum and width as powers of ten: minimum 1 and width 2 give the
// edges 10 and 1000. The width is added before raising to the power, not after.
void fillYEdges(const Struct_belvar& block, double& lower, double& upper) {
    if (block.type_y_axis != 1) {
        lower = block.math_min_y;
        upper = block.math_min_y + block.math_width_y;
        return;
    }
    if (!std::isfinite(block.math_min_y) || !std::isfinite(block.math_width_y)) return;
    lower = std::pow(10.0, block.math_min_y);
    upper = std::pow(10.0, block.math_min_y + block.math_width_y);
}

// Spaces are removed first, then only digits and '-' are accepted. With a current width of 3,
// "2.5" is refused and the cell shows "3"; "12" becomes 5, and "-3" or an empty text becomes 1.
LineWidthEdit checkLineWidthText(std::u16string_view text, int32_t current) {
    std::u16string t;
    for (char16_t c : text)
        if (c != u' ') t += c;
    const bool allowed =
        std::all_of(t.begin(), t.end(), [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
    if (!allowed) return {widen(std::to_string(current)), std::nullopt};
    const int64_t v = readDecimal(t);
    if (v > 5) return {u"5", 5};
    if (v <= 0) return {u"1", 1};
    return {t, static_cast<int32_t>(v)};
}

int32_t fontSizeAfterEdit(std::u16string_view text, int32_t stored) {
    // A text without digits reads as 0, which is below the minimum, so it keeps the stored size
    // just as "7" or "31" does.
    const int64_t v = readDecimal(text);
    if (v < kFontSizeMin || v > kFontSizeMax) return stored;
    return static_cast<int32_t>(v);
}

std::u16string cleanHeaderText(std::u16string_view text) {
    // Trimming before looking for the line feed keeps leading empty lines from counting as the
    // first line. The second trim removes the carriage return and blanks before the line feed:
    // "\r\n Title \r\nx" gives "Title".
    std::u16string_view t = trim(text);
    if (!t.empty()) {
        if (auto lf = t.find(u'\n'); lf != std::u16string_view::npos) t = trim(t.substr(0, lf));
    }
    if (t.size() >= kBelvarTextUnits) t = t.substr(0, cutPoint(t, kBelvarTextUnits - 1));
    return std::u16string(t);
}

LegendControls legendControlsOf(int32_t mode) {
    switch (mode) {
    case 0:
        return {false, false, true, false};
    case 1:
        return {true, true, true, false};
    case 2:
        return {true, true, false, true};
    default:
        return {true, true, std::nullopt, std::nullopt};
    }
}

// Undoes legendControlsOf for modes 0 to 2; with the legend unchecked the other box does not
// matter.
int32_t legendModeAfter(bool legendChecked, bool allValuesChecked) {
    if (!legendChecked) return 0;
    return allValuesChecked ? 1 : 2;
}

// Graph axes 1, 0, 1 give the group of axis 1 with graphs 0 and 2, then that of axis 0 with graph
// 1. Graphs with an axis out of range are left out.
std::vector<AxisGroup> groupGraphsByAxis(const Struct_belvar& block) {
    std::vector<AxisGroup> groups;
    const int32_t n = std::clamp(block.number, 0, kBelvarMaxGraphs);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t axis = block.graph_axis[i];
        if (axis < 0 || axis >= kBelvarAxisCount) continue;
        auto g =
            std::find_if(groups.begin(), groups.end(), [&](const AxisGroup& a) { return a.axis == axis; });
        // insert may move the vector's storage, so the iterator is taken from its result.
        if (g == groups.end()) g = groups.insert(groups.end(), AxisGroup{axis, {}});
        g->graphs.push_back(i);
    }
    return groups;
}

// Graphs not in the list keep their valid flag and do not count as users of an axis. UseAxis of
// axis 0 is never written.
void applyGraphChecks(Struct_belvar& block, const std::vector<std::pair<int32_t, bool>>& checked) {
    std::array<bool, kBelvarAxisCount> used{};
    for (auto [graph, on] : checked) {
        if (graph < 0 || graph >= kBelvarMaxGraphs) continue;
        block.valid[graph] = on ? 1 : 0;
        const int32_t axis = block.graph_axis[graph];
        if (on && axis >= 1 && axis < kBelvarAxisCount) used[axis] = true;
    }
    for (int axis = 1; axis < kBelvarAxisCount; ++axis)
        block.axis[axis].UseAxis = used[axis] ? 1 : 0;
}

std::u16string tagOfCommand(int command, std::u16string_view deltaSuffix) {
    struct Tag {
        int command;
        std::u16string_view text;
        bool delta;
    };
    static constexpr Tag kTags[] = {
        {501, u"<Name>", false},  {502, u"<ValueX>", false}, {503, u"<ValueY>", false},
        {504, u"<DeltaY>", true}, {505, u"<DeltaX>", true},
    };
    for (const auto& t : kTags)
        if (t.command == command)
            return std::u16string(t.text) + (t.delta ? std::u16string(deltaSuffix) : u"");
    return {};
}

std::u16string fieldText(const char16_t* field, std::size_t units) {
    std::size_t n = 0;
    while (n < units && field[n])
        ++n;
    return {field, n};
}

void setFieldText(char16_t* field, std::size_t units, std::u16string_view text) {
    // Without this test units - 1 would wrap round to a huge size.
    if (units == 0) return;
    const std::size_t n = cutPoint(text, units - 1);
    // The whole field is zeroed, which supplies the terminator and leaves nothing of a longer old
    // text. The text must therefore not be a view into the same field.
    std::fill(field, field + units, u'\0');
    std::copy_n(text.data(), n, field);
}

int32_t WindowsPage::windowAt(int32_t position) const {
    auto it = listMap_.find(position);
    return it == listMap_.end() ? -1 : it->second;
}

// Searches the map by value; the entry under -1 stands for no selection and is not a list
// position.
int32_t WindowsPage::positionOf(int32_t window) const {
    for (auto [position, index] : listMap_)
        if (index == window && position >= 0) return position;
    return -1;
}

// Switched-off graphs stay in the list as disabled entries, so an entry's position equals its
// graph number. selectBinding relies on this when it stores the entry as GraphIndex.
std::vector<WindowsPage::BindingEntry> WindowsPage::bindingEntries() const {
    std::vector<BindingEntry> entries;
    const int32_t n = std::clamp(block_->number, 0, kBelvarMaxGraphs);
    for (int32_t i = 0; i < n; ++i)
        entries.push_back({fieldText(block_->graph_text[i], kBelvarTextUnits), block_->valid[i] != 0});
    return entries;
}

int32_t WindowsPage::firstEnabledBinding() const {
    const auto entries = bindingEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].enabled) return static_cast<int32_t>(i);
    return 0;
}

bool WindowsPage::addEnabled() const {
    return std::any_of(std::begin(block_->windows), std::end(block_->windows),
                       [](const AdditionalWindowRecord& w) { return !w.Visible; });
}

void WindowsPage::init() {
    // The binding has to be set first, because showCurrent may copy it into a window that has no
    // text yet.
    bindingSelection = firstEnabledBinding();
    rebuildList();
    selectCurrent();
    showCurrent();
}

// Positions run without gaps while window numbers may not: with windows 0 and 4 visible the texts
// are "1" and "5", and position 1 maps to window 4. The selection is not touched, so callers
// select again afterwards.
void WindowsPage::rebuildList() {
    listMap_.clear();
    listTexts_.clear();
    listMap_[-1] = -1;
    for (int32_t i = 0; i < kBelvarWindowCount; ++i)
        if (block_->windows[i].Visible) {
            listMap_[static_cast<int32_t>(listTexts_.size())] = i;
            listTexts_.push_back(widen(std::to_string(i + 1)));
        }
}

// Keeps the current window while it is visible, else falls back to the first listed one, or to -1
// for an empty list.
void WindowsPage::selectCurrent() {
    if (currentIndex >= 0 && currentIndex < kBelvarWindowCount && block_->windows[currentIndex].Visible) {
        selected_ = positionOf(currentIndex);
        return;
    }
    currentIndex = windowAt(0);
    selected_ = currentIndex >= 0 ? 0 : -1;
}

// Showing a window can also change it. An empty text marks a window as new and gives it the
// default text and the page's current colours; after that the page takes over the window's colours
// and graph.
void WindowsPage::showCurrent() {
    if (currentIndex < 0 || currentIndex >= kBelvarWindowCount) return;
    AdditionalWindowRecord& w = block_->windows[currentIndex];
    if (w.Text[0] == u'\0') {
        w.Visible = 1;
        setFieldText(w.Text, kBelvarWindowTextUnits, kNewWindowText);
        // A point index other than 0 counts as already set, so the window keeps its point and
        // graph.
        if (w.PointIndex == 0) {
            w.GraphIndex = bindingSelection;
            w.PointIndex = cursorPoint;
        }
        w.TextColor = currentTextColor;
        w.FonColor = currentFonColor;
    }
    // 0xFFFFFFFF stands for the automatic colour; it is replaced by the actual one, which is also
    // written back to the record.
    currentFonColor = w.FonColor == 0xFFFFFFFFu ? automaticFonColor : w.FonColor;
    w.FonColor = currentFonColor;
    currentTextColor = w.TextColor == 0xFFFFFFFFu ? automaticTextColor : w.TextColor;
    w.TextColor = currentTextColor;
    bindingSelection = w.GraphIndex;
}

bool WindowsPage::add() {
    int32_t index = -1;
    for (int32_t i = 0; i < kBelvarWindowCount && index < 0; ++i)
        if (!block_->windows[i].Visible) index = i;
    if (index < 0) return false;
    block_->windows[index].Visible = 1;
    block_->windows[index].PointIndex = block_->position_of_cursor;
    currentIndex = index;
    rebuildList();
    const int32_t p = positionOf(index);
    // The colour is chosen by list position, wrapping round at the palette's end, and must be set
    // before selectPosition, whose showCurrent copies it into the new window. With windows 0 and 2
    // in use, the new one is window 1 at position 1 and gets palette entry 1.
    currentTextColor = kBelvarPalette[p % kBelvarPaletteSize];
    selectPosition(p);
    return true;
}

void WindowsPage::remove() {
    if (currentIndex < 0 || currentIndex >= kBelvarWindowCount) return;
    AdditionalWindowRecord& w = block_->windows[currentIndex];
    w.Visible = 0;
    // Clearing the text makes showCurrent treat this record as new when add uses it again.
    std::fill(std::begin(w.Text), std::end(w.Text), u'\0');
    rebuildList();
    selectCurrent();
    showCurrent();
}

// A position not in the list makes the current window -1, and showCurrent then does nothing.
void WindowsPage::selectPosition(int32_t position) {
    selected_ = position;
    currentIndex = windowAt(position);
    showCurrent();
}

void WindowsPage::selectBinding(int32_t entry) {
    bindingSelection = entry;
    if (currentIndex >= 0 && currentIndex < kBelvarWindowCount)
        block_->windows[currentIndex].GraphIndex = entry;
}

// Dropping carriage returns undoes the CR LF form editText produces, so the limit counts a line
// break as one unit. An empty text makes the next showCurrent fill the window with defaults again.
void WindowsPage::storeText(std::u16string_view text) {
    if (currentIndex < 0 || currentIndex >= kBelvarWindowCount) return;
    std::u16string t;
    for (char16_t c : text)
        if (c != u'\r') t += c;
    setFieldText(block_->windows[currentIndex].Text, kBelvarWindowTextUnits, t);
}

std::u16string WindowsPage::editText() const {
    if (currentIndex < 0 || currentIndex >= kBelvarWindowCount) return {};
    std::u16string out;
    for (char16_t c : fieldText(block_->windows[currentIndex].Text, kBelvarWindowTextUnits)) {
        if (c == u'\n') out += u'\r';
        out += c;
    }
    return out;
}

} // namespace propsheet
