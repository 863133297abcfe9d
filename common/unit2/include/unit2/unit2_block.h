// The exchange block of the second automation protocol, as each side holds
// it: the client creates it (the block and its two events, fresh objects of
// this user only), the server opens the client's, and each writes into its
// outgoing channel and runs one receive thread on its incoming channel.
//
// A channel is one area and two views, the writer's and the reader's. The
// views' `kind` words are the only coordination between the processes:
// accessed atomically, stored with release after the payload and loaded with
// acquire before it is read. A writer that finds its view busy sleeps on that
// word (a futex the reader wakes when it frees the channel) for at most one
// second, then gives up with kChannelBusy and writes nothing. The reader
// trusts nothing a peer wrote into the views: a record whose size exceeds
// the reader's own idea of the area's capacity, or does not fit its kind, is
// dropped, and the area offset is always the reader's own.
//
// No function here throws.
#pragma once

#include "unit2/unit2.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace varnik::os {
class SharedMemory;
class NamedEvent;
} // namespace varnik::os

namespace varnik::unit2 {

enum class Channel : uint8_t { Param, Result };
enum class Side : uint8_t { Client, Server };

// How long a writer waits for a busy channel.
inline constexpr int32_t kChannelWaitMs = 1000;

// Takes the record a peer announced in `view` out of `area` (the reader's own
// mapping of the channel's area, `capacity` bytes as the reader sized it)
// into `out`, a growable record. 0, or the code for a refused record
// (kTooLarge for a size beyond the area, kNoSource for a kind or shape that is
// not a record, -55 when no buffer came); `out` is then cleared.
int32_t takeRecord(const Unit2View& view, const uint8_t* area, uint32_t capacity, Unit2Record& out);

class Unit2Block {
public:
    // The client's: a fresh block and fresh events of this name (codes -2 to
    // -6 when one of them exists already or cannot be made).
    static std::unique_ptr<Unit2Block> create(std::string_view name, uint32_t paramSize, uint32_t resultSize,
                                              int32_t& code);
    // The server's: the client's block and events (-2 to -6); a block whose
    // views do not fit its size gives -3.
    static std::unique_ptr<Unit2Block> open(std::string_view name, int32_t& code);
    ~Unit2Block();
    Unit2Block(const Unit2Block&) = delete;
    Unit2Block& operator=(const Unit2Block&) = delete;

    Side side() const { return side_; }
    const std::string& name() const { return name_; }
    Unit2Header& header() { return *header_; }
    uint8_t* base() const { return base_; }
    std::size_t size() const { return size_; }
    uint32_t capacity(Channel c) const { return c == Channel::Param ? paramCapacity_ : resultCapacity_; }
    // The channel this side writes into and the one it reads.
    Channel outgoing() const { return side_ == Side::Client ? Channel::Param : Channel::Result; }
    Channel incoming() const { return side_ == Side::Client ? Channel::Result : Channel::Param; }

    // One payload as a list of pieces laid end to end.
    struct Piece {
        const void* data;
        uint32_t size;
    };
    // Writes one record into the outgoing channel and sets its event: 0;
    // kTooLarge (nothing waited for when `capacityFirst`), kChannelBusy after
    // kChannelWaitMs, kCopyFailed for a piece without data. On every failure
    // the writer view is free again and nothing is signalled.
    int32_t write(Kind kind, int32_t number, uint32_t count, std::span<const Piece> pieces,
                  bool capacityFirst = false);

    // The receive side: waits for the incoming channel's event or the stop
    // event; false when stopped. Used by Unit2Receiver.
    bool waitIncoming();
    // Takes what the incoming channel holds into `out` (takeRecord) and
    // frees the channel, waking a waiting writer.
    int32_t takeIncoming(Unit2Record& out);
    void stop(); // ends waitIncoming for good

    Unit2View& view(Channel c, Side s);

private:
    Unit2Block() = default;
    Side side_ = Side::Client;
    std::string name_;
    std::unique_ptr<os::SharedMemory> shm_;
    std::unique_ptr<os::NamedEvent> paramEvent_, resultEvent_, stopEvent_;
    Unit2Header* header_ = nullptr;
    uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    uint32_t paramCapacity_ = 0, resultCapacity_ = 0;
};

// A queue of received records, oldest first, under its own lock. Above
// `limit` records the oldest is dropped (so it holds at most limit + 1),
// above `warnAt` each arrival writes a warning: both as debug lines.
class Unit2Queue {
public:
    Unit2Queue(uint32_t limit, uint32_t warnAt, std::string overflowLine, std::string warningLine);
    // Makes room, then appends what `fill` puts into a growable record;
    // a record `fill` refuses (non-zero) is not kept. Returns fill's code.
    int32_t push(const std::function<int32_t(Unit2Record&)>& fill);
    // Copies the oldest record into `out`: 0 and it leaves the queue; -43
    // when empty; -53 for a null record; on kTooLarge or kNoMemory the
    // record stays queued (the caller may ask its size and read again);
    // other codes remove it.
    int32_t take(Unit2Record* out);
    std::optional<uint32_t> frontSize() const; // size of the oldest record
    uint32_t count() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<Unit2Record> records_;
    uint32_t limit_, warnAt_;
    std::string overflowLine_, warningLine_;
};

// The receive thread of one side: moves each incoming record into the queue
// and calls `announce` once per record kept (from the thread; it must only
// post). Stopped and joined by stop() or the destructor.
class Unit2Receiver {
public:
    Unit2Receiver(Unit2Block& block, Unit2Queue& queue, std::function<void()> announce);
    ~Unit2Receiver();
    Unit2Receiver(const Unit2Receiver&) = delete;
    Unit2Receiver& operator=(const Unit2Receiver&) = delete;
    void stop();

private:
    void run();
    Unit2Block& block_;
    Unit2Queue& queue_;
    std::function<void()> announce_;
    std::thread thread_;
};

} // namespace varnik::unit2
