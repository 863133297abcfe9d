/* The plain C SEG-Y writer the SEG-Y benchmark measures the library against. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `traces` traces of `samples` floats (trace after trace in `data`) at
 * the sample interval `interval` (microseconds) to `path`; 0 on success. */
int sgyReferenceWrite(const char* path, const float* data, size_t traces, size_t samples, uint16_t interval);

#ifdef __cplusplus
}
#endif
