// Processes: start a program with an argument vector (never a shell), ask after
// a process, and find the running program, a loaded library and the install
// directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace varnik::os {

struct SpawnOptions {
    std::filesystem::path workingDir;          // empty: inherit
    std::vector<std::string> extraEnvironment; // "NAME=value" added to the environment
    bool searchPath = false;                   // resolve a bare program name through PATH
    bool detached = false;                     // new session, no zombie left behind
};

struct Child {
    int pid = -1;
    int pidfd = -1; // signal or wait through this; a reused pid cannot be hit
};

// argv[0] is the program. Returns the child; ec set when it could not start.
Child spawn(const std::vector<std::string>& argv, std::error_code& ec, const SpawnOptions& options = {});
// Waits for a child started by spawn; returns its exit status, or -1.
int waitChild(Child& child, int32_t timeoutMs = -1);
// Sends SIGTERM (then SIGKILL after graceMs) through the pidfd, reaps, closes it.
void terminateChild(Child& child, int32_t graceMs = 1000);
void closeChild(Child& child);

int currentProcessId();
bool isProcessAlive(int pid);

std::filesystem::path executablePath(); // /proc/self/exe
// The file of the shared library (or program) that holds this address.
std::filesystem::path modulePath(const void* addressInModule);
// The install directory: the parent of the directory holding the running
// program (bin/..). Never read from a setting.
std::filesystem::path installDir();

// True when `program` lies inside `dir` (a path-prefix test on canonical paths).
bool isInside(const std::filesystem::path& program, const std::filesystem::path& dir);

} // namespace varnik::os
