// The graph settings block: the complete, flat settings snapshot of one graph
// control, shared by the graph control, the results viewer and the
// oscilloscope program.
//
// The block is a binary interface of exactly 294,816 bytes, little-endian,
// with no pointers: hosts hand it to the control by address and the control
// copies it with one memcpy, the oscilloscope stores it as a raw image, and
// the graph configuration XML is its text form. Every offset below is pinned
// by a static_assert, the records' inner offsets included; texts are UTF-16
// (char16_t), never wchar_t. The constructor, SetDefaultGridSettings and
// CheckGridSettings are the one definition of the defaults and of the rules
// a block must keep, so the three deliverables build and accept alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr uint32_t kBelvarBlockSize = 294816;
constexpr int32_t kBelvarTypeStruct = 2019;
constexpr int kBelvarMaxGraphs = 240;
constexpr int kBelvarAxisCount = 4;
constexpr int kBelvarWindowCount = 99;
constexpr int kBelvarCursorCount = 240;
constexpr int kBelvarTextUnits = 200;        // a text field: at most 199 units and the terminator
constexpr int kBelvarWindowTextUnits = 400;  // the additional window's text field
constexpr int32_t kBelvarMaxPoints = 600000; // points per graph the control can hold
constexpr int kBelvarPaletteSize = 47;

// One value axis (4 of them; the axis index is the record's position).
struct AxisRecord {
    int32_t Side;    // 0..3: sides 0 and 3 take room from the left margin, 1 and 2 from the right
    uint8_t UseAxis; // axis in use
    uint8_t padding[3];
    float Multiplicative;
    float Additive;
    int32_t band_width;  // extent of the label band, computed by the control
    int32_t label_width; // widest label of the last formatting
    uint32_t Color;      // 0x00BBGGRR
    char16_t Text[kBelvarTextUnits];

    AxisRecord();
};

// A window that shows the value of one point (99 of them).
struct AdditionalWindowRecord {
    uint8_t Visible;
    uint8_t padding[3];
    int32_t GraphIndex;
    int32_t PointIndex;
    int32_t WindowPointX;
    int32_t WindowPointY;
    uint32_t TextColor;
    uint32_t FonColor;
    char16_t Text[kBelvarWindowTextUnits];

    AdditionalWindowRecord();
};

// An additional cursor (240 of them).
struct CursorRecord {
    int32_t Visible;
    int32_t ViewLine;
    int32_t Shape;     // marker shape 0..4
    int32_t PositionX; // point index
    double PositionY;
    int32_t IndexGraph; // -1: none
    int32_t Color;      // -1: the control's cursor colour
    int32_t BindGraph;
    int32_t padding;

    CursorRecord();
};

// Zeroes the first 24 bytes and BindGraph; IndexGraph and Color become -1.
void InitCursorRecord(CursorRecord& record);

struct Struct_belvar {
    uint32_t sizeofgrid;
    int32_t left_x;
    int32_t right_x;
    int32_t top_y;
    int32_t bottom_y;
    int32_t width_x;
    int32_t height_y;
    int32_t number_of_strings_in_hat;
    int32_t cursor_x;
    int32_t step;
    int32_t mouse_x;
    int32_t mouse_y;
    int32_t timer;
    int32_t update;
    int32_t spectr;
    int32_t reserved1;
    int32_t font_size;
    int32_t make_upor;
    int32_t number;
    int32_t ind;
    int32_t countViewX;
    int32_t position_of_cursor;
    int32_t size;

    int32_t type_grf[kBelvarMaxGraphs];
    int32_t type_line[kBelvarMaxGraphs];
    int32_t type_fill[kBelvarMaxGraphs];
    int32_t valid[kBelvarMaxGraphs];
    int32_t type_abs;
    int32_t type_x_axis;
    int32_t type_y_axis;
    int32_t type_struct;
    int32_t indexViewX_left;
    int32_t indexViewX_rigth;
    int32_t line_width[kBelvarMaxGraphs];
    int32_t graph_axis[kBelvarMaxGraphs];
    uint8_t padding1[4];
    double reserved2;
    double math_width_y;
    double reserved3;
    double math_min_y;
    double upor_delta;
    double upor_down;
    double upor_up;
    double x_first;
    double x_end;
    double reserved4;

    char16_t frm1[kBelvarTextUnits];
    char16_t frm2[kBelvarMaxGraphs][kBelvarTextUnits];
    char16_t graph_text[kBelvarMaxGraphs][kBelvarTextUnits];
    char16_t caption[kBelvarTextUnits];
    char16_t text_x_axis[kBelvarTextUnits];
    char16_t font_name[kBelvarTextUnits];

