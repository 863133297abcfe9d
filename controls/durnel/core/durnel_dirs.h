// What the standard-directories control answers, without its window: the
// suite's directories by name (from the path library, the suite key of the
// settings store and fixed fallbacks), their changes (path-change messages
// to the logger service, or values under the user root), and the naming of
// numbered files and signal sub-folders. Nothing is kept between calls: the
// path library and the store are asked again every time, so a change made by
// another program shows at the next call.
//
// Texts are UTF-16; paths use '/', and a directory answer ends with '/'.
// The path library and the message sender can be replaced, so the answers
// with and without a path-library answer and a running service can be shown.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace durnel {

enum class PathQuery { Install, Config, Signal, Compressed, Result, Suffix, Correct, Help };

struct Services {
    // The path library: its answer, empty when it gives none.
    std::function<std::u16string(PathQuery)> query;
    // The path-change message: 1 when delivered, else 0.
    std::function<int32_t(int32_t code, std::u16string_view path)> send;
    // The system clock in whole seconds.
    std::function<int64_t()> now;

    // The path library stand-in, the logger service's pipe and the clock.
    static Services standard();
};

// The names KytSetPath treats itself, in this order; any other name is a
// value of the user key.
struct SetPathRow {
    std::u16string_view name;
    int32_t code; // the path-change message; 0: nothing changes, result 1
};
inline constexpr SetPathRow kSetPathRows[] = {
    {u"DirCorrect", 0}, {u"DirHelp", 0},   {u"DirSignal", 1}, {u"DirCompressed", 2},
    {u"DirResult", 3},  {u"DirConfig", 4}, {u"DirSuffix", 5},
};

// True when a KytSetPath or KytLetPath result for `param` means the change
// was made: 1 for the names above that send a message, 0 (a Win32 success)
// for the rest. DirCorrect and DirHelp are never changed (their 1 says
// nothing was done), and a refused KytLetPath answers -1.
bool changeSucceeded(std::u16string_view param, int32_t result);

// Win32 results of writing a value of the user root.
inline constexpr int32_t kErrorFileNotFound = 2; // the key does not exist
inline constexpr int32_t kErrorAccessDenied = 5; // the store cannot be written

struct LookupRow;
struct ResolveRow;

class DurnelDirs {
public:
    explicit DurnelDirs(Services services = Services::standard());

    // The directory (or value) answered for a name; empty when unknown.
    std::u16string Durnel(std::u16string_view param);
    int32_t KytSetPath(std::u16string_view param, std::u16string_view path);
    int32_t KytLetPathW(std::u16string_view param, std::u16string_view path);
    // The narrow-text variant compares the UTF-16 text as it is.
    int32_t KytLetPath(std::u16string_view param, std::u16string_view path);

    std::u16string GetNextFileInDir(std::u16string_view dir, std::u16string_view file,
                                    std::u16string_view ext);
    std::u16string GetNextSignals();
    // Empty, creating and sending nothing, for a date before 1970 or after
    // 3000-12-31 23:59:59 UTC.
    std::u16string GetNextSignalsByDate(int64_t date);
    std::u16string GetNextSignalsChange(std::u16string_view directory);
    void RemoveEmptySignalFolders();

    // Pieces the answers are made of.
    std::u16string ResolveSignalsRoot();
    std::u16string CurrentSuffix();
    std::u16string GetCurrentSignalsDirectory();

private:
    std::u16string answer(const LookupRow& row);
    std::u16string resolve(const ResolveRow& row);
    std::u16string ask(PathQuery q);
    std::u16string signalFolderName(int64_t seconds) const;

    Services s_;
};

// Creates a directory and, when its parent is missing, every prefix of it
// ("/a/b/" makes "/", "/a/", "/a/b/"): true when it exists afterwards or was
// made in pieces, false for any other error.
bool CreateDirectoryTree(std::u16string_view path);

// The directory of the host program's executable, ending with '/'; empty
// when it cannot be read.
std::u16string GetProgramDirectory();

// A text value of the settings store as the control reads the registry:
// a missing value, or one longer than 520 bytes as UTF-16 with its
// terminator, gives `fallback` and result -1; a value of another kind gives
// an empty text and 0; else the value and 0.
int32_t QueryRegistryText(bool machine, std::string_view name, std::u16string_view fallback,
                          std::u16string& out);

// The signal sub-folder name of a local time ("s%02i%02i%02i_%02i%02i%02i"
// from year - 2000, month, day, hour, minute, second); every field -1 when
// the time cannot be converted.
std::u16string SignalFolderName(const std::tm* local);

// `_wtoi`: leading blanks, a sign, digits up to the first other character;
// 0 without digits, saturated to 32 bits.
int32_t wtoi(std::u16string_view s);

std::u16string lowerCase(std::u16string_view s);

} // namespace durnel
