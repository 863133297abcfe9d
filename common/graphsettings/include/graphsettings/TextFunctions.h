// Small number and time text functions that the graph control's drawing,
// scales, exports and property pages share.
//
// RoundToInt rounds half away from zero and saturates at 2147483647 before
// the sign is restored (so -2147483647 at the negative end; NaN gives
// 2147483647). TrimNumberText tidies a number as printf printed it: trailing
// zeros of the fraction and a bare point go, an exponent loses its leading
// zeros and its "+", a zero mantissa makes the whole text "0".
// FormatTimeText writes a CKytTime with a picture format into a buffer of 32
// units that belongs to the calling thread and is overwritten by its next
// call; the text is empty when the time cannot be written.
#pragma once

#include <cstdint>
#include <string>

#include "venmor/KytTime.h"

int32_t RoundToInt(double x);

void TrimNumberText(std::string& text);
void TrimNumberText(std::u16string& text);
void TrimNumberText(std::wstring& text);

constexpr uint32_t kTimeTextUnits = 32;
const char16_t* FormatTimeText(CKytTime time, const char16_t* picture, double precision, bool local);
