// The guest against a scripted server: immediate results, the server's
// results and kept answers, silence and loss of the server, file chunks,
// requests of one and of two devices, open counting across a reconnect,
// framing errors, attenuation and calibration requests.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "fake_server.h"
#include "guest.h"
#include "varnik/os/shm.h"

namespace kds = varnik::quorin::kds;
namespace model = kds::model;
namespace party = kds::party;
using kdstest::announcement;
using kdstest::FakeServer;
using kdstest::result;
using kdstest::withSeq;
using party::Bytes;
using party::get;
using party::TPacket;
using Clock = std::chrono::steady_clock;

namespace {

// The server and the guest each call this to arrive at the same path, so only one FakeServer can
// be in use at a time.
std::string testSocket() {
    std::error_code ec;
    return varnik::os::pipeSocketPath("\\\\.\\pipe\\kds_guest_test", ec);
}
// The text block is 48 bytes with a second string at offset 16; the initialiser zeroes the rest.
// The tests pass caps 0x4 for a device whose attenuation requests should reach the server.
Bytes description(uint32_t device, uint32_t caps) {
    char text[48] = "nql";
    std::strcpy(text + 16, "v1.0");
    return TPacket(party::kDescription, device).raw(text, 48).u32(caps).u32(1).take();
}
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Collects the guest's log lines for counting and holds the timings that most tests share. Tests
// declare the server before the guest, so the guest is destroyed first, and both are gone before
// TearDown removes the sink that points into this object.
class GuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        kds::setLogSink([this](const std::string& line) {
            // Lines can come from the guest's loop thread while the test's thread counts them.
            std::lock_guard l(logMutex);
            log.push_back(line);
        });
    }
    void TearDown() override { kds::setLogSink(nullptr); }
    // Counts lines that contain the text, not occurrences; a line holding it twice adds one.
    int logged(const std::string& text) {
        std::lock_guard l(logMutex);
        int n = 0;
        for (const std::string& line : log)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::size_t logLines() {
        std::lock_guard l(logMutex);
        return log.size();
    }
    // Announcements are handled on the guest's own thread after its constructor returns, so tests
    // poll here before their first request. Ready means code 0 together with state 0; state starts
    // at 1 so that a value left unwritten does not pass.
    static bool ready(kds::Guest& g, uint32_t device, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            uint32_t state = 1;
            if (g.GetReady(device, &state).code == 0 && state == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::mutex logMutex;
    std::vector<std::string> log;
    // The second value is the milliseconds after which an unanswered request ends with -2, the
    // third how long a caller waits before it returns 2. With 1500 below 3000 the request's own
    // timer comes first.
    kds::Timings quick{100, 1500, 3000};
};

TEST_F(GuestTest, RequestsThatNeedNoServerAnswerAtOnce) {
    FakeServer server(testSocket()); // no device announced
    kds::Guest g(testSocket(), quick);
    // Waiting for the handshake shows that the guest is connected, so the -1 codes below come from
    // the missing announcement and not from a missing connection.
    ASSERT_TRUE(server.waitFor([&] { return server.received().size() == 1; }));
    const std::size_t before = logLines();
    auto t = Clock::now();
    EXPECT_EQ(g.Command(137, 14).code, 1);
    // The largest uint32_t, 4294967295, is what a caller passing a device of -1 would hand over;
    // it gets the same code 1 as 137, while a device in range without an announcement gets -1.
    EXPECT_EQ(g.Command(uint32_t(-1), 14).code, 1);
    EXPECT_EQ(logLines(), before) << "no log line for a device out of range";
    EXPECT_EQ(g.Command(0, 14).code, -1) << "no announcement yet";
    EXPECT_EQ(g.Command(0, 6).code, -1);
    EXPECT_EQ(g.GetInputMode(0, 0).code, -1);
    // Half a second is well under the 1500 ms request timer, so none of these codes came from a
    // timeout.
    EXPECT_LT(since(t), 0.5);
    EXPECT_TRUE(server.requests().empty());
}

// The guest's writes run on its loop thread, which holds SIGPIPE back, so a
// server that went away never ends the host program; the host's own threads
// keep their signals.
TEST_F(GuestTest, TheLoopThreadAloneHoldsSigpipeBack) {
    FakeServer server(testSocket());
    kds::Guest g(testSocket(), quick);
    // Once the handshake has arrived the loop thread is running and has already written to the
    // socket, so it can be found by name and its mask looked at.
    ASSERT_TRUE(server.waitFor([&] { return server.received().size() == 1; }));
    // SigBlk is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13 on Linux, so a
    // mask of 0000000000001000 shifted right by 12 gives 1. The fallback is 0ull because both
    // returns must have the same type for the lambda's return type to be deduced.
    const auto blocked = [](const std::filesystem::path& task) {
        std::ifstream status(task / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1)) & 1;
        return 0ull;
    };
    int loops = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "kds-loop") continue;
        ++loops;
        EXPECT_EQ(blocked(task.path()), 1u);
    }
    // Without this count a renamed or absent loop thread would let the test pass with nothing
    // examined.
    EXPECT_EQ(loops, 1);
    sigset_t mine;
    // With a null new set the call changes nothing and only reads the current mask; the first
    // argument is then ignored.
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGPIPE), 0) << "the calling thread keeps SIGPIPE";
}

