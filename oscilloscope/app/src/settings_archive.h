// The oscilloscope's settings file, "Quillmar.cfg": the whole panel state, the
// measurement table, the spectrum window's state with its two graphs'
// settings blocks, the colour set and the recording strings, stored as one
// archive stream with no header: every member in declaration order,
// little-endian, strings as length-prefixed UTF-16 texts with the Unicode
// marker. A size word and a version word inside the data are checked instead
// of a schema number. The reader trusts nothing it reads: every length is
// bounded by the bytes left, a damaged stream loads as failed, and a graph
// block that breaks the block's rules is replaced by the default block. The
// check clamps what was read against the live front panel, given as limits,
// so it runs without a window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphsettings/Struct_belvar.h"
#include "panel_table.h"
#include "quillmar/state.h"

namespace quillmar {

inline constexpr int16_t kSettingsVersion = 2;
inline constexpr uint32_t kSettingsSizeWord = 884984;
inline constexpr const char* kSettingsFileName = "Quillmar.cfg";
// Longest string the reader accepts, in UTF-16 units.
inline constexpr uint32_t kMaxArchiveString = 32767;

// The spectrum window's part: a reserved word, the two channel flags, the
// weighting-window code and three graph settings blocks (the second and the
// third are the window's graphs, the first keeps the block defaults).
struct CSpectrSaves {
    int32_t reserved = 0;
    std::array<int32_t, 2> channel{1, 0};
    int32_t window = 0;
    std::vector<Struct_belvar> blocks = std::vector<Struct_belvar>(3);
};

// The recording strings (UTF-8 in memory).
struct CWriteSignalSaves {
    std::string baseName, filePath, resultDir;
};

// The root object of the file.
struct CGlobalSaves {
    COscData data;
    uint32_t sizeWord = kSettingsSizeWord;
    std::array<MeasureRow, 5> rows{};
    int32_t tableMode = kTableMeasure;
    CSpectrSaves spectrum;
    COscColor colours;
    CWriteSignalSaves record;
};

// The stream of a record, and the record of a stream (false, with `why`,
// when the stream is short or damaged; bytes after the record are left alone,
// as the archive reader leaves them).
std::vector<uint8_t> StoreSettings(const CGlobalSaves& g);
bool ReadSettings(std::span<const uint8_t> bytes, CGlobalSaves& out, std::string* why = nullptr);

// The live panel's limits: an indicator's range and a regulator's entry
// count; nothing for a control that is missing.
struct PanelLimits {
    std::function<std::optional<IndicatorLimits>(int id)> range;
    std::function<std::optional<int>(int id)> entries;
};

// Validates and clamps a record read from the file; false when the size or
// version word is wrong or a control it needs is missing.
bool CheckSettings(CGlobalSaves& g, const PanelLimits& panel);
// The spectrum window's part of the check: a code outside 0..5 becomes 0, and
// with no channel shown channel 1 is. Never fails.
void CheckSpectrumSettings(CSpectrSaves& s);

// The file: false when it cannot be read, is damaged or fails the check.
bool LoadSettingsFile(const std::filesystem::path& file, CGlobalSaves& out, const PanelLimits& panel);
// Writes the file whole (a new file beside it, renamed over the old one);
// false, saying why, when that fails.
bool SaveSettingsFile(const std::filesystem::path& file, const CGlobalSaves& g, std::string* why = nullptr);

} // namespace quillmar
