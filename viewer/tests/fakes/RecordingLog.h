// The call log of the recording controls: stand-ins of the graph, the
// spectrogram, the colour scale, the standard directories and the XY plotter
// that register under the real controls' class ids and ProgIDs, answer every
// dispatch call from a table of the real control's members, and record each
// call with its arguments. Tests compare the log with the sequence of calls a
// host must make.
//
// One log per process, kept here (a shared library, so the five control
// libraries and the test share it). Each call is kept in memory, with the
// values an address argument pointed at when the call was made, and written
// at once as one line to the log file: $VARNIK_RECORDING_LOG when it is set,
// else "recorded-calls.log" in $VARNIK_LOG_DIR, else nowhere. A line is
//   control TAB kind TAB dispid TAB name [TAB argument]... [TAB -> result] [TAB hr=0x...]
// with kind "get", "put" or "call", text in double quotes (\\, \", \t, \n
// escaped), an array as "float[N]:v,v,..." or "double[N]:v,..." (shortest
// round-trip numbers, "nan" for a missing value), a settings block as
// "block:sizeofgrid=..,size=..,number=..", and any other value as the
// variant shows itself. hr is written only when the call failed.
#pragma once

#include "varnik/com/variant.h"

#include <filesystem>
#include <string>
#include <vector>

#define LORVANE_RECORDING_API __attribute__((visibility("default")))

namespace varnik::fakes {

enum class CallKind { Get, Put, Call };

struct LORVANE_RECORDING_API RecordedCall {
    std::string control; // the module's name: "Belvar", "Cindral", "Wendra", "Durnel", "VarnikXYPlotter"
    CallKind kind = CallKind::Call;
    com::DispId id = 0;
    std::string name; // the member's name, "?" for a number the control does not have
    std::vector<com::Variant> args;
    std::vector<std::string> argTexts;       // each argument as the log line writes it
    std::vector<std::vector<double>> arrays; // per argument: the values an address pointed at (else empty)
    com::Variant result;
    com::HRESULT hr = com::S_OK;

    std::string line() const;
};

// The calls recorded in this process so far, in order.
LORVANE_RECORDING_API std::vector<RecordedCall> recordedCalls();
// Forgets the calls in memory (the file keeps its lines).
LORVANE_RECORDING_API void clearRecordedCalls();
LORVANE_RECORDING_API void recordCall(RecordedCall call);
// Where the lines go (empty: nowhere).
LORVANE_RECORDING_API std::filesystem::path recordingLogPath();

// A text argument as the log writes it.
LORVANE_RECORDING_API std::string quotedText(const std::u16string& text);
// An array argument as the log writes it ("float" or "double").
LORVANE_RECORDING_API std::string arrayText(const char* type, const std::vector<double>& values);

// Loads the five recording control libraries (beside this one) and registers
// them in the process's settings store, so hosts that create the real
// controls by class id or ProgID get the recording ones. False, with the
// reason, when a library cannot be loaded or refuses to register.
LORVANE_RECORDING_API bool registerRecordingControls(std::string* error = nullptr);

} // namespace varnik::fakes
