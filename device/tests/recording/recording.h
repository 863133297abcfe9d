// The recording stand-in of the Ethernet driver libraries (libKnetA.so,
// libKnetB.so ... libKnetF.so built from recording.cpp): every call is logged
// with its record and, for the command calls, the block its record points
// to; every call answers the result the test scripted for its entry (0 by
// default). The stand-in keeps one device record that the reads answer and
// the writes replace, and answers command blocks from the test's replies
// (by command code) or with the code and status 0. Its UART loops what is
// written (at most `uartAccept` bytes a call) back to what is read. A test reaches the state
// through Recording_State() of the loaded library.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct RecordedCall {
    std::string op;
    int32_t slot = 0;
    bool hasRecord = false;
    alignas(8) std::array<uint8_t, 2048> record{}; // as the call brought it; read in place as a record
    bool hasBlock = false;
    alignas(8) std::array<uint8_t, 512> block{}; // the command block +892 pointed to, as it came
    uint32_t blockAddress = 0;                   // +892
    uint32_t blockSize = 0;                      // +896
};

struct RecordingState {
    std::mutex m;
    std::vector<RecordedCall> calls;
    std::map<std::string, int32_t> results;
    std::array<uint8_t, 2048> device{};
    std::map<uint16_t, std::array<uint8_t, 512>> replies;
    uint16_t lastSent = 0;
    int32_t lastDevice = 136;  // the device numbers the library serves; above: 256
    std::vector<uint8_t> uart; // bytes the UART holds for a read
    uint32_t uartAccept = 0xFFFFFFFF;
    void clear() {
        std::lock_guard l(m);
        calls.clear();
        results.clear();
        replies.clear();
        lastSent = 0;
        uart.clear();
        uartAccept = 0xFFFFFFFF;
    }
    std::vector<std::string> ops() {
        std::lock_guard l(m);
        std::vector<std::string> v;
        for (const auto& c : calls)
            v.push_back(c.op);
        return v;
    }
};

using RecordingStateFn = RecordingState* (*)();
