// Scrivel, the data writer library: measured channels written as signal file
// pairs (.anp keyword text in code page 1251 + .ana little-endian floats), as
// one CSV table, or as the traces of a SEG-Y revision 1 file (IBM floats,
// big-endian); SEG-Y files turned back into signal pairs, merged, averaged,
// cut to a shorter duration and resampled by natural cubic spline.
//
// A caller describes each channel in a wdDataStructW record and keeps its
// samples alive for the call; the writers only read the records. Every
// function returns a signed status, 0 for success and a negative code below,
// and lets no exception out.
//
// Texts are UTF-16 (char16_t), paths use '/'. The narrow entry points
// wdWriteAnaA, wdWriteCsvA and wdWriteSgyA check their record pointer and
// write nothing: the layout of the narrow record was never published, so they
// give -200 for a null pointer and 0 otherwise.
//
// Files are made so that a failure loses nothing already stored: signal pairs
// are created exclusively (a number taken by another writer is skipped), and
// every CSV and SEG-Y output, including the rewrites in place, is written to a
// temporary file in the target's directory and renamed over the target only
// when complete. A target that is a link keeps its link (the file it names is
// replaced); a target the user may not write is refused like a failed open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnik/os/export.h"
#include "venmor/KytTime.h"

// A channel identifier in the Windows GUID layout.
struct wdGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(wdGuid) == 16);

// One channel, 928 bytes, little-endian. Offsets 0 to 911 are those of the
// Windows record; the sample pointer is a full 64-bit pointer at 912 and the
// sample count follows it at 920.
struct wdDataStructW {
    char16_t name[256];      // first line of the .anp, CSV column title
    char16_t groupName[128]; // GroupName of the .anp
    char16_t unit[32];       // CONVERT of the .anp
    wdGuid id;               // ID of the .anp; its last two bytes are the Serial
    float frequency;         // sampling frequency, Hz
    float minLevel;          // written by no writer
    float maxLevel;
    float absVolt; // ABSVOLT, scaled by sense when sense is not 0
    float sense;
    float refer;
    float dc;
    int32_t typeAdc;
    int32_t numberAdc;
    uint32_t reserved1;
    int32_t channel;
    uint32_t reserved2;
    CKytTime startTime; // time of the first sample
    const float* data;  // the samples
    uint32_t count;     // number of samples
    uint32_t reserved3;
};

// The narrow-text twin; its layout is not published and no field of it is read.
struct wdDataStructA;

// Status codes.
enum wdResult : int32_t {
    wdOk = 0,
    wdErrNullPointer = -10,      // wdWriteAnaW records; the path of the SEG-Y readers
    wdErrNullRecords = -200,     // records or input list; trace buffers of wdAverageSgyW
    wdErrZeroCount = -201,       // record or input count 0
    wdErrCreateDirectory = -202, // the target directory is missing and can't be created
    wdErrCreateAnp = -203,       // an .anp can't be created
    wdErrWriteAna = -204,        // an .ana can't be created or written in full
    wdErrSgyOutput = -205,       // SEG-Y: output can't be made, sample counts differ, a value doesn't fit
    wdErrCsvOutput = -206,       // CSV: sample counts differ, or the file can't be made
    wdErrSgySize = -207,         // the size of a SEG-Y file can't be got
    wdErrSgyRead = -208,         // a SEG-Y file can't be read
    wdErrSgyLayout = -209,       // a SEG-Y file too short or not usable as it says
};