TEST_F(GuestTest, TheServersResultDecidesAndOnlySuccessKeepsItsAnswers) {
    struct Case {
        const char* name;
        bool dataAfterResult;
        int32_t code;
        // How many packets the guest should hand back in Result::packets.
        std::size_t kept;
    } cases[] = {
        {"data, then result 0", false, 0, 1},
        {"data, then result 5", false, 5, 0},
        {"result 0, then data: the data finds no request", true, 0, 0},
    };
    // Each case gets a new server and a new guest, which is why every one of them expects its
    // first request to carry sequence 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(testSocket(), {announcement(0, model::kNql)});
        server.setHandler([&](FakeServer& s, const Bytes& b) {
            if (party::typeOf(b.data()) != party::kInputMode) return false;
            const uint32_t seq = party::sequenceOf(b.data());
            // Answers with the request's own sequence number and its first body word, at offset 16
            // just past the header, followed by the value 6.
            Bytes data = TPacket(party::kInputMode, 0, seq).u32(get<uint32_t>(b.data(), 16)).u32(6).take();
            // The result ends the request. Sent first, it leaves no open request with this
            // sequence, so the data that follows is not kept and the call still returns 0.
            if (c.dataAfterResult) s.send(result(seq, 0, c.code));
            s.send(data);
            if (!c.dataAfterResult) s.send(result(seq, 0, c.code));
            return true;
        });
        kds::Guest g(testSocket(), quick);
        ASSERT_TRUE(ready(g, 0));
        kds::Result r = g.GetInputMode(0, 1);
        EXPECT_EQ(r.code, c.code);
        ASSERT_EQ(r.packets.size(), c.kept);
        if (c.kept) {
            // Offset 20 is the second body word, the 6 put in by the handler: 16 header bytes and
            // one 4-byte word come before it.
            EXPECT_EQ(get<uint32_t>(r.packets[0].data(), 20), 6u);
        }
        const Bytes sent = server.requests().at(0);
        EXPECT_EQ(sent.size(), 20u);
        EXPECT_EQ(party::sequenceOf(sent.data()), 1u) << "the first request carries 1";
    }
}

