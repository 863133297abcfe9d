/* The reference for the SEG-Y benchmark: a plain C writer of the same bytes
 * as the library writes (a blank EBCDIC text header, the binary header with
 * interval, samples per trace and format 1, then per trace its 240-byte
 * header and its samples as big-endian IBM floats), through stdio's fwrite.
 * No temporary file and no rename: the least a writer of these bytes does. */
#include "sgy_reference.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* IEEE single to IBM hexadecimal single, truncating; infinities and NaNs
 * become the largest IBM magnitude, denormals are normalised first. */
static uint32_t ieeeToIbm(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    const uint32_t sign = v & 0x80000000u;
    int e = (int)((v >> 23) & 0xFFu);
    uint32_t m = v & 0x7FFFFFu;
    if (e == 255) return sign | 0x7FFFFFFFu;
    if (e == 0) {
        if (m == 0) return sign;
        e = 1;
        while ((m & 0x800000u) == 0) {
            m <<= 1;
            --e;
        }
    } else {
        m |= 0x800000u;
    }
    const int k = (2 - e) & 3; /* shift that puts the exponent on a multiple of four */
    return sign | ((uint32_t)((e + 130 + k) / 4) << 24) | (m >> k);
}

int sgyReferenceWrite(const char* path, const float* data, size_t traces, size_t samples, uint16_t interval) {
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    unsigned char file[3600];
    memset(file, 0x40, 3200); /* EBCDIC blanks */
    memset(file + 3200, 0, 400);
    put16(file + 3216, interval);
    put16(file + 3220, (uint16_t)samples);
    put16(file + 3224, 1);
    int ok = fwrite(file, 1, sizeof file, f) == sizeof file;
    unsigned char* trace = malloc(samples * 4);
    if (!trace) ok = 0;
    for (size_t k = 0; ok && k < traces; ++k) {
        unsigned char header[240];
        memset(header, 0, sizeof header);
        put32(header + 0, (uint32_t)(k + 1));
        put32(header + 8, 1);
        put32(header + 12, (uint32_t)(k + 1));
        put16(header + 88, 1);
        put16(header + 114, (uint16_t)samples);
        put16(header + 116, interval);
        put16(header + 166, 3);
        const float* s = data + k * samples;
        for (size_t i = 0; i < samples; ++i)
            put32(trace + 4 * i, ieeeToIbm(s[i]));
        ok = fwrite(header, 1, sizeof header, f) == sizeof header && fwrite(trace, 4, samples, f) == samples;
    }
    free(trace);
    if (fclose(f) != 0) ok = 0;
    return ok ? 0 : -1;
}
