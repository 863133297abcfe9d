// The block between two real processes: the test is the client, unit2-peer
// the server that echoes every parameter back as a result, or one that holds
// the block and never reads.
#include "unit2/unit2_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

using namespace varnik::unit2;
using Clock = std::chrono::steady_clock;

namespace {

// Without VARNIK_TESTS the peer program is looked for in the current directory.
std::string peerPath() {
    const char* dir = std::getenv("VARNIK_TESTS");
    return std::string(dir ? dir : ".") + "/unit2-peer";
}

// Each block gets a new name because create refuses one that exists. The fallback "0" still passes
// validBlockName.
std::string freshName() {
    auto n = newBlockName();
    return n ? *n : std::string("0");
}

// Receives results on the client's side and lets the test wait for them.
struct Inbox {
    // The limits stay out of reach here: each test step takes its record before writing the next,
    // so nothing is dropped.
    Unit2Queue queue{500, 375, "", ""};
    std::mutex m;
    std::condition_variable cv;
    // A counter and not a flag, so that an announcement made before next starts to wait is kept.
    uint32_t announced = 0;
    std::function<void()> announce() {
        return [this] {
            std::lock_guard g(m);
            ++announced;
            cv.notify_all();
        };
    }
    // push finishes before announce is called, so once the counter is above 0 the record is
    // already queued. The lock is released before take, which uses the queue's own mutex.
    bool next(Unit2Record& r) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return announced > 0; })) return false;
        --announced;
        lock.unlock();
        return queue.take(&r) == kOk;
    }
};

// Runs unit2-peer for the length of a test. The constructor waits up to 5 s for its first line,
// and the tests go on only after "ready"; a failed spawn leaves the line empty. The destructor
// closes the child's input, allows it 5 s to end and otherwise terminates it.
class Peer {
public:
    Peer(const std::string& mode, const std::string& name) {
        varnik::os::SpawnOptions o;
        o.input = varnik::os::StreamMode::Pipe;
        o.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child_ = varnik::os::spawn({peerPath(), mode, name}, ec, o);
        if (!ec) firstLine = varnik::os::readLine(child_, 5000).value_or("");
    }
    ~Peer() {
        varnik::os::closeInput(child_);
        if (varnik::os::waitChild(child_, 5000) < 0) varnik::os::terminateChild(child_);
        varnik::os::closeChild(child_);
    }
    std::string firstLine;

private:
    varnik::os::Child child_;
};