TEST_F(GuestTest, ASilentServerGivesMinusTwoAfterNineSecondsAndALostOneAtOnce) {
    FakeServer server(testSocket(), {announcement(0, model::kNql)});
    // Returning true claims a packet as answered, so every request is swallowed, while the
    // handshake falls through to the default reply and the announcement.
    server.setHandler(
        [](FakeServer&, const Bytes& b) { return party::typeOf(b.data()) != party::kHandshake; });
    // The request timer is 9000 ms and the caller's wait 10000 ms, so the caller is still waiting
    // when the timer ends the request with -2.
    kds::Guest g(testSocket(), kds::Timings{100, 9000, 10000});
    ASSERT_TRUE(ready(g, 0));
    auto t = Clock::now();
    EXPECT_EQ(g.Command(0, 11).code, -2);
    EXPECT_NEAR(since(t), 9.0, 0.5);
    EXPECT_EQ(logged(":user_work] timeout"), 1);

    t = Clock::now();
    auto pending = std::async(std::launch::async, [&] { return g.Command(0, 11).code; });
    // The drop must come after the second request has reached the server; earlier, the command
    // could find no view and return -1 instead of -2.
    ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 2; }));
    server.drop();
    EXPECT_EQ(pending.get(), -2);
    EXPECT_LT(since(t), 2.0) << "completed when the connection dropped, not by its timer";
    // The count is still the one from the first command, so the lost connection logged no timeout
    // of its own.
    EXPECT_EQ(logged(":user_work] timeout"), 1);
    EXPECT_EQ(g.Command(0, 11).code, -1) << "no view until the server announces again";
}

// previous is a variable of the caller, and a request can outlive the call that made it. The test
// lets the caller give up, then delivers the answer and checks that the variable keeps its marker
// value.
TEST_F(GuestTest, ACallerThatGaveUpIsNeverWrittenTo) {
    FakeServer server(testSocket(), {announcement(0, model::kNql), description(0, 0x4)});
    // Written on the server's thread and read on the test's. Zero can stand for "not arrived"
    // because a guest's first request carries 1.
    std::atomic<uint32_t> seq{0};
    server.setHandler([&](FakeServer&, const Bytes& b) {
        if (party::typeOf(b.data()) != party::kAttenuation) return false;
        seq.store(party::sequenceOf(b.data()));
        return true; // answered later by the test
    });
    // Here the caller waits 300 ms but the request lives for 3000 ms, so SetAtten returns 2 while
    // the request is still open.
    kds::Guest g(testSocket(), kds::Timings{100, 3000, 300});
    ASSERT_TRUE(ready(g, 0));
    float previous = 42.0f;
    EXPECT_EQ(g.SetAtten(0, 0, 0.5f, &previous).code, 2);
    EXPECT_EQ(logged("] timeout"), 1);
    ASSERT_TRUE(server.waitFor([&] { return seq.load() != 0; }));
    // A complete and valid answer, sent while the request's 3000 ms are still running; its 0.5
    // would show up in previous if the guest wrote through the old pointer.
    server.send(TPacket(party::kAttenuation, 0, seq.load()).u32(0).f32(0.5f).take());
    server.send(result(seq.load(), 0, 0));
    // Nothing visible marks the handling of the late answer, so the test gives the loop thread 100
    // ms before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(previous, 42.0f);
}

