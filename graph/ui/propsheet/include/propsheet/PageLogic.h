// The rules of the graph property sheet's pages, without windows.
//
// Each page of the sheet keeps a few values or a copy of the settings block
// and changes them by fixed rules when the user clicks or types: the line and
// fill choice of one graph, the nine grid codes, the visible edges as texts,
// the line width and font size checks, the header line cleaning, the
// legend controls, the grouping of graphs by axis, and the additional
// windows with their list. The wx pages only move values between these
// states and their controls, so every rule is tested headless here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphsettings/Struct_belvar.h"

namespace propsheet {

// Line type, fill on and fill mode of one graph, with the enabled states of
// the fill radios ("С заполнением", "Положительное", "Знакопеременное",
// "От предыдущего графика").
struct ExtraOptionState {
    int32_t lineType = 0; // 0 steps, 1 broken, 2 points, 3 dashed, 4 dash-dotted
    int32_t fillOn = 0;
    int32_t fillMode = 0; // 0 positive, 1 alternating, 2 from the previous graph
    bool previousAllowed = false;
    bool fillOnEnabled = true;
    bool positiveEnabled = true;
    bool alternatingEnabled = true;
    bool previousEnabled = true;

    // Reads the graph's values from the block; false (and nothing read) for
    // no block or a graph outside 0..239.
    bool load(const Struct_belvar* block, int graph);
    void workOutEnabledStates();
    // A radio of the dialog was clicked (346..350, 351, 352, 353..355).
    void click(int id);
    // Writes type_line, type_fill and type_grf of the graph.
    bool apply(Struct_belvar* block, int graph) const;
};

// The grid page's four flags and its code (a bit set of the elements not drawn).
struct GridFlags {
    int32_t verticalMarking = 1;
    int32_t horizontalMarking = 1;
    int32_t horizontalLines = 1;
    int32_t verticalLines = 1;
    bool operator==(const GridFlags&) const = default;
};

struct GridCodeRow {
    GridFlags flags;
    int32_t code;
};
// The nine combinations the page produces.
extern const std::array<GridCodeRow, 9> kGridCodes;

// The row of a code; nothing for a code of no row.
std::optional<GridFlags> gridFlagsOfCode(int32_t code);

struct GridPageState {
    GridFlags flags;
    int32_t code = 0;
    bool horizontalLinesEnabled = true; // check box 243
    bool verticalLinesEnabled = true;   // check box 244

    // The page's initialisation from the code the control filled in.
    void init();
    // Check box 241..244 clicked with its new state.
    void click(int id, bool checked);
    void recomputeCode();
};

// The scale page: the scale types and which radios may be chosen.
struct ScalePageState {
    bool logYAllowed = false;
    int32_t xSource = 0;         // alt_coords: 0 uniform, 1 explicit X array, 2 date-time X
    int32_t yType = 0;           // 0 uniform, 1 logarithmic
    int32_t xType = 0;           // 0 uniform, 1 logarithmic, 2 1/n octave
    bool uniformXEnabled = true; // 271
    bool logXEnabled = true;     // 272
    bool octaveXEnabled = true;  // 273

