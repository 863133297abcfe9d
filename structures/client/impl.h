// Inner state of the logger-service client, shared by its three parts: the
// service buffers, the dated tree reader and the definition files.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tabrix/tabrix.h"

namespace tabrix {

struct PartScan {
    std::atomic<bool> breakFlag{false};
    float* progress = nullptr;
    std::vector<STabrelReadPart>* result = nullptr;
    bool monthMode = false;
    std::string suffix;
    std::string root;
    int startY = 0, startM = 0, startD = 0, startH = 0;
    int endY = 0, endM = 0, endD = 0, endH = 0;
    uint64_t startSeconds = 0, endSeconds = 0;
    uint32_t startNs = 0, endNs = 0;
    int y = 0, m = 0, d = 0, h = 0;
};

// The two results of a time search over [from, to) of an open file; `found`
// false when to < from.
struct TimeOffsets {
    bool found = false;
    uint64_t first = 0;
    uint64_t second = 0;
};
// Where a structure's time equals the target: Exact stops there; First goes on
// before it, so `first` reaches the earliest structure of that time; Last goes
// on after it, so `second` passes the latest. A start is searched with First
// and an end with Last, so no structure of the interval's own end times is
// left out of a part.
enum class TimeBias { Exact, First, Last };
// What the steps of searches in one unchanged file found. Given to the
// searches of an interval's start and end, the second repeats none of the
// steps the two share (their first ones, while both times lie on the same
// side of the structure a step meets).
struct TimeSearchSteps {
    struct Step {
        uint64_t from, to; // the range searched
        uint64_t at;       // the structure the step met, of `size` bytes (0: none)
        uint32_t size;
        uint64_t seconds;
        uint32_t nanoseconds;
    };
    std::vector<Step> steps;
};
TimeOffsets FindTimeOffset(std::FILE* file, uint64_t from, uint64_t to, uint64_t seconds,
                           uint32_t nanoseconds, TimeBias bias = TimeBias::Exact,
                           TimeSearchSteps* steps = nullptr);

// Validates the structure at p (available bytes at hand) through an aligned
// copy; returns its size, or 0 when no valid structure starts there.
uint32_t ValidStructureAt(const uint8_t* p, size_t available);

std::string NormalizeFolder(std::string folder);

namespace testing {
// Called by a write once its slot is held and checked, before the bytes are
// copied; lets a test act as the service at that moment. Null in use.
extern void (*slotHeldForWrite)(void* view, uint32_t slot);
} // namespace testing

} // namespace tabrix

class CTabrixImpl {
public:
    void* view = nullptr; // this process's view, shared through the registry
    std::string signalFolder;
    std::string compressedFolder;
    int32_t failedWrites = 0;
    int32_t lastSlot = -1; // slot of the last write, checked against its identity before reuse
    tabrix::PartScan scan;
    CKytTime readStart, readEnd;
    int32_t readMode = 0;
    std::vector<uint8_t> definition;
    std::vector<uint8_t> readBuffer;
    std::vector<STabrelReadPart> parts;
    std::vector<uint32_t> types;
    std::vector<STabrelStructureId> streamIds;

    void Attach();
    void Detach();
};
