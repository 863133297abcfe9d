// Event log, debug output and crash reports.
//
// The event log goes to syslog under the source name the caller gives, and the
// same line is appended to events.log in logDir(), where users and tests read
// it. Debug lines go to standard error only when VARNIK_DEBUG is set. The crash
// handler writes a report (signal, backtrace, registers; no memory image) with
// mode 0600 and then lets the signal end the process as it would have.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnik::os {

enum class Severity { Error, Warning, Information };

void eventLog(Severity severity, std::string_view source, std::string_view text);
std::filesystem::path eventLogFile(); // logDir()/events.log

bool debugEnabled();
void debugOut(std::string_view text); // no-op unless debugEnabled()

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The report
// goes into `directory` (logDir() when empty) under `fileName`, in which the
// first "%s" is not expanded: the caller builds the whole name. Returns the
// path that a crash would be written to.
std::filesystem::path installCrashHandler(const std::filesystem::path& directory, const std::string& fileName);

} // namespace varnik::os
