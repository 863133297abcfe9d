// The progress sink of an import: a data module reports a running
// operation's status, progress, errors, the signal's description and its
// blocks of values to it, mostly from the module's receive thread, so an
// implementation must be thread-safe. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SignalDescription;

class ProgressCallback {
public:
    virtual ~ProgressCallback() = default;
    // 0..100; 100 means the operation has ended.
    virtual void SetProgress(int32_t percent) = 0;
    virtual void OnError(const std::string& text) = 0;
    virtual void OnStatus(const std::string& text) = 0;
    // True when the operation is to stop.
    virtual bool IsCancelled() = 0;
    // A signal is about to arrive: its description and the number of points.
    virtual void OnSignalHeader(const SignalDescription& description, uint32_t count) = 0;
    // The next block of points.
    virtual void OnSignalData(const std::vector<float>& values) = 0;
};