// One record to send: count is in elements, bytes is the payload exactly as it crosses the block.
struct Sample {
    Kind kind;
    uint32_t count;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// The order matters, as the first test picks entry 13, the WrsF64Arr, by its index.
std::vector<Sample> everyKind() {
    const char16_t empty[] = u"";
    // Six letters and the terminator make 7 units of 2 bytes, hence count 7 and 14 bytes below.
    const char16_t text[] = u"Привет";
    const int32_t i = -123456;
    const float f = 1.5f;
    const double d = -2.75;
    const int32_t ia[] = {1, -2, 3};
    const float fa[] = {0.5f, 0.25f};
    const double da[] = {1e300, -1e-300, 0.0, 42.0};
    // 8 + 4 + 4 = 16 bytes, the 12-byte head of wrs_32s plus one 4-byte value.
    struct {
        uint64_t w;
        uint32_t t;
        int32_t v;
    } wi{0x0102030405060708ull, 77, -9};
    // The explicit pad puts v at offset 16, which matches the 16-byte head of wrs_64f; the whole
    // is 24 bytes.
    struct {
        uint64_t w;
        uint32_t t;
        uint32_t pad;
        double v;
    } wd{~0ull, 0xFFFFFFFF, 0, 3.25};
    // The array form has a 12-byte head and no padding, so the first double follows at offset 12
    // and four of them give 44 bytes.
    std::vector<uint8_t> wa = raw(&wi, 12);
    for (double v : da) {
        auto b = raw(&v, 8);
        wa.insert(wa.end(), b.begin(), b.end());
    }
    const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return {
        {Kind::Txt, 1, raw(empty, 2)},
        {Kind::Txt, 7, raw(text, 14)},
        {Kind::I32, 1, raw(&i, 4)},
        {Kind::F32, 1, raw(&f, 4)},
        {Kind::F64, 1, raw(&d, 8)},
        {Kind::I32Arr, 3, raw(ia, 12)},
        {Kind::I32Arr, 0, {}},
        {Kind::F32Arr, 2, raw(fa, 8)},
        {Kind::F64Arr, 4, raw(da, 32)},
        {Kind::WrsI32, 1, raw(&wi, 16)},
        {Kind::WrsF32, 1, raw(&wi, 16)},
        {Kind::WrsF64, 1, raw(&wd, 24)},
        {Kind::WrsI32Arr, 0, raw(&wi, 12)},
        {Kind::WrsF64Arr, 4, wa},
        {Kind::Guid, 1, raw(guid, 16)},
        {Kind::Str, 1, raw(text, 5)},
        {Kind::Str, 1, {}},
    };
}

TEST(Block, EveryKindTravelsToTheServerAndBackInOrder) {
    const std::string name = freshName();
    int32_t code = 1;
    auto block = Unit2Block::create(name, 0, 0, code);
    ASSERT_TRUE(block) << code;
    Peer peer("server", name);
    ASSERT_EQ(peer.firstLine, "ready");
    Inbox inbox;
    // Declared after the block and the inbox, so it is destroyed before them and its thread has
    // ended by the time they go.
    Unit2Receiver receiver(*block, inbox.queue, inbox.announce());

    const std::vector<Sample> samples = everyKind();
    // Many rounds, so that a writer often finds the channel busy and must
    // be woken when the reader frees it.
    for (int round = 0; round < 120; ++round) {
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const Sample& x = samples[s];
            const Unit2Block::Piece piece{x.bytes.data(), static_cast<uint32_t>(x.bytes.size())};
            // Unique for each write, since there are fewer than 100 samples: round 2, sample 5 is
            // 205. An echo that came late or twice would show a wrong number.
            const int32_t number = round * 100 + static_cast<int32_t>(s);
            ASSERT_EQ(block->write(x.kind, number, x.count, {&piece, 1}), kOk) << number;
            Unit2Record r(true);
            ASSERT_TRUE(inbox.next(r)) << number;
            EXPECT_EQ(r.kind, static_cast<uint32_t>(x.kind));
            EXPECT_EQ(r.number, number);
            EXPECT_EQ(r.count, x.count);
            ASSERT_EQ(r.size, x.bytes.size());
            // An empty payload has no bytes to compare, so kind, number, count and size are the
            // whole check.
            if (r.size > 0) {
                EXPECT_EQ(std::memcmp(r.data, x.bytes.data(), r.size), 0) << number;
            }
        }
    }
    // A wrs_64f_arr's first value sits at offset 12, read byte-wise.
    Unit2Record last(true);
    const Sample& wa = samples[13];
    const Unit2Block::Piece piece{wa.bytes.data(), static_cast<uint32_t>(wa.bytes.size())};
    ASSERT_EQ(block->write(wa.kind, 5, wa.count, {&piece, 1}), kOk);
    ASSERT_TRUE(inbox.next(last));
    ASSERT_EQ(last.size, 12u + 8u * 4u);
    double first;
    // Offset 12 is not a multiple of 8, so reading through a double pointer would be misaligned.
    std::memcpy(&first, static_cast<uint8_t*>(last.data) + 12, 8);
    EXPECT_EQ(first, 1e300);
}

