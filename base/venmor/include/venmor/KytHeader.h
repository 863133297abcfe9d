// The 40-byte header that opens every binary structure the suite logs, stores
// or passes between processes, and the functions that open, stamp, close,
// copy and validate such a structure.
//
// A structure is one little-endian block of `size` bytes: the header, the
// payload, then an 8-byte trailer holding a copy of `size` and the CRC-32
// (zlib's) of every byte before the CRC. An intact structure therefore has the
// CRC-32 residue 0x2144DF1C over all its bytes. A structure is valid when
// `type` is not 0, 48 < `size` <= 16383 and the residue checks.
//
// The functions trust that the block really holds `size` bytes, except
// ktIsStructureValidN, which is told how many bytes the caller has and must be
// used on anything received from another process or read from a file.
//
// Bytes 24..39 have the layout of CKytTime, with `ticks` in the place of its
// reserved word: ktGetPointerCTimeInHeader hands them out as a CKytTime, and
// assignments through that pointer keep `ticks`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnik/os/export.h"

class CKytTime;

struct KytHeader {
    uint32_t size;      // the whole structure, header and trailer included
    uint32_t type;      // never 0; the top bit marks a descriptor structure
    uint64_t device_id; // 17 after ktOpenStructure
    uint32_t module_id;
    uint16_t process_id;
    uint16_t channel_id;
    uint64_t seconds;     // since 1970-01-01 00:00:00 UTC
    uint32_t nanoseconds; // 0..999,999,999
    uint32_t ticks;       // the producer's counter; no function here sets it
};
static_assert(sizeof(KytHeader) == 40);
static_assert(offsetof(KytHeader, size) == 0);
static_assert(offsetof(KytHeader, type) == 4);
static_assert(offsetof(KytHeader, device_id) == 8);
static_assert(offsetof(KytHeader, module_id) == 16);
static_assert(offsetof(KytHeader, process_id) == 20);
static_assert(offsetof(KytHeader, channel_id) == 22);
static_assert(offsetof(KytHeader, seconds) == 24);
static_assert(offsetof(KytHeader, nanoseconds) == 32);
static_assert(offsetof(KytHeader, ticks) == 36);

inline constexpr uint32_t kKytHeaderSize = 40;
inline constexpr uint32_t kKytTrailerSize = 8;
inline constexpr uint32_t kKytStructureMaxSize = 16383;
inline constexpr uint32_t kKytCrcResidue = 0x2144DF1C;
inline constexpr uint64_t kKytDefaultDeviceId = 17;

VARNIK_EXTERN_C {
    // Status codes: 0 success; -10 null pointer; -310 type 0 or types differ;
    // -311 size out of range or sizes differ; -312 CRC mismatch; -7 copy
    // failed; -302 negative DATE; -301 time-zone information unreadable.
    VARNIK_API int32_t ktOpenStructure(KytHeader * header, uint32_t type, uint32_t size);
    VARNIK_API int32_t ktCloseStructure(KytHeader * header);
    VARNIK_API int32_t ktIsStructureValid(const KytHeader* header);
    // As ktIsStructureValid, and -311 before any byte past the header is read
    // when `size` exceeds `available` (or the header itself does not fit).
    VARNIK_API int32_t ktIsStructureValidN(const KytHeader* header, size_t available);
    VARNIK_API int32_t ktCopyStructure(KytHeader * destination, const KytHeader* source);
    VARNIK_API int32_t ktCopyStructureTime(KytHeader * destination, const KytHeader* source);
    // The origin setters store their values first and then, with close set,
    // check and write the trailer: a -310 or -311 leaves the values in place.
    VARNIK_API int32_t ktSetProgramValuesInHeader(KytHeader * header, uint64_t device_id, uint16_t process_id,
                                                  bool close);
    VARNIK_API int32_t ktSetModuleValuesInHeader(KytHeader * header, uint32_t module_id, uint16_t channel_id,
                                                 bool close);
    VARNIK_API int32_t ktSetStructureCurrentTimeUTC(KytHeader * header);
    VARNIK_API int32_t ktSetStructureTimeUTC(KytHeader * header, double date);
    VARNIK_API int32_t ktSetStructureTimeLocal(KytHeader * header, double date);
    VARNIK_API int32_t ktGetStructureTimeUTC(const KytHeader* header, double* date);
    VARNIK_API int32_t ktGetStructureTimeLocal(const KytHeader* header, double* date);
}

VARNIK_API CKytTime* ktGetPointerCTimeInHeader(KytHeader& header);
VARNIK_API CKytTime* ktGetPointerCTimeInHeader(KytHeader* header); // nullptr for a null header