TEST_F(GuestTest, ReadFileBytesTakesChunksInOrderInsideTheRequest) {
    // n is the number of bytes really carried and declared the number the packet claims; they
    // differ only in the case that tests a false claim.
    struct Chunk {
        uint32_t offset, n, declared;
    };
    struct Case {
        const char* name;
        // The request covers offsets 100 up to 3100. Chunks must join up: 100 + 1024 = 1124, 1124
        // + 1024 = 2148, 2148 + 952 = 3100. A jump from 1124 to 2148 leaves a gap and gives 3. A
        // dropped chunk in the middle leaves the same gap, while dropping one that lies before 100
        // costs nothing.
        std::vector<Chunk> chunks;
        int32_t code;
    } cases[] = {
        {"three chunks", {{100, 1024, 1024}, {1124, 1024, 1024}, {2148, 952, 952}}, 0},
        {"chunks at 0 and 2048", {{100, 1024, 1024}, {2148, 1024, 1024}}, 3},
        {"the chunks run out", {{100, 1024, 1024}}, 3},
        {"a chunk claiming 1025 bytes is not kept",
         {{100, 1024, 1024}, {1124, 1024, 1025}, {2148, 952, 952}},
         3},
        {"a chunk before the range is not kept",
         {{0, 100, 100}, {100, 1024, 1024}, {1124, 1024, 1024}, {2148, 952, 952}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(testSocket(), {announcement(0, model::kNql)});
        server.setHandler([&](FakeServer& s, const Bytes& b) {
            if (party::typeOf(b.data()) != party::kFileRead) return false;
            const uint32_t seq = party::sequenceOf(b.data());
            for (const Chunk& k : c.chunks) {
                Bytes data(k.n);
                // Each byte is the low eight bits of its offset in the file, so the buffer, which
                // starts at offset 100, must hold 100 at index 0 and wrap to 0 at index 156.
                for (uint32_t i = 0; i < k.n; ++i)
                    data[i] = uint8_t(k.offset + i);
                Bytes p = TPacket(party::kFileData, 0, seq)
                              .u32(k.offset)
                              .u32(k.declared)
                              .raw(data.data(), k.n)
                              .take();
                s.send(p);
            }
            // The server reports success in every case, so a 3 can only come from the guest's own
            // check of the chunks.
            s.send(result(seq, 0, 0));
            return true;
        });
        kds::Guest g(testSocket(), quick);
        ASSERT_TRUE(ready(g, 0));
        // Filled with 0xEE so that a stretch the guest left unwritten does not pass for file data.
        Bytes buffer(3000, 0xEE);
        EXPECT_EQ(g.ReadFileBytes(0, 100, 3000, buffer.data(), "/user/0"), c.code);
        if (c.code == 0) {
            for (uint32_t i = 0; i < 3000; ++i)
                ASSERT_EQ(buffer[i], uint8_t(100 + i)) << i;
        }
        const Bytes sent = server.requests().at(0);
        // The name starts at byte 28, after the 16-byte header and 12 more bytes, and takes 8
        // bytes here: seven characters and one byte beyond them.
        EXPECT_EQ(sent.size(), 36u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data()) + 28, 7), "/user/0");
    }
}

