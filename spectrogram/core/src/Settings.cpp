/*
 * Gives a SpectrogramSettings one of two sets of starting values. Both clear the whole struct
 * first, so a field not assigned is zero, and both ignore a null pointer.
 */
#include <cstring>

#include "cindral/SpectrogramSettings.h"

namespace {

// Stops after 199 units, so the last element stays zero and longer text is cut but still
// terminated.
void copyText(char16_t (&field)[200], const char16_t* text) {
    std::memset(field, 0, sizeof field);
    for (int i = 0; i < 199 && text[i] != 0; ++i)
        field[i] = text[i];
}

} // namespace

void InitConstructedSpectrogramSettings(SpectrogramSettings* s) {
    if (s == nullptr) return;
    std::memset(s, 0, sizeof *s);
    s->left_x = 30;
    s->width_x = 300;
    s->graph_color = 0x86504E;
    s->cursor_color = 0xFF0000;
    s->show_scale_prop_page = 1;
    copyText(s->m_sfrm2, kDefaultReadoutFormat);
}

// Unlike the other set, this leaves m_sfrm2 empty.
void SetDefaultSpectrogramSettings(SpectrogramSettings* s) {
    if (s == nullptr) return;
    std::memset(s, 0, sizeof *s);
    s->width_x = 1;
    s->font_size = 12;
    s->number = 1;
    s->size = 100;
    s->math_width_x = 100;
    s->math_width_y = 2;
    s->math_min_x = 1;
    s->x_end = 100;
    s->delta_t = 1e-6f;
    s->reference = 1e-6f;
    s->graph_color = 0x86504E;
    s->cursor_color = 0xFF0000;
    s->digits_color = 0x000000;
    s->fon_color = 0xF0F0F0;
    s->grid_color = 0xC0C0C0;
    s->legend_color = 0xC02020;
    s->show_scale_prop_page = 1;
}
