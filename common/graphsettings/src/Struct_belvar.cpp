// Construction, defaults and the check of the graph settings block.
#include "graphsettings/Struct_belvar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The default name of graph i: the format with its "%d" replaced by i. The
// block stores the name as it is; a host that shows it translates nothing.
constexpr char16_t kGraphNameFormat[] = u"Сигнал %d";

// Digits come out lowest first and are copied back in reverse: 12 is collected as 2, 1 and written
// as 12. The index must not be negative, and prefix, digits and terminator must fit the field.
void formatGraphName(char16_t (&out)[kBelvarTextUnits], int index) {
    const std::u16string_view format(kGraphNameFormat);
    const std::size_t at = format.find(u"%d");
    char16_t digits[12];
    int n = 0;
    unsigned value = static_cast<unsigned>(index);
    // Tests at the end so that index 0 still yields one digit.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < at; ++i)
        out[k++] = format[i];
    while (n > 0)
        out[k++] = digits[--n];
    // Skips the two units of the placeholder and copies what follows it; with the present format
    // nothing does.
    for (std::size_t i = at + 2; i < format.size(); ++i)
        out[k++] = format[i];
    out[k] = 0;
}

// The X scale types that each X source (alt_coords 0, 1, 2) allows.
struct XScaleRange {
    // Both ends are included.
    int32_t low, high;
};
constexpr XScaleRange kXScaleByAltCoords[3] = {{0, 1}, {2, 2}, {0, 0}};

template <typename T> void zero(T& object) {
    std::memset(static_cast<void*>(&object), 0, sizeof object);
}

} // namespace

// Graph i takes entry i modulo the palette size, so colours repeat once the palette is used up.
const uint32_t kBelvarPalette[kBelvarPaletteSize] = {
    0x0025BA, 0x002EB9, 0x0038B7, 0x0041B6, 0x004AB5, 0x0054B3, 0x005DB2, 0x0066B1, 0x006FAF, 0x0079AE,
    0x0082AD, 0x008CAB, 0x0095AA, 0x009EA9, 0x00A8A7, 0x00A395, 0x00A18B, 0x009F82, 0x009C79, 0x009A6F,
    0x009866, 0x00965D, 0x009353, 0x00914A, 0x008F41, 0x008D37, 0x008B2E, 0x008825, 0x00861B, 0x008412,
    0x008209, 0x159700, 0x209900, 0x2A9C00, 0x359E00, 0x3FA100, 0x4AA300, 0x55A600, 0x60A800, 0x6AAB00,
    0x75AE00, 0x80B000, 0x8AB300, 0x95B500, 0x9FB800, 0xAABA00, 0xB5BD00,
};

// Zeroing the object as a whole clears padding bytes too, then the one non-zero default is set.
AxisRecord::AxisRecord() {
    zero(*this);
    Multiplicative = 1.0f;
}

AdditionalWindowRecord::AdditionalWindowRecord() {
    zero(*this);
    FonColor = 0xD2D2D2;
}

CursorRecord::CursorRecord() {
    InitCursorRecord(*this);
}

// A function apart from the constructor, so an existing record can be put back to its defaults.
// IndexGraph starts at -1, which is no graph index.
void InitCursorRecord(CursorRecord& record) {
    record.Visible = 0;
    record.ViewLine = 0;
    record.Shape = 0;
    record.PositionX = 0;
    record.PositionY = 0.0;
    record.IndexGraph = -1;
    record.Color = -1;
    record.BindGraph = 0;
    record.padding = 0;
}

// The zeroing wipes what the member constructors set, so the records are built again after it.
// Cursors must be set here, because SetDefaultGridSettings leaves them alone.
Struct_belvar::Struct_belvar() {
    zero(*this);
    for (AxisRecord& a : axis)
        a = AxisRecord();
    for (AdditionalWindowRecord& w : windows)
        w = AdditionalWindowRecord();
    for (CursorRecord& c : cursors)
        InitCursorRecord(c);
    SetDefaultGridSettings(this);
}