TEST_F(GuestTest, TwoDevicesAreServedTogetherAndOneDeviceOneRequestAtATime) {
    FakeServer server(testSocket(), {announcement(0, model::kNql), announcement(1, model::kNql)});
    std::mutex m;
    std::vector<std::pair<Clock::time_point, Bytes>> arrived;
    // Only records the request and its arrival time. Returning true keeps the default result from
    // being sent, so the reply is left to the answerer thread.
    server.setHandler([&](FakeServer&, const Bytes& b) {
        if (party::typeOf(b.data()) != party::kDefaultCalibration) return false;
        std::lock_guard l(m);
        arrived.emplace_back(Clock::now(), b);
        return true;
    });
    std::atomic<bool> stop{false};
    std::thread answerer([&] { // answers each request 300 ms after it arrived
        while (!stop.load()) {
            {
                std::lock_guard l(m);
                // An answered entry is emptied, not erased, since both() still needs its arrival
                // time. Sending with m held cannot deadlock: the server calls the handler, which
                // takes m, without holding a lock of its own.
                for (auto& [t, b] : arrived)
                    if (!b.empty() && since(t) > 0.3) {
                        server.send(result(party::sequenceOf(b.data()), party::deviceOf(b.data()), 0));
                        b.clear();
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    kds::Guest g(testSocket(), quick);
    ASSERT_TRUE(ready(g, 0));
    ASSERT_TRUE(ready(g, 1));
    // Issues two commands at once and returns the seconds between their arrivals at the server.
    // The list can be cleared at the start because the previous round returned only after both of
    // its commands were answered.
    auto both = [&](uint32_t first, uint32_t second) {
        {
            std::lock_guard l(m);
            arrived.clear();
        }
        auto a = std::async(std::launch::async, [&] { return g.Command(first, 11).code; });
        auto b = std::async(std::launch::async, [&] { return g.Command(second, 11).code; });
        EXPECT_EQ(a.get(), 0);
        EXPECT_EQ(b.get(), 0);
        // Taken only after both commands have finished; held during the wait, it would block the
        // handler and the answerer, and neither command could complete.
        std::lock_guard l(m);
        EXPECT_EQ(arrived.size(), 2u);
        return arrived.size() == 2
                   ? std::chrono::duration<double>(arrived[1].first - arrived[0].first).count()
                   : 0;
    };
    // Replies take 300 ms. Requests to two devices should arrive almost together, below 0.2 s
    // apart, while a second one to the same device can leave only after the first reply, so at
    // least about 0.3 s later; 0.28 allows for timing error.
    EXPECT_LT(both(0, 1), 0.2) << "two devices: both requests are out at once";
    EXPECT_GT(both(0, 0), 0.28) << "one device: the second waits for the first";
    stop.store(true);
    answerer.join();
}

TEST_F(GuestTest, OpensAreCountedPerConnectionAndOldBuffersDropped) {
    std::error_code ec;
    varnik::os::ShmOptions fileBacked;
    fileBacked.fileBacked = true;
    // The test plays the server's part and creates the shared buffers under the names the guest
    // looks up. The first has the 10,000,000 bytes the guest expects, the second only 1000, so
    // that it is refused further down.
    auto adc = varnik::os::SharedMemory::open("Global\\kds_adc.nql.0", 10'000'000,
                                              varnik::os::OpenMode::CreateOrOpen, ec, fileBacked);
    auto dac =
        varnik::os::SharedMemory::open("Global\\kds_dac.nql.0", 1000, varnik::os::OpenMode::CreateOrOpen, ec);
    ASSERT_TRUE(adc && dac);
    FakeServer server(testSocket(), {announcement(0, model::kNql)});
    kds::Guest g(testSocket(), quick);
    ASSERT_TRUE(ready(g, 0));
    // Command 14 opens and 15 closes. Two opens and one close leave a count of one, so the buffer
    // is still available to GetBuffer.
    EXPECT_EQ(g.Command(0, 14).code, 0);
    EXPECT_EQ(g.Command(0, 14).code, 0);
    EXPECT_EQ(g.Command(0, 15).code, 0);
    void* address = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(g.GetBuffer(0, 0, &address, &size).code, 0);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(size, 10'000'000u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(address) + size, uintptr_t(1) << 32)
        << "the record holds it in 32 bits";
    // Written through the test's mapping and read through the guest's address; equal bytes show
    // that both see the same memory and not a copy.
    static_cast<uint8_t*>(adc->data())[5] = 0x5A;
    EXPECT_EQ(static_cast<uint8_t*>(address)[5], 0x5A) << "the server's buffer itself";
    uint8_t rec[2048];
    ASSERT_EQ(g.ReadInfo(0, true, rec, 2048), 0);
    // The record carries the buffer's address at 760 as a 32-bit value and its size at 776, so the
    // cast loses nothing only because of the limit checked above.
    EXPECT_EQ(get<uint32_t>(rec, 760), uint32_t(reinterpret_cast<uintptr_t>(address)));
    EXPECT_EQ(get<uint32_t>(rec, 776), size);
    // Preset to a non-null value so that the null found afterwards must have been written by the
    // refused call.
    address = reinterpret_cast<void*>(1);
    EXPECT_EQ(g.GetBuffer(0, 1, &address, &size).code, -1) << "a buffer smaller than the model's is refused";
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(logged("[buf<10000000>] open"), 2);

    server.drop();
    // Waiting for the second connection first keeps ready() from succeeding on the view of the old
    // one.
    ASSERT_TRUE(server.waitFor([&] { return server.connections() == 2; }));
    ASSERT_TRUE(ready(g, 0));
    // Reconnecting alone releases nothing; the old buffers stay until the next open, which drops
    // them.
    EXPECT_EQ(logged("destroy"), 0);
    EXPECT_EQ(g.Command(0, 14).code, 0);
    EXPECT_EQ(logged("[buf<10000000>] destroy"), 1) << "buffers of the earlier connection dropped";
    EXPECT_EQ(g.Command(0, 15).code, 0);
    // One open was left over from the first connection. Had it been carried across, the new open
    // would have made two and this second close would have returned 0.
    EXPECT_EQ(g.Command(0, 15).code, -1) << "the count started again at 1";
}

TEST_F(GuestTest, ABadLengthWordEndsTheConnectionAndTheGuestComesBack) {
    // Both lengths are refused: 15 cannot even hold the 16-byte header, and 8193 is over the
    // limit. Each gets a new server and guest.
    for (uint32_t length : {8193u, 15u}) {
        SCOPED_TRACE(length);
        FakeServer server(testSocket(), {announcement(0, model::kNql)});
        kds::Guest g(testSocket(), quick);
        ASSERT_TRUE(ready(g, 0));
        // The log belongs to the whole test, so the second round already finds the first round's
        // line and must compare with a starting count.
        const int before = logged("] protocol error");
        Bytes bad = TPacket(party::kStatus, 0).u32(0).take();
        // The length is the packet's first four bytes; the rest of the packet is left well formed,
        // so the length word alone causes the error.
        std::memcpy(bad.data(), &length, 4);
        server.send(bad);
        ASSERT_TRUE(server.waitFor([&] { return server.connections() == 2; }));
        EXPECT_EQ(logged("] protocol error"), before + 1);
        EXPECT_TRUE(ready(g, 0)) << "the views come back with the new announcements";
    }
}

TEST_F(GuestTest, PacketsAreHandledOnceHoweverTheyArriveAndALateHandshakeReplyIsIgnored) {
    Bytes greeting = announcement(0, model::kNql);
    Bytes position = TPacket(party::kPosition, 0).u32(0).u32(777).u32(0).take();
    greeting.insert(greeting.end(), position.begin(), position.end()); // two packets in one write
    // No greeting is given, because the handler below replaces the default handshake reply and
    // sends the announcements itself, split and joined as the test needs.
    FakeServer server(testSocket());
    server.setHandler([&](FakeServer& s, const Bytes& b) {
        if (party::typeOf(b.data()) != party::kHandshake) return false;
        s.send(TPacket(party::kHandshake, 0).take());
        // One announcement in three writes, the third with its last byte.
        Bytes a = announcement(1, model::kNwfQ7);
        // Ten bytes end inside the 16-byte header, the next write stops one byte short of the end,
        // and the last brings that byte: 10 + (size - 11) + 1 = size. The pauses make it likely
        // that the guest reads the pieces separately.
        s.sendRaw(a.data(), 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.sendRaw(a.data() + 10, a.size() - 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.sendRaw(a.data() + a.size() - 1, 1);
        s.send(greeting);
        return true;
    });
    kds::Guest g(testSocket(), quick);
    ASSERT_TRUE(ready(g, 0));
    ASSERT_TRUE(ready(g, 1));
    uint8_t rec[2048];
    ASSERT_EQ(g.ReadInfo(0, true, rec, 2048), 0);
    // The 777 comes from the position packet, the second one in the joined write, so the guest did
    // not stop after the first.
    EXPECT_EQ(get<uint32_t>(rec, 784), 777u);
    uint32_t modelId = 0;
    uint64_t serial = 0;
    ASSERT_EQ(g.GetSerialNumber(1, &modelId, &serial).code, 0);
    EXPECT_EQ(modelId, model::kNwfQ7);
    EXPECT_EQ(serial, 1234u);

    const std::size_t lines = logLines();
    // A handshake reply that nothing asked for. It must add no log line and must leave device 0
    // ready.
    server.send(TPacket(party::kHandshake, 0).take());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(logLines(), lines);
    EXPECT_EQ(logged("] handshaked"), 1);
    EXPECT_TRUE(ready(g, 0));
}

TEST_F(GuestTest, AttenuationAndCalibrationRequests) {
    FakeServer server(testSocket(),
                      {announcement(0, model::kNql), announcement(1, model::kNql), description(1, 0x4)});
    kds::Guest g(testSocket(), quick);
    ASSERT_TRUE(ready(g, 0));
    ASSERT_TRUE(ready(g, 1));
    struct Case {
        uint32_t device, channel;
        // The code expected from SetAtten. Device 0 has sent no description with caps 0x4, so it
        // is refused with 0x900 and nothing goes out; device 1 has.
        int32_t code;
        float previous;
        bool sent;
    } cases[] = {
        {0, 0, 0x900, 1.0f, false}, // no attenuator
        {0, 5, 0x900, 0.0f, false},
        {1, 0, 0, 1.0f, true},
        {1, 5, 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        server.clearReceived();
        float previous = -1;
        EXPECT_EQ(g.SetAtten(c.device, c.channel, 0.5f, &previous).code, c.code);
        // The previous value is filled in even when the request is refused: 1.0 for channel 0 and
        // 0.0 for channel 5.
        EXPECT_EQ(previous, c.previous);
        EXPECT_EQ(server.requests().size(), c.sent ? 1u : 0u);
        float value = -1;
        EXPECT_EQ(g.GetAtten(c.device, c.channel, &value).code, 0);
        // Device 1 still reports the earlier value after a successful set, because the default
        // reply is a bare result with no attenuation packet.
        EXPECT_EQ(value, c.previous);
    }

    // 15 divided by 2^31, the step that the guest uses below to turn an ADC ratio into the value
    // it sends.
    const double res = 15.0 * 0x1p-31;
    float ratio = 0, third = -1;
    ASSERT_EQ(g.GetCalibration(0, 0, 1, 30.0f, &ratio, &third).code, 0);
    EXPECT_FLOAT_EQ(ratio, 30.0f);
    EXPECT_EQ(third, 0.0f);
    EXPECT_EQ(logged("] read_cal ch 1 ratio 30 gain"), 1);
    EXPECT_EQ(g.GetCalibration(0, 0, 1, 10.0f, &ratio, &third).code, -1) << "no such gain";
    ASSERT_EQ(g.GetCalibration(0, 1, 1, 1.0f, &ratio, &third).code, 0);
    EXPECT_FLOAT_EQ(ratio, float(10.0 * 0x1p-31)) << "the second DAC entry of a pair";

    server.clearReceived();
    EXPECT_EQ(g.SetCalibration(0, 0, 1, 30.0f, 2.0f, 0.5f).code, 0);
    EXPECT_EQ(g.SetCalibration(0, 1, 0, 1.0f, 2.0f, 0.5f).code, 0);
    EXPECT_EQ(g.SetCalibration(0, 0, 1, 30.0f, 0.0f, 0.5f).code, -1) << "a ratio of 0 is not sent";
    EXPECT_EQ(g.SetCalibration(0, 0, 1, 20.0f, 2.0f, 0.5f).code, -1) << "no entry of that gain";
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    // With second argument 0 the ratio is converted before sending: 30 * res / 2 = 15 * res. With
    // 1, as in the next packet, the 2.0 goes out unchanged. Offset 28 is the fourth body word,
    // after the 16-byte header and three words.
    EXPECT_FLOAT_EQ(get<float>(sent[0].data(), 28), float(30.0 * res / 2.0));
    EXPECT_FLOAT_EQ(get<float>(sent[1].data(), 28), 2.0f);
    // The 16-byte header and five 4-byte fields.
    EXPECT_EQ(sent[0].size(), 36u);
}

} // namespace
