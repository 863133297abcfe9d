// The spectrogram's data files: the image (a ring of Number rows of Size
// points) as UTF-8 text, one line per point with the rows' values oldest
// first, behind a fixed text head (.gru) or behind the settings XML (.grx);
// and the import of SEG-Y files (.sgy) as an image.
//
// Files we write end their lines CR LF through the file functions' UTF-8 text
// mode, and a new .gru starts with a byte-order mark; the readers also take
// LF-only files and a leading byte-order mark. Extensions are compared with
// their case. Numbers never pass through the locale.
//
// Readers check every length and count against the bytes they have: a file
// can shrink or cut what it fills, never make a reader step outside the
// image or the file. A file that cannot be read leaves the model as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "cindral/CindralModel.h"

namespace cindral {

// Saves the model's image: ".grx" (case-sensitive) with the settings XML,
// every other extension as .gru. -1 without an image or when the file cannot
// be made; otherwise the result of writing the .gru head (0), or 0 for .grx.
int32_t SaveGLDataToFile(CCindralModel& model, const char16_t* path);

// What WriteGrxFile writes: path, record, comments, and the image ring.
struct GrxFile {
    const char16_t* path = nullptr;
    const SpectrogramSettings* settings = nullptr;
    const std::u16string* comments = nullptr;
    int32_t commentCount = 0;
    // The .gru head (lines before the values); empty for .grx.
    std::string gruHead;
};
// Deletes an existing file, creates the folders, writes the XML (".grx") or
// the .gru head, then appends the value lines. 0, or the failing file
// function's result.
int32_t WriteGrxFile(const GrxFile& file, bool wrapped, int32_t newestRow, const float* image, int32_t size,
                     int32_t number);
// The value lines of an image ring, as written (LF line ends).
std::string FormatValueLines(bool wrapped, int32_t newestRow, const float* image, int32_t size,
                             int32_t number);
// The .gru head of the model, as written (LF line ends).
std::string FormatGruHead(const CCindralModel& model);

// By the extension (case-sensitive): ".gru", ".grx", ".sgy"; anything else -1.
int32_t GetGLDataFromFile(CCindralModel& model, const char16_t* path);
int32_t LoadGruFile(CCindralModel& model, const char16_t* path);
int32_t LoadGrxFile(CCindralModel& model, const char16_t* path);
int32_t LoadSegyFile(CCindralModel& model, const char16_t* path);
// The same over bytes in memory (the fuzz targets feed these).
int32_t LoadGruBytes(CCindralModel& model, const char* bytes, std::size_t length);
int32_t LoadGrxBytes(CCindralModel& model, const char* bytes, std::size_t length);
int32_t LoadSegyBytes(CCindralModel& model, const uint8_t* bytes, std::size_t length);

// A .grx file read: its XML head parsed, its value block as one float array
// per file column (image row), one entry per line.
class GrxFileData {
public:
    // false when the bytes hold no "</Config>" or the XML does not parse.
    bool Read(const char* bytes, std::size_t length);
    // Parses the value block into at most maxColumns arrays of at most maxLines
    // entries each (the image's Number and Size bound them).
    void ReadValues(int32_t maxColumns, int32_t maxLines);

    pugi::xml_document document;
    std::vector<std::u16string> comments;
    std::vector<std::vector<float>> columns;
    int32_t lineCount = 0;   // lines of the value block
    int32_t columnCount = 0; // cells of its first line

private:
    const char* values_ = nullptr;
    std::size_t valuesLength_ = 0;
};

// The file dialog filter, from the two translated texts ("Файл результатов",
// "Все файлы").
std::u16string GetSaveFormat(std::u16string_view resultFile, std::u16string_view allFiles);

} // namespace cindral