TEST(Block, CapacityIsCheckedAndABusyChannelGivesUpAfterASecond) {
    const std::string name = freshName();
    int32_t code = 1;
    auto block = Unit2Block::create(name, 16, 16, code);
    ASSERT_TRUE(block) << code;
    Peer peer("hold", name);
    ASSERT_EQ(peer.firstLine, "ready");
    // Larger than the 16 bytes asked for whenever page rounding leaves slack, so the test takes
    // the real figure from the block.
    const uint32_t cap = block->capacity(Channel::Param);
    std::vector<uint8_t> big(cap + 1, 7);
    Unit2View& writer = block->view(Channel::Param, Side::Client);
    Unit2View& reader = block->view(Channel::Param, Side::Server);
    EXPECT_EQ(reader.capacity, cap); // the server mirrored the client's view
    EXPECT_EQ(reader.data, kParamAreaOffset);

    // One byte over: refused, the view free again.
    for (bool first : {false, true}) {
        const Unit2Block::Piece over{big.data(), cap + 1};
        // The two rounds reach kTooLarge by different ways: without capacityFirst the view is
        // claimed and given back, with it the view is never touched.
        EXPECT_EQ(block->write(Kind::Str, 1, 1, {&over, 1}, first), kTooLarge);
        EXPECT_EQ(writer.kind, 0u);
        EXPECT_EQ(writer.size, 0u);
    }
    // Exactly the capacity fits.
    const Unit2Block::Piece full{big.data(), cap};
    ASSERT_EQ(block->write(Kind::Str, 2, 1, {&full, 1}), kOk);
    // 16 is the number of Str, the last row of the kind table.
    EXPECT_EQ(writer.kind, 16u);
    EXPECT_EQ(reader.kind, 16u);
    EXPECT_EQ(reader.size, cap);

    // Nobody reads: the next write waits about a second, writes nothing.
    const int32_t v = 5;
    const Unit2Block::Piece four{&v, 4};
    const auto t0 = Clock::now();
    EXPECT_EQ(block->write(Kind::I32, 3, 1, {&four, 1}), kChannelBusy);
    const auto waited = Clock::now() - t0;
    // Only a lower bound, because a loaded machine may take longer to return.
    EXPECT_GE(waited, std::chrono::milliseconds(950));
    // The refused write must leave the waiting record 2 as it was, in both views.
    EXPECT_EQ(writer.kind, 16u);
    EXPECT_EQ(reader.number, 2);
    // An oversized structure is refused without waiting, busy or not.
    const Unit2Block::Piece over{big.data(), cap + 1};
    const auto t1 = Clock::now();
    // capacityFirst compares the size before waiting for the channel, which record 2 still
    // occupies.
    EXPECT_EQ(block->write(Kind::Str, 4, 1, {&over, 1}, true), kTooLarge);
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(500));

    // A writer that waits is woken as soon as the reader frees the channel.
    auto server = Unit2Block::open(name, code);
    ASSERT_TRUE(server) << code;
    Unit2Record taken(true);
    std::thread reader_thread([&] {
        // The delay gives the write below time to go to sleep on the kind word before the channel
        // is freed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(server->takeIncoming(taken), kOk);
    });
    EXPECT_EQ(block->write(Kind::I32, 6, 1, {&four, 1}), kOk);
    reader_thread.join();
    // Record 2 arrives whole although record 6 reuses the same area, because the channel is freed
    // only after the copy. The join above makes taken readable here.
    EXPECT_EQ(taken.number, 2);
    EXPECT_EQ(taken.size, cap);
    EXPECT_EQ(reader.number, 6);
}

TEST(Block, CreationAndOpeningCodes) {
    int32_t code = 0;
    const std::string name = freshName();
    // Nothing has created this name yet, so open fails at the mapping.
    EXPECT_FALSE(Unit2Block::open(name, code));
    EXPECT_EQ(code, kNoMapping);
    auto first = Unit2Block::create(name, 0, 0, code);
    ASSERT_TRUE(first);
    EXPECT_FALSE(Unit2Block::create(name, 0, 0, code)); // never someone else's block
    EXPECT_EQ(code, kNoMapping);
    // The default size plus half of the page slack, so the figure depends on the system's page
    // size. The result area starts just behind those 2128 bytes.
    EXPECT_EQ(first->header().paramClient.capacity, 2128u);
    EXPECT_EQ(first->header().resultClient.data, kParamAreaOffset + 2128u);

    // An event that exists already is refused by a creating client.
    std::error_code ec;
    const std::string taken = freshName();
    auto squatter = varnik::os::NamedEvent::open(paramEventName(taken), false, false, ec);
    ASSERT_TRUE(squatter);
    // The mapping itself succeeds, and the refusal comes at the parameter event because it was not
    // newly made.
    EXPECT_FALSE(Unit2Block::create(taken, 0, 0, code));
    EXPECT_EQ(code, kNoParamEvent);
    const std::string taken2 = freshName();
    // The parameter event is free this time, so create gets one step further and stops at the
    // result event.
    auto squatter2 = varnik::os::NamedEvent::open(resultEventName(taken2), false, false, ec);
    EXPECT_FALSE(Unit2Block::create(taken2, 0, 0, code));
    EXPECT_EQ(code, kNoResultEvent);

    // A block without the client's events, or whose views claim more than it holds.
    const std::string bare = freshName();
    // A bare mapping with no client behind it. Its capacities read 0 and pass the size check, so
    // open goes on and fails at the missing parameter event.
    auto shm = varnik::os::SharedMemory::open(bare, 4096, varnik::os::OpenMode::CreateNew, ec);
    ASSERT_TRUE(shm);
    EXPECT_FALSE(Unit2Block::open(bare, code));
    EXPECT_EQ(code, kNoParamEvent);
    // 4000 bytes plus the offset of the parameter area exceed the 4096 of the block. That check
    // comes before the events, so the code changes to kNoView.
    static_cast<Unit2Header*>(shm->data())->paramClient.capacity = 4000;
    EXPECT_FALSE(Unit2Block::open(bare, code));
    EXPECT_EQ(code, kNoView);
}

} // namespace
