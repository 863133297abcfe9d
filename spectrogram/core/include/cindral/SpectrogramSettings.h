// The spectrogram's settings record: the values in use for drawing, which the
// settings XML and the data files read and write. The field order, types and
// sizes are those of the record as the control has always kept it; texts are
// UTF-16 fields of 200 units (at most 199 and a terminator).
#pragma once

#include <cstdint>

struct SpectrogramSettings {
    int32_t left_x;
    int32_t top_y;
    int32_t bottom_y;
    int32_t width_x;
    int32_t height_y;
    int32_t number_of_strings_in_hat;
    int32_t cursor_x;
    int32_t step;
    int32_t mouse_x;
    int32_t mouse_y;
    int32_t update;
    int32_t font_size;
    int32_t number;
    int32_t px;
    int32_t py;
    int32_t ind;
    int32_t position_of_cursor;
    int32_t size;
    int32_t black;
    int32_t type_abs;
    int32_t type_x_axis;
    int32_t type_y_axis;
    int32_t type_y_data;
    float math_width_x;
    float math_width_y;
    float math_min_x;
    float math_min_y;
    float x_first;
    float x_end;
    float delta_t;
    float color_min;
    float color_width;
    float reference;
    char16_t m_sfrm2[200];
    char16_t caption[200];
    char16_t text_y_axis[200];
    char16_t text_x_axis[200];
    char16_t font_name[200];
    uint32_t graph_color;
    uint32_t cursor_color;
    uint32_t digits_color;
    uint32_t fon_color;
    uint32_t grid_color;
    uint32_t legend_color;
    int32_t show_scale_prop_page;
    int32_t alt_coords;
    double mathly;
    double mathdy;
};

static_assert(sizeof(SpectrogramSettings) == 2184);

// The read-out format a new control starts with.
inline constexpr char16_t kDefaultReadoutFormat[] = u"x=%7.1f y=%7.1f z=%7.1f";

// The record of a newly constructed control before its properties are copied
// in: zero except left_x 30, width_x 300, the two kept colours, the scales
// page flag and the read-out format.
void InitConstructedSpectrogramSettings(SpectrogramSettings* settings);

// The defaults the settings XML reader starts from (width_x 1, font_size 12,
// delta_t 1e-6...). A null record is ignored.
void SetDefaultSpectrogramSettings(SpectrogramSettings* settings);
