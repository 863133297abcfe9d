// Small process-level services the programs and libraries share: messages to
// the event log, a crash report for fatal signals, bounded string copy and
// append, a formatted UTF-16 string, CRC-16 and CRC-32 checksums, the
// program's own name, and an instance number unique among the running copies
// of the program.
//
// Text: the A forms take UTF-8 (invalid sequences become U+FFFD where text is
// converted), the W forms UTF-16. Sizes count characters, terminator included.
// Codes: 0 success; -1 a system call failed; -7 a copy failed; -10 a null
// pointer; -14 size 0; -15 the text was cut to fit; -18 a size below the minimum.
#pragma once

#include <cstdint>
#include <string>

#include "varnik/os/export.h"

VARNIK_EXTERN_C {
    // Event log under the source "KYT": "<program file name>: <text>", plus
    // ", code = <code>" when the code is not 0. 0 when the line was written,
    // -1 when the log refused it, the program name is unknown or text is null.
    VARNIK_API int32_t ktMessageErrorW(const char16_t* text, int32_t code);
    VARNIK_API int32_t ktMessageErrorA(const char* text, int32_t code);
    VARNIK_API int32_t ktMessageWarningW(const char16_t* text, int32_t code);
    VARNIK_API int32_t ktMessageWarningA(const char* text, int32_t code);
    VARNIK_API int32_t ktMessageInformationW(const char16_t* text);
    VARNIK_API int32_t ktMessageInformationA(const char* text);

    // A fatal signal writes a crash report (signal, backtrace, registers; no
    // memory image), mode 0600, into DirLog or else the user's log directory,
    // named <program>_YYYYMMDD_HHMMSS_kyt.dmp with the local date and time of
    // the crash, then the process ends as it would have. The program-name part
    // is shortened when the path would reach 260 characters.
    VARNIK_API void ktInitCreateDumpWhenException(void);

    VARNIK_API int32_t ktStringCopyA(char* destination, uint32_t size, const char* source);
    VARNIK_API int32_t ktStringCopyW(char16_t* destination, uint32_t size, const char16_t* source);
    VARNIK_API int32_t ktStringAppendA(char* string, uint32_t size, const char* source);
    VARNIK_API int32_t ktStringAppendW(char16_t* string, uint32_t size, const char16_t* source);
    VARNIK_API int32_t ktStringAppendSymbolA(char* string, uint32_t size, char symbol);
    VARNIK_API int32_t ktStringAppendSymbolW(char16_t* string, uint32_t size, char16_t symbol);

    // Modbus CRC with its two bytes exchanged (check 0x374B from 0xFFFF over
    // "123456789"); chain calls by passing the last result. Null data gives the
    // sentinel init | 0xC289.
    VARNIK_API uint16_t ktCRC16(uint16_t init, const void* data, uint32_t length);

    // The program's file name without path and extension. -18 for size below 2.
    VARNIK_API int32_t ktGetNameSelfExe(char16_t* destination, uint32_t size);
    // 1..4000, unique among running copies of this program; a copy that dies,
    // however it dies, frees its number. 4000 (shared) when every slot is taken.
    VARNIK_API int32_t ktGetNumberSelfExe(uint16_t * number);
}

// zlib's CRC-32 continued from `init` (0 starts a new one). Null data gives
// the sentinel init | 0x4E82C289.
VARNIK_API uint32_t ktCRC32(uint32_t init, const void* data, uint32_t length);
// CRC-32 of the text's UTF-16 little-endian bytes (no terminator), continued
// from 0x4E82C289; null or empty text gives 0x4E82C289.
VARNIK_API uint32_t ktCRC32(const char16_t* text);
// The same over the bytes of a UTF-8 text.
VARNIK_API uint32_t ktCRC32(const char* text);

// printf-like formatting with the Windows wide meaning: %s and %ls take
// const char16_t*, %hs and %S take UTF-8 const char*, %c takes a char16_t
// (%hc a char). Flags, width, precision, positional %n$ and the conversions
// d i u x X o c s f e g p % (with h, hh, l, ll, z, j, t, I64, L). The result
// is cut at 299 characters.
VARNIK_API std::u16string ktCreateWstring(const char16_t* format, ...);