namespace scrivel_layout {
static_assert(offsetof(wdDataStructW, name) == 0);
static_assert(offsetof(wdDataStructW, groupName) == 512);
static_assert(offsetof(wdDataStructW, unit) == 768);
static_assert(offsetof(wdDataStructW, id) == 832);
static_assert(offsetof(wdDataStructW, frequency) == 848);
static_assert(offsetof(wdDataStructW, minLevel) == 852);
static_assert(offsetof(wdDataStructW, maxLevel) == 856);
static_assert(offsetof(wdDataStructW, absVolt) == 860);
static_assert(offsetof(wdDataStructW, sense) == 864);
static_assert(offsetof(wdDataStructW, refer) == 868);
static_assert(offsetof(wdDataStructW, dc) == 872);
static_assert(offsetof(wdDataStructW, typeAdc) == 876);
static_assert(offsetof(wdDataStructW, numberAdc) == 880);
static_assert(offsetof(wdDataStructW, reserved1) == 884);
static_assert(offsetof(wdDataStructW, channel) == 888);
static_assert(offsetof(wdDataStructW, reserved2) == 892);
static_assert(offsetof(wdDataStructW, startTime) == 896);
static_assert(offsetof(wdDataStructW, data) == 912);
static_assert(offsetof(wdDataStructW, count) == 920);
static_assert(offsetof(wdDataStructW, reserved3) == 924);
static_assert(sizeof(wdDataStructW) == 928);
} // namespace scrivel_layout

VARNIK_EXTERN_C {

    // One .anp/.ana pair per record in `directory` (created when missing), named
    // sig0001, sig0002, ... by the first numbers free of both files; the number
    // only grows within a call. -10, -201, -202, -203, -204 (an .ana that fails
    // takes its .anp with it). A record with samples but no sample pointer gives -10.
    // Line breaks in the name, group or unit are written as blanks, so each stays
    // on its own .anp line.
    VARNIK_API int32_t wdWriteAnaW(const wdDataStructW* records, uint32_t count, const char16_t* directory);

    // All records as columns of one table: UTF-8 with a byte-order mark, CR LF,
    // every field ended by ';'. The Time column runs from the first record's start
    // at its frequency in whole seconds of local time, or holds the row index from
    // 0 when that frequency is not a positive number. Samples are "%f" with the
    // user's decimal separator. -200, -201, -202, -206.
    VARNIK_API int32_t wdWriteCsvW(const wdDataStructW* records, uint32_t count, const char16_t* path);

    // The records as the traces of one SEG-Y file in IBM floats, at most 65535
    // samples a trace, sample interval 10^6 / the first record's frequency in
    // whole microseconds. -200, -201, -202; -205 for different sample counts, a
    // frequency whose interval does not fit 1..65535 µs, or a file that can't be made.
    VARNIK_API int32_t wdWriteSgyW(const wdDataStructW* records, uint32_t count, const char16_t* path);

    // Narrow entry points: -200 for a null record pointer, else 0; nothing is written.
    VARNIK_API int32_t wdWriteAnaA(const wdDataStructA* records, uint32_t count, const char* directory);
    VARNIK_API int32_t wdWriteCsvA(const wdDataStructA* records, uint32_t count, const char* path);
    VARNIK_API int32_t wdWriteSgyA(const wdDataStructA* records, uint32_t count, const char* path);

    // Every trace of a SEG-Y file as a signal pair in the directory named by the
    // file without its extension ("/data/line.sgy" gives "/data/line"), only when
    // that directory did not exist and was made now. -10, -207, -208, -209.
    VARNIK_API int32_t wdSgy2AnaW(const char16_t* path);

    // The traces of several files in one, numbered on; inputs that can't be read
    // or whose interval, sample count or format differ from the first are skipped.
    // -200, -201, -202, -205; -208 when no input can be read (the output is left
    // as it was).
    VARNIK_API int32_t wdMergeSgyW(const char16_t* const* inputs, uint32_t count, const char16_t* output);

    // The trace-by-trace mean of files of one layout in IBM floats.
    // -200, -201, -202, -205, -208, -209.
    VARNIK_API int32_t wdAverageSgyW(const char16_t* const* inputs, uint32_t count, const char16_t* output);

    // Cuts every trace to `seconds`, rewriting the file; -205 for a duration longer
    // than the file's or one that leaves no sample. -10, -205, -207, -208, -209.
    VARNIK_API int32_t wdChangeLengthSgyW(const char16_t* path, float seconds);

    // Resamples every trace (formats 1 and 2) to `frequency` by natural cubic
    // spline over the same duration, rewriting the file. -205 for an interval or a
    // sample count that does not fit 1..65535; -209 for other formats.
    // -10, -205, -207, -208, -209.
    VARNIK_API int32_t wdChangeFreqSgyW(const char16_t* path, float frequency);

} // extern "C"
