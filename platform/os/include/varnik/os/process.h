// Processes: start a program with an argument vector (never a shell), talk to
// it through its standard streams or run it to the end and collect what it
// printed, ask after a process, and find the running program, a loaded library
// and the install directory.
//
// Every started program begins with no signal blocked and every signal at its
// default action, and is tracked through a pidfd. Pipes to a child are opened
// close-on-exec in this process, so a program started at the same moment from
// another thread never keeps them open. Feeding a child's standard input never
// raises SIGPIPE in this process, even when the child has stopped reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace varnik::os {

// Where a started program's standard stream goes.
enum class StreamMode : uint8_t {
    Inherit,  // this process's own
    Null,     // /dev/null
    Pipe,     // a pipe to this process: Child::input, Child::output or Child::error
    ToOutput, // standard error only: wherever standard output goes, in the order written
};

struct SpawnOptions {
    std::filesystem::path workingDir;          // empty: inherit
    std::vector<std::string> extraEnvironment; // "NAME=value" added to the environment
    bool searchPath = false;                   // resolve a bare program name through PATH
    bool detached = false;                     // new session, no zombie left behind
    StreamMode input = StreamMode::Inherit;
    StreamMode output = StreamMode::Inherit;
    StreamMode error = StreamMode::Inherit;
};

struct Child {
    int pid = -1;
    int pidfd = -1;            // signal or wait through this; a reused pid cannot be hit
    int input = -1;            // StreamMode::Pipe: the child's standard input (a socket; see writeInput)
    int output = -1;           // StreamMode::Pipe: the child's standard output
    int error = -1;            // StreamMode::Pipe: the child's standard error
    std::string pendingOutput; // read from output by readLine past the last line it gave
};

// argv[0] is the program. Returns the child; ec set when it could not start.
Child spawn(const std::vector<std::string>& argv, std::error_code& ec, const SpawnOptions& options = {});
// Waits for a child started by spawn; returns its exit status (128 + the
// signal when a signal ended it), or -1 on time-out.
int waitChild(Child& child, int32_t timeoutMs = -1);
// Sends a signal to the child through its pidfd; false when it was never
// started or has been reaped. Never reaches any other process.
bool signalChild(const Child& child, int sig);
// Sends SIGTERM (then SIGKILL after graceMs) through the pidfd, reaps, closes it.
void terminateChild(Child& child, int32_t graceMs = 1000);
// Closes the pidfd and every pipe to the child (the child itself runs on).
void closeChild(Child& child);

// Writes all of data to the child's standard input; false when the child has
// closed it (or it was not piped). Never raises SIGPIPE.
bool writeInput(Child& child, std::string_view data);
// Closes the child's standard input, so it reads end of file.
void closeInput(Child& child);
// The next line of the child's standard output, without its newline; at end
// of file the unterminated rest, if any. Empty when no whole line came within
// timeoutMs (what came is kept for the next call) or the output has ended.
std::optional<std::string> readLine(Child& child, int32_t timeoutMs = -1);

// Run a program to its end, collecting what it prints.
struct RunOptions {
    std::filesystem::path workingDir;          // empty: inherit
    std::vector<std::string> extraEnvironment; // "NAME=value" added to the environment
    bool searchPath = false;                   // resolve a bare program name through PATH
    std::string input;       // fed to standard input, which then closes (so empty: end of file at once)
    bool mergeError = false; // standard error into output, in the order written
    int32_t timeoutMs = -1;  // then the program is killed (SIGKILL) and timedOut set; -1: no limit
};

struct RunResult {
    std::error_code error;   // set when the program could not be started
    int exitCode = -1;       // its exit code, when it exited
    int signal = 0;          // the signal that ended it, else 0
    bool timedOut = false;   // killed at the time-out (signal is then SIGKILL)
    std::string output;      // standard output (with standard error when merged)
    std::string errorOutput; // standard error, when not merged
    bool exited() const { return !error && signal == 0 && exitCode >= 0; }
    bool succeeded() const { return exited() && exitCode == 0; }
    // The exit code, or 128 + the signal: the shell's $?; -1 when it never started.
    int status() const { return signal ? 128 + signal : exitCode; }
};

// argv[0] is the program. Standard output and error are always captured;
// output that a program's own children write after it has ended is not
// waited for.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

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
