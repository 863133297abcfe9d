// The description of one stored or imported signal and its ".anp" text form.
//
// A stored signal is a pair of files with one base name: the ".anp"
// parameter file (a free first line, then "KEYWORD value" lines ending in
// CR LF) and the ".ana" sample file (AnaSamples.h). SignalDescription is the
// record both map to; the network import describes its requests with the
// same record. Texts keep the bytes as read (code page 1251 or UTF-8: the
// document decides when it shows them); paths are UTF-8. Numbers are read
// and written without the process locale. ReadAnp and LoadAnp throw
// SignalFileError for a DATE or START outside the calendar; every other
// fault of a file ends the reading quietly with what was read so far.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

class SignalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SignalDescription {
    std::string anaPath;             // the sample file (derived)
    int64_t anaFileSize = 0;         // its size in bytes (derived)
    double frequency = 1.0;          // FRQ, Hz
    double scale = 1.0;              // stored sample to physical value (derived)
    double dcOffset = 0.0;           // DC
    double duration = 0.0;           // seconds (derived)
    float gain = 1.0f;               // GAIN
    float lsbWeight = 0.0f;          // ABSVOLT (1 after a reset)
    float highPassCutoff = 0.0f;     // FRH
    float maxLevel = 1.0f;           // MAXLEVEL
    float sensitivity = 1.0f;        // SENSE
    float amplifierGain = 1.0f;      // AMPL
    float dbThreshold = 0.0f;        // REFER
    float responseCorrection = 0.0f; // AFCH
    std::string channelText;         // CHANNEL: the rest of its line
    std::string idText;              // ID
    int32_t startMicroseconds = 0;   // of the start time (derived)
    int64_t startTime = 0;           // seconds since 1970 UTC (derived)
    std::string headerLine;          // line 1
    std::string convertText;         // CONVERT (the unit)
    std::string dateText;            // DATE as written
    std::string startText;           // START as written
    std::string format = "f2";       // FORMAT of the sample file
    bool averageMean = false;        // AVERMEAN
    bool averageRms = false;         // AVERMSR
    bool averageMax = false;         // AVERMAX
    bool averageMin = false;         // AVERMIN
    double averagingTime = 0.0;      // AVERTIME, seconds

    // The values of a reset (ABSVOLT 1, format empty, no start time).
    void Reset();

    // Resets and reads a parameter file from the stream; true when at least
    // one keyword of the table was read.
    bool ReadAnp(std::istream& in);
    // Opens the file (shared), reads it, derives anaPath and, with measure,
    // anaFileSize and duration from the sample file. False for a file that
    // cannot be opened (the record reset) or a path without ".anp".
    bool LoadAnp(const std::string& path, bool measure);
    bool LoadAnp(const std::u16string& path, bool measure);
    // anaFileSize and duration from the file at anaPath (0 when it is missing).
    void MeasureSampleFile();

    // The 20 to 25 lines of the writer, each ended by CR LF.
    bool WriteAnp(std::ostream& out) const;
    // The ".anp" name of path (".ana" replaced, else ".anp" appended), written
    // through a replacement file.
    bool SaveAnp(const std::string& path) const;
    bool SaveAnp(const std::u16string& path) const;

    // Averaging is on when averagingTime is above 0 and a kind is set.
    bool AveragingOn() const;
    // The displayed name of the averaging kind (interface texts).
    std::u16string AveragingTypeName() const;
};

// The ".anp" name SaveAnp writes for path.
std::string AnpSaveName(const std::string& path);