    // The values the control fills in from the block.
    void fill(const Struct_belvar& block, bool logAllowed);
    void init();
    // Radio 318, 240, 271, 272 or 273 clicked.
    void click(int id);
};

// An edge as the page writes it: the shortest text that reads back as the
// same value ("2.3", never "2.299999"), with "." as the point; very large
// or small values in the exponent form ("1e+20").
std::u16string formatEdge(double value);
// An edge as typed: "." or "," as the decimal point, blanks around allowed;
// text that is not a number gives 0.
double readEdge(std::u16string_view text);
// The Y edges the control fills into the grid page from the block; the
// previous edges are kept when a logarithmic window is not finite.
void fillYEdges(const Struct_belvar& block, double& lower, double& upper);

// A line width typed into the tree: what the cell shows, and the width taken
// (nothing when the text is refused and the cell shows the current width).
struct LineWidthEdit {
    std::u16string shown;
    std::optional<int32_t> taken;
};
LineWidthEdit checkLineWidthText(std::u16string_view text, int32_t current);

// A font size edit left with `text`: the size kept (8..30, else the stored one).
int32_t fontSizeAfterEdit(std::u16string_view text, int32_t stored);
constexpr int32_t kFontSizeMin = 8;
constexpr int32_t kFontSizeMax = 30;

// The header line as the caption page keeps it: trimmed, its first line,
// at most 199 characters.
std::u16string cleanHeaderText(std::u16string_view text);

// The legend controls of a legend mode: 320 checked, radios enabled, 359
// and 347 checked (nothing: left as they are).
struct LegendControls {
    bool legendChecked = false;
    bool radiosEnabled = false;
    std::optional<bool> allValues;
    std::optional<bool> abscissaOnly;
};
LegendControls legendControlsOf(int32_t mode);
// The legend mode after a click on 320, 359 or 347 with the boxes' states.
int32_t legendModeAfter(bool legendChecked, bool allValuesChecked);

// The display page's tree: one group per axis in order of first use.
struct AxisGroup {
    int32_t axis = 0;
    std::vector<int32_t> graphs;
};
std::vector<AxisGroup> groupGraphsByAxis(const Struct_belvar& block);
// The display page's apply: `checked` holds each listed graph's check state;
// valid follows it, and UseAxis of axes 1..3 follows whether a checked graph uses it.
void applyGraphChecks(Struct_belvar& block, const std::vector<std::pair<int32_t, bool>>& checked);

// The tags the window text edit's menu inserts (commands 501 to 505); the
// two delta tags are followed by the hint on the window number (the page
// passes it translated).
inline constexpr std::u16string_view kDeltaSuffix = u"<Li(замените i на номер окна)>";
std::u16string tagOfCommand(int command, std::u16string_view deltaSuffix = kDeltaSuffix);
inline constexpr std::u16string_view kNewWindowText = u"<Name>\n<ValueY>\n<ValueX>";
// The longest window text, in UTF-16 units (the field keeps its terminator).
constexpr std::size_t kMaxWindowTextUnits = kBelvarWindowTextUnits - 1;

// The additional-windows page over its copy of the block.
class WindowsPage {
public:
    explicit WindowsPage(Struct_belvar* block) : block_(block) {}

    int32_t cursorPoint = 0;
    int32_t currentIndex = -1;
    uint32_t currentFonColor = 0xD2D2D2;
    uint32_t currentTextColor = 0;
    // The automatic colours the colour buttons offer.
    uint32_t automaticFonColor = 0xD2D2D2;
    uint32_t automaticTextColor = 0;

    // Window numbers of list 325 by position, and the window of each position.
    const std::vector<std::u16string>& listTexts() const { return listTexts_; }
    int32_t windowAt(int32_t position) const;
    int32_t positionOf(int32_t window) const; // -1 when not listed
    int32_t selectedPosition() const { return selected_; }
    // The binding list: graph names, with the entries of switched-off graphs disabled.
    struct BindingEntry {
        std::u16string text;
        bool enabled;
    };
    std::vector<BindingEntry> bindingEntries() const;
    int32_t firstEnabledBinding() const;
    int32_t bindingSelection = 0;
    bool controlsEnabled() const { return currentIndex >= 0; }
    bool addEnabled() const; // false while all 99 windows are in use

    void init();
    void rebuildList();
    void selectCurrent();
    void showCurrent();
    // Add: false, with nothing changed, when all 99 windows are in use.
    bool add();
    void remove();
    void selectPosition(int32_t position);
    void selectBinding(int32_t entry);
    // The edited text (carriage returns dropped, at most 399 units, never
    // ending inside a surrogate pair) into the current window.
    void storeText(std::u16string_view text);
    // Edit 326's text for the current window (line feeds as CR LF).
    std::u16string editText() const;

private:
    Struct_belvar* block_;
    std::map<int32_t, int32_t> listMap_;
    std::vector<std::u16string> listTexts_;
    int32_t selected_ = -1;
};

// UTF-16 text of a block's fixed field, up to its terminator.
std::u16string fieldText(const char16_t* field, std::size_t units);
// Stores text into a fixed field, cut to units - 1 without splitting a pair.
void setFieldText(char16_t* field, std::size_t units, std::u16string_view text);

} // namespace propsheet
