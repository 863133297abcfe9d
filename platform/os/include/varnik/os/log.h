// Event log, debug output and crash reports.
//
// The event log goes to syslog under the source name the caller gives, and the
// same line is appended to events.log in logDir(), where users and tests read
// it. Debug lines go to standard error only when VARNIK_DEBUG is set. The crash
// handler writes a report (signal, backtrace, registers; no memory image) with
// mode 0600 and then lets the signal end the process as it would have; its
// file name may carry the local date and time of the crash.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnik::os {

enum class Severity { Error, Warning, Information };

// True when the line was appended whole to events.log (syslog reports no
// failure, so it does not count); false when that write was refused.
bool eventLog(Severity severity, std::string_view source, std::string_view text);
std::filesystem::path eventLogFile(); // logDir()/events.log

bool debugEnabled();
void debugOut(std::string_view text); // no-op unless debugEnabled()

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The report
// goes into `directory` (logDir() when empty) under `fileName`, taken as it
// is (nothing in it is expanded). Returns the path that a crash would be
// written to, or an empty path (and nothing installed) when it cannot be held.
std::filesystem::path installCrashHandler(const std::filesystem::path& directory,
                                          const std::string& fileName);

// A report name expanded when the crash happens, inside the signal handler and
// with async-signal-safe code only: each "%T" becomes the local date and time
// of the crash as YYYYMMDD_HHMMSS (the year written as "%4d" writes it), "%%"
// becomes "%", and every other character stands as written.
struct CrashNamePattern {
    std::string pattern;
};
// The pattern with every "%" doubled, so a program name can go into a pattern.
std::string crashNameLiteral(std::string_view text);

// As above, with the name expanded at crash time. The zone's offsets from UTC
// are read when the handler is installed, for the two years that follow, so a
// change to or from daylight saving in that time is applied; a later change
// of TZ is not. Returns the path that a crash at this moment would be written
// to (empty when the path cannot be held).
std::filesystem::path installCrashHandler(const std::filesystem::path& directory,
                                          const CrashNamePattern& name);

} // namespace varnik::os
