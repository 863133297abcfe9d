// Naming rules of the structure logger's files, and the free-space question,
// kept apart so tests reach them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tabrel {

// The constructor's file name: "logger.sqlite" for an empty text, else the text
// with ".sqlite" appended when its file-name part holds no ".sqlite".
std::string LoggerFileName(const std::string& text);
// "Mutex_" and the file name with every backslash made an underscore.
std::string LoggerMutexName(const std::string& fileName);
// The base name cut at the first ".sqlite" of its file-name part (whole when none).
std::string SeriesStem(const std::string& baseName);
// The stem followed by "_%04d.sqlite".
std::string RotationName(const std::string& baseName, int32_t number);
// The directory part: up to and including the last "/", else the last "\", else empty.
std::string DirectoryPart(const std::string& path);
// Whether a file name (no directory) is the base file or one of its _NNNN series.
bool IsSeriesFile(const std::string& stemName, const std::string& fileName);

// Free bytes available to the caller on the disk of a directory; false when unknown.
using FreeSpaceQuery = std::function<bool(const std::string& directory, double& freeBytes)>;
void SetFreeSpaceQuery(FreeSpaceQuery query); // empty: statvfs
bool QueryFreeSpace(const std::string& directory, double& freeBytes);

} // namespace tabrel
