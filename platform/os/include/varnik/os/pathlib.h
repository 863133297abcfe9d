// The standard directories and the interface language, as the outside path
// library answers them. Each kp* function fills `buffer` (capacity `size`
// characters, terminator included) and returns 0, or an error code with an
// empty buffer: kpErrorArgument for a null buffer or size 0, kpErrorBuffer when
// the answer does not fit (the buffer is never overrun), kpErrorNotFound when
// nothing is known. Directories end with the path separator '/'.
//
// Answers come from the settings store (machine root, kProductKey: DirConfig,
// DirSignal, DirCompressed, DirResult, DirSuffix, DirCorrect, DirHelp,
// Language), with fallbacks under dataDir(). The install location is never
// read from a setting: it is where the programs are.
#pragma once

#include <cstdint>
#include <string>

#include "varnik/os/export.h"

VARNIK_EXTERN_C {
    enum : int32_t { kpOk = 0, kpErrorArgument = -10, kpErrorBuffer = -15, kpErrorNotFound = -1 };

    int32_t kpQueryInstallLocation(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirConfig(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirSignal(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirCompressed(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirResult(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirSuffix(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirCorrect(wchar_t * buffer, int32_t size);
    int32_t kpQueryDirHelp(wchar_t * buffer, int32_t size);
    int32_t kpQueryLanguage(wchar_t * buffer, int32_t size);
}

namespace varnik::os {

enum class StdDir { Install, Config, Signal, Compressed, Result, Suffix, Correct, Help };

// The same answers in UTF-8 for C++ callers; empty when nothing is known.
std::string queryDir(StdDir which);
std::string queryLanguage();
// The user's locale as a tag ("en_US.UTF-8" gives "en-US"; "C" and "POSIX"
// give "en-US"; unset gives ""), from LC_ALL, then LC_MESSAGES, then LANG.
std::string userLocaleTag();

} // namespace varnik::os