    uint32_t graph_color[kBelvarMaxGraphs];
    uint32_t cursor_color;
    uint32_t digits_color;
    uint32_t fon_color;
    uint32_t grid_color;
    uint32_t legend_color;
    int32_t show_scale_prop_page;
    int32_t alt_coords;
    int32_t draw_header;
    AxisRecord axis[kBelvarAxisCount];
    AdditionalWindowRecord windows[kBelvarWindowCount];
    int32_t fontSizeLegend;
    int32_t graph_type_info[kBelvarMaxGraphs];
    int32_t showLegend;
    int32_t showCursor;
    CursorRecord cursors[kBelvarCursorCount];
    int32_t flagUsingAddCursors;
    uint8_t padding2[4];

    // Zero-fills the block (so the fields the defaults leave alone are
    // zero, not whatever the memory held), builds the records and applies
    // SetDefaultGridSettings.
    Struct_belvar();
};

// Stores every default; leaves reserved1, type_line, reserved4, draw_header
// and the cursor records as they are. A null block is ignored.
void SetDefaultGridSettings(Struct_belvar* block);

// Validates and normalises a block in place. False, with the block
// unchanged, for a null block, fewer than 2 or more than 600,000 points,
// alt_coords outside 0..2, or x_end not above x_first (NaN included).
// Otherwise the visible window, the X scale type, the main cursor and the
// graph count and index are brought into range and the answer is true, with
// 0 <= indexViewX_left < indexViewX_rigth < size.
bool CheckGridSettings(Struct_belvar* block);

// The 47 colours graph i takes by default (palette[i mod 47]).
extern const uint32_t kBelvarPalette[kBelvarPaletteSize];

// The control's Y window properties (Mathly lower edge, Mathdy height, in Y
// units) from the block's window in scale units, and back. On a logarithmic
// Y scale (type 1) the scale units are decades; any other type copies.
struct MathYWindow {
    double Mathly;
    double Mathdy;
};
struct ScaleYWindow {
    double math_min_y;
    double math_width_y;
};
MathYWindow ScaleToMathY(int32_t type_y_axis, double math_min_y, double math_width_y);
ScaleYWindow MathYToScale(int32_t type_y_axis, double Mathly, double Mathdy);

// The layout, pinned.
static_assert(sizeof(AxisRecord) == 428);
static_assert(offsetof(AxisRecord, Side) == 0);
static_assert(offsetof(AxisRecord, UseAxis) == 4);
static_assert(offsetof(AxisRecord, padding) == 5);
static_assert(offsetof(AxisRecord, Multiplicative) == 8);
static_assert(offsetof(AxisRecord, Additive) == 12);
static_assert(offsetof(AxisRecord, band_width) == 16);
static_assert(offsetof(AxisRecord, label_width) == 20);
static_assert(offsetof(AxisRecord, Color) == 24);
static_assert(offsetof(AxisRecord, Text) == 28);

static_assert(sizeof(AdditionalWindowRecord) == 828);
static_assert(offsetof(AdditionalWindowRecord, Visible) == 0);
static_assert(offsetof(AdditionalWindowRecord, padding) == 1);
static_assert(offsetof(AdditionalWindowRecord, GraphIndex) == 4);
static_assert(offsetof(AdditionalWindowRecord, PointIndex) == 8);
static_assert(offsetof(AdditionalWindowRecord, WindowPointX) == 12);
static_assert(offsetof(AdditionalWindowRecord, WindowPointY) == 16);
static_assert(offsetof(AdditionalWindowRecord, TextColor) == 20);
static_assert(offsetof(AdditionalWindowRecord, FonColor) == 24);
static_assert(offsetof(AdditionalWindowRecord, Text) == 28);

static_assert(sizeof(CursorRecord) == 40);
static_assert(offsetof(CursorRecord, Visible) == 0);
static_assert(offsetof(CursorRecord, ViewLine) == 4);
static_assert(offsetof(CursorRecord, Shape) == 8);
static_assert(offsetof(CursorRecord, PositionX) == 12);
static_assert(offsetof(CursorRecord, PositionY) == 16);
static_assert(offsetof(CursorRecord, IndexGraph) == 24);
static_assert(offsetof(CursorRecord, Color) == 28);
static_assert(offsetof(CursorRecord, BindGraph) == 32);
static_assert(offsetof(CursorRecord, padding) == 36);