// Assigns fields one by one and ignores a null block. type_line and the cursors keep their earlier
// values, so a caller who wants a wholly fresh block clears it first.
void SetDefaultGridSettings(Struct_belvar* b) {
    if (!b) return;
    b->sizeofgrid = kBelvarBlockSize;
    b->left_x = b->right_x = b->top_y = b->bottom_y = b->width_x = b->height_y = 0;
    b->number_of_strings_in_hat = b->cursor_x = b->step = b->mouse_x = b->mouse_y = 0;
    b->timer = b->update = b->spectr = 0;
    b->font_size = 10;
    b->make_upor = 0;
    b->number = 1;
    b->ind = 0;
    // Must agree with the view indices below: 99 - 0 + 1 = 100.
    b->countViewX = 100;
    b->position_of_cursor = 0;
    b->size = 100;
    b->type_abs = b->type_x_axis = b->type_y_axis = 0;
    b->type_struct = kBelvarTypeStruct;
    b->indexViewX_left = 0;
    b->indexViewX_rigth = 99;
    std::memset(b->padding1, 0, sizeof b->padding1);
    b->reserved2 = 2.0;
    b->math_width_y = 2.0;
    b->reserved3 = 0.0;
    b->math_min_y = 0.0;
    b->upor_delta = 1e-6;
    b->upor_down = -1e8;
    b->upor_up = 1e8;
    b->x_first = 1.0;
    b->x_end = 100.0;
    zero(b->frm1);
    zero(b->frm2);
    zero(b->caption);
    zero(b->text_x_axis);
    zero(b->font_name);
    b->cursor_color = 0xFF0000;
    b->digits_color = 0x000000;
    b->fon_color = 0xF0F0F0;
    b->grid_color = 0xC0C0C0;
    b->legend_color = 0xC02020;
    b->show_scale_prop_page = 1;
    b->alt_coords = 0;
    b->fontSizeLegend = 10;
    b->showLegend = 1;
    b->showCursor = 1;
    b->flagUsingAddCursors = 0;
    std::memset(b->padding2, 0, sizeof b->padding2);
    for (int i = 0; i < kBelvarMaxGraphs; ++i) {
        b->valid[i] = 1;
        b->type_fill[i] = 0;
        b->type_grf[i] = 0;
        b->graph_type_info[i] = 0;
        b->line_width[i] = 1;
        b->graph_axis[i] = 0;
        b->graph_color[i] = kBelvarPalette[i % kBelvarPaletteSize];
        formatGraphName(b->graph_text[i], i);
    }
    for (int i = 0; i < kBelvarAxisCount; ++i) {
        AxisRecord& a = b->axis[i];
        a = AxisRecord();
        a.Side = i;
        // Axis 0 alone starts in use.
        a.UseAxis = i == 0 ? 1 : 0;
    }
    for (AdditionalWindowRecord& w : b->windows)
        w = AdditionalWindowRecord();
}

// Refuses a block whose size, X source or X bounds are unusable, and pulls the remaining indices
// into range in place. A refused block is returned before any field is changed.
bool CheckGridSettings(Struct_belvar* b) {
    if (!b) return false;
    // At least two points are needed, since the view keeps its left index below its right one.
    if (b->size <= 1 || b->size > kBelvarMaxPoints) return false;
    if (b->alt_coords < 0 || b->alt_coords > 2) return false;
    // An infinite bound would pass the comparison; the X of every point comes from both.
    if (!std::isfinite(b->x_first) || !std::isfinite(b->x_end) || !(b->x_end > b->x_first)) return false;

    // Left first, so that a right index above it always fits below size.
    b->indexViewX_left = std::clamp(b->indexViewX_left, 0, b->size - 2);
    // With size 100, left 150 and right 20 become 98 and 99, and countViewX becomes 2.
    b->indexViewX_rigth = std::clamp(b->indexViewX_rigth, b->indexViewX_left + 1, b->size - 1);
    b->countViewX = b->indexViewX_rigth - b->indexViewX_left + 1;

    // alt_coords was checked to be 0 to 2 above, so it is a valid index here. A value of 1 forces
    // type_x_axis to 2.
    const XScaleRange& x = kXScaleByAltCoords[b->alt_coords];
    b->type_x_axis = std::clamp(b->type_x_axis, x.low, x.high);
    // Depends on the view indices being settled already.
    b->position_of_cursor = std::clamp(b->position_of_cursor, b->indexViewX_left, b->indexViewX_rigth);
    // The control indexes its 240-entry arrays with these.
    b->number = std::clamp(b->number, 1, kBelvarMaxGraphs);
    // Needs number to be at least 1, or the upper bound of the clamp would fall below the lower
    // one.
    b->ind = std::clamp(b->ind, 0, b->number - 1);
    return true;
}

// For axis type 1 the stored minimum and width are base-10 exponents. A minimum of 1 and a width
// of 2 give a low end of 10 and a height of (100 - 1) * 10 = 990, reaching 1000.
MathYWindow ScaleToMathY(int32_t type_y_axis, double math_min_y, double math_width_y) {
    if (type_y_axis != 1) return {math_min_y, math_width_y};
    const double low = std::pow(10.0, math_min_y);
    return {low, (std::pow(10.0, math_width_y) - 1.0) * low};
}

// The inverse of ScaleToMathY: 10 and 990 give log10(10) = 1 and log10(99 + 1) = 2. On axis type 1
// the low end must be above zero for the logarithm to exist.
ScaleYWindow MathYToScale(int32_t type_y_axis, double Mathly, double Mathdy) {
    if (type_y_axis != 1) return {Mathly, Mathdy};
    return {std::log10(Mathly), std::log10(Mathdy / Mathly + 1.0)};
}
