// Kernel-object names. The system names its shared blocks, mutexes and events
// the Windows way ("Global\\X", "Local\\X", plain names with any characters).
// One function turns such a name into a valid POSIX object name that is unique
// per user, so two names that differ map to two objects and nothing of another
// user is ever opened.
#pragma once

#include <string>
#include <string_view>

namespace varnik::os {

enum class Scope {
    Global, // the machine, for this user ("Global\\")
    Local   // the login session ("Local\\" or no prefix)
};

struct ObjectName {
    Scope scope;
    std::string posix; // starts with '/', no other '/', at most kMaxPosixName bytes
};

constexpr std::size_t kMaxPosixName = 200;

// Maps a Windows object name to its POSIX name. The prefix decides the scope;
// the rest is kept readable where it can be, and a hash keeps distinct inputs
// distinct when characters had to be replaced or the name was shortened.
ObjectName mapObjectName(std::string_view windowsName);

// The same mapping, giving a file name (no leading '/') for objects that live
// as files in the runtime directory (file-backed blocks, holds, sockets).
std::string objectFileName(std::string_view windowsName);

} // namespace varnik::os
