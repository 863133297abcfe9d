// The server program as a client finds it: its name resolved inside the
// install directory, and the two sizes it asks for, read from a section of
// its ELF file without loading it.
//
// A server program declares its sizes once, at namespace scope of one of its
// sources:
//     VARNIK_UNIT2_SIZES(4096, 1000000);
// which places the entries "UNIT2_PARAM_SIZE_MAX" and "UNIT2_RESULT_SIZE_MAX"
// (a 28-byte name field, NUL-padded, then a little-endian u32) in the section
// kUnit2SizesSection. A program without the section, or a value 0, gets the
// default sizes.
#pragma once

#include "unit2/unit2.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace varnik::unit2 {

inline constexpr const char* kUnit2SizesSection = ".varnik.unit2";
inline constexpr std::string_view kParamSizeName = "UNIT2_PARAM_SIZE_MAX";
inline constexpr std::string_view kResultSizeName = "UNIT2_RESULT_SIZE_MAX";

struct Unit2SizeEntry {
    char name[28];
    uint32_t value; // little-endian
};
static_assert(sizeof(Unit2SizeEntry) == 32 && offsetof(Unit2SizeEntry, value) == 28);
static_assert(std::endian::native == std::endian::little, "the entries are stored as the machine holds them");

struct ServerSizes {
    uint32_t param = kDefaultParamSize;
    uint32_t result = kDefaultResultSize;
    bool operator==(const ServerSizes&) const = default;
};

// The sizes in an ELF image held in memory (the whole file); defaults for
// anything that is not a 64-bit little-endian ELF file with the section, and
// for a missing or 0 entry.
ServerSizes readServerSizes(std::span<const uint8_t> file);
// The same, read from the file with positioned reads.
ServerSizes readServerSizes(const std::filesystem::path& program);

// The program a client names, resolved: a bare name (no '/', not "." or
// "..", a trailing ".exe" dropped) of a regular executable file in
// installDir/bin, which after resolving links still lies inside installDir.
// Empty when the name fails any of these checks.
std::filesystem::path resolveServerProgram(std::string_view name, const std::filesystem::path& installDir);

} // namespace varnik::unit2

#define VARNIK_UNIT2_SIZES(paramSize, resultSize)                                                            \
    extern "C" __attribute__((section(".varnik.unit2"), used, aligned(4)))                                   \
    const ::varnik::unit2::Unit2SizeEntry varnikUnit2Sizes[2] = {{"UNIT2_PARAM_SIZE_MAX", (paramSize)},      \
                                                                 {"UNIT2_RESULT_SIZE_MAX", (resultSize)}}