static_assert(sizeof(Struct_belvar) == kBelvarBlockSize);
static_assert(offsetof(Struct_belvar, sizeofgrid) == 0);
static_assert(offsetof(Struct_belvar, left_x) == 4);
static_assert(offsetof(Struct_belvar, right_x) == 8);
static_assert(offsetof(Struct_belvar, top_y) == 12);
static_assert(offsetof(Struct_belvar, bottom_y) == 16);
static_assert(offsetof(Struct_belvar, width_x) == 20);
static_assert(offsetof(Struct_belvar, height_y) == 24);
static_assert(offsetof(Struct_belvar, number_of_strings_in_hat) == 28);
static_assert(offsetof(Struct_belvar, cursor_x) == 32);
static_assert(offsetof(Struct_belvar, step) == 36);
static_assert(offsetof(Struct_belvar, mouse_x) == 40);
static_assert(offsetof(Struct_belvar, mouse_y) == 44);
static_assert(offsetof(Struct_belvar, timer) == 48);
static_assert(offsetof(Struct_belvar, update) == 52);
static_assert(offsetof(Struct_belvar, spectr) == 56);
static_assert(offsetof(Struct_belvar, reserved1) == 60);
static_assert(offsetof(Struct_belvar, font_size) == 64);
static_assert(offsetof(Struct_belvar, make_upor) == 68);
static_assert(offsetof(Struct_belvar, number) == 72);
static_assert(offsetof(Struct_belvar, ind) == 76);
static_assert(offsetof(Struct_belvar, countViewX) == 80);
static_assert(offsetof(Struct_belvar, position_of_cursor) == 84);
static_assert(offsetof(Struct_belvar, size) == 88);
static_assert(offsetof(Struct_belvar, type_grf) == 92);
static_assert(offsetof(Struct_belvar, type_line) == 1052);
static_assert(offsetof(Struct_belvar, type_fill) == 2012);
static_assert(offsetof(Struct_belvar, valid) == 2972);
static_assert(offsetof(Struct_belvar, type_abs) == 3932);
static_assert(offsetof(Struct_belvar, type_x_axis) == 3936);
static_assert(offsetof(Struct_belvar, type_y_axis) == 3940);
static_assert(offsetof(Struct_belvar, type_struct) == 3944);
static_assert(offsetof(Struct_belvar, indexViewX_left) == 3948);
static_assert(offsetof(Struct_belvar, indexViewX_rigth) == 3952);
static_assert(offsetof(Struct_belvar, line_width) == 3956);
static_assert(offsetof(Struct_belvar, graph_axis) == 4916);
static_assert(offsetof(Struct_belvar, padding1) == 5876);
static_assert(offsetof(Struct_belvar, reserved2) == 5880);
static_assert(offsetof(Struct_belvar, math_width_y) == 5888);
static_assert(offsetof(Struct_belvar, reserved3) == 5896);
static_assert(offsetof(Struct_belvar, math_min_y) == 5904);
static_assert(offsetof(Struct_belvar, upor_delta) == 5912);
static_assert(offsetof(Struct_belvar, upor_down) == 5920);
static_assert(offsetof(Struct_belvar, upor_up) == 5928);
static_assert(offsetof(Struct_belvar, x_first) == 5936);
static_assert(offsetof(Struct_belvar, x_end) == 5944);
static_assert(offsetof(Struct_belvar, reserved4) == 5952);
static_assert(offsetof(Struct_belvar, frm1) == 5960);
static_assert(offsetof(Struct_belvar, frm2) == 6360);
static_assert(offsetof(Struct_belvar, graph_text) == 102360);
static_assert(offsetof(Struct_belvar, caption) == 198360);
static_assert(offsetof(Struct_belvar, text_x_axis) == 198760);
static_assert(offsetof(Struct_belvar, font_name) == 199160);
static_assert(offsetof(Struct_belvar, graph_color) == 199560);
static_assert(offsetof(Struct_belvar, cursor_color) == 200520);
static_assert(offsetof(Struct_belvar, digits_color) == 200524);
static_assert(offsetof(Struct_belvar, fon_color) == 200528);
static_assert(offsetof(Struct_belvar, grid_color) == 200532);
static_assert(offsetof(Struct_belvar, legend_color) == 200536);
static_assert(offsetof(Struct_belvar, show_scale_prop_page) == 200540);
static_assert(offsetof(Struct_belvar, alt_coords) == 200544);
static_assert(offsetof(Struct_belvar, draw_header) == 200548);
static_assert(offsetof(Struct_belvar, axis) == 200552);
static_assert(offsetof(Struct_belvar, windows) == 202264);
static_assert(offsetof(Struct_belvar, fontSizeLegend) == 284236);
static_assert(offsetof(Struct_belvar, graph_type_info) == 284240);
static_assert(offsetof(Struct_belvar, showLegend) == 285200);
static_assert(offsetof(Struct_belvar, showCursor) == 285204);
static_assert(offsetof(Struct_belvar, cursors) == 285208);
static_assert(offsetof(Struct_belvar, flagUsingAddCursors) == 294808);
static_assert(offsetof(Struct_belvar, padding2) == 294812);

static_assert(std::is_trivially_copyable_v<AxisRecord>);
static_assert(std::is_trivially_copyable_v<AdditionalWindowRecord>);
static_assert(std::is_trivially_copyable_v<CursorRecord>);
static_assert(std::is_trivially_copyable_v<Struct_belvar>);
static_assert(std::is_standard_layout_v<Struct_belvar>);
