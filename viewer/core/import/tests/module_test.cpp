// The data module against a loopback peer that answers with scripted bytes:
// channel lists, signal headers and blocks, the caps on what a peer may
// announce, operations replacing each other, proxies and the profile.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>

#include "import/ArchiveWire.h"
#include "import/NetworkDataModule.h"
#include "peer.h"
#include "varnik/os/settings.h"

using namespace archive;
using namespace archive_test;
namespace wire = archive::wire;

namespace {

// Reads the index a request carries at bytes 8 to 11, behind the 4-byte length and the 4-byte
// type. An answer has to repeat it, as the module skips a list with a foreign index. The request
// must hold at least 12 bytes; memcpy is used because the bytes need not be aligned for a
// uint32_t.
uint32_t EchoedIndex(const Bytes& request) {
    uint32_t index;
    std::memcpy(&index, request.data() + 8, 4);
    return index;
}

// The default asks for 10 seconds at 1000 values a second, which is 10,000 values.
SignalDescription Request(double duration = 10, double frequency = 1000) {
    SignalDescription r = Channel("sine", duration, frequency);
    return r;
}

using Script = std::function<void(int fd, const Bytes& request)>;

// A peer that answers channel-list requests and data requests (direct or in
// an envelope) with the script.
LoopbackPeer::Handler Answering(Script onList, Script onData) {
    // The scripts are captured by value because the handler is called long after Answering has
    // returned. An empty script leaves that kind of request unanswered.
    return [=](int fd, uint32_t type, const Bytes& message) {
        Bytes inner = message;
        // The wrapped message starts at byte 16 of the envelope. The minimum of 24 leaves room for
        // its length and type, so the read of the type below stays inside the copied bytes. From
        // there on a relayed request is handled like a direct one.
        if (type == wire::kProxyEnvelope && message.size() >= 24) {
            inner.assign(message.begin() + 16, message.end());
            std::memcpy(&type, inner.data() + 4, 4);
        }
        if (type == wire::kChannelListRequest && onList) onList(fd, inner);
        if (type == wire::kDataRequest && onData) onData(fd, inner);
    };
}

// A scripted list answer and the channel names the module must return for it. With more than one
// fetch the script runs once per request, and the names are those of the last fetch.
struct ListCase {
    const char* name;
    Script answer;
    std::vector<std::string> channels; // after the last of the fetches
    int fetches = 1;
};

class ChannelLists : public ::testing::TestWithParam<ListCase> {};

// The fetches share one module and one callback, so a later answer meets the list the earlier one
// left behind. No case here counts as an error: odd answers still have to end with "Готово" and
// without an error line.
TEST_P(ChannelLists, FetchedThroughTheModule) {
    const ListCase& c = GetParam();
    LoopbackPeer peer(Answering(c.answer, nullptr));
    NetworkDataModule m;
    m.SetPort(peer.Port());
    ASSERT_EQ(m.ParseSourceAddress("local", "127.0.0.1"), 0);
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    std::vector<SignalDescription> list;
    for (int i = 0; i < c.fetches; ++i)
        list = m.ConnectSource(0);
    std::vector<std::string> names;
    for (const auto& d : list)
        names.push_back(d.headerLine);
    EXPECT_EQ(names, c.channels);
    EXPECT_TRUE(cb->WaitFor("status:Готово"));
    for (const std::string& line : cb->Log())
        EXPECT_EQ(line.rfind("error:", 0), std::string::npos) << line;
}

// Tells the first answer of the negative-count case from the second. It stands outside the lambda
// because the script is copied into the case and again into the handler, and atomic because the
// peer answers while the test is blocked in ConnectSource.
std::atomic<int> g_listAnswers{0};

INSTANTIATE_TEST_SUITE_P(
    Answers, ChannelLists,
    ::testing::Values(
        ListCase{"count_3_two_records",
                 [](int fd, const Bytes& r) {
                     // The count promises three records and two arrive; the list holds the two
                     // that came.
                     SendAll(fd, ChannelListAnswer(EchoedIndex(r), 3, {Channel("a"), Channel("b")}));
                 },
                 {"a", "b"}},
        ListCase{"zero_duration_or_rate_dropped_and_slot_reused",
                 [](int fd, const Bytes& r) {
                     // Five records follow a count of two. "z" has no duration and "r" no rate, so
                     // neither takes up a place: "a" fills the first slot, "d" the second, and "e"
                     // finds the list full.
                     SendAll(fd, ChannelListAnswer(EchoedIndex(r), 2,
                                                   {Channel("a"), Channel("z", 0), Channel("r", 10, 0),
                                                    Channel("d"), Channel("e")}));
                 },
                 {"a", "d"}},
        ListCase{"negative_count_leaves_the_list",
                 [](int fd, const Bytes& r) {
                     // The first answer carries a count of 1 and the next a count of -1. The
                     // second fetch must still return "kept", so a negative count does not clear
                     // what was fetched before.
                     const int n = g_listAnswers++;
                     SendAll(fd, ChannelListAnswer(EchoedIndex(r), n == 0 ? 1 : -1, {Channel("kept")}));
                 },
                 {"kept"},
                 2},
        ListCase{"foreign_index_is_skipped",
                 [](int fd, const Bytes& r) {
                     // Shifting the index by 7 makes it an answer to some other request. The fetch
                     // ends with an empty list, yet with the normal closing status.
                     SendAll(fd, ChannelListAnswer(EchoedIndex(r) + 7, 1, {Channel("foreign")}));
                 },
                 {}},
        ListCase{"split_into_small_sends",
                 [](int fd, const Bytes& r) {
                     // Seven bytes at a time end the first send inside the type field at bytes 4
                     // to 7, so the module has to gather pieces before it can read even the start
                     // of a message. The min keeps the last piece within the answer.
                     const Bytes b = ChannelListAnswer(EchoedIndex(r), 2, {Channel("a"), Channel("b")});
                     for (std::size_t i = 0; i < b.size(); i += 7)
                         SendAll(fd, Bytes(b.begin() + i, b.begin() + std::min(b.size(), i + 7)));
                 },
                 {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The script plays the server's side of one data request, and the check then reads what the
// callback recorded.
struct DataCase {
    const char* name;
    Script answer;
    std::function<void(RecordingCallback&)> check;
};

class DataAnswers : public ::testing::TestWithParam<DataCase> {};

// The check runs while the peer and the module are still alive, since answers may keep arriving
// during its waits. Each check should therefore wait for a closing line before it looks at the
// full log.
TEST_P(DataAnswers, ReachTheCallback) {
    const DataCase& c = GetParam();
    LoopbackPeer peer(Answering(nullptr, c.answer));
    NetworkDataModule m;
    m.SetPort(peer.Port());
    ASSERT_EQ(m.ParseSourceAddress("local", "127.0.0.1"), 0);
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    ASSERT_TRUE(m.RequestData(0, 0, Request()));
    c.check(*cb);
}

// Sample values 0, 1, 2 and so on. The cases below look at how many values arrive, so just the
// length matters to them.
std::vector<float> Values(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

using Reports = std::vector<std::pair<std::string, int>>;

// Each case answers the default request of 10 seconds at 1000 Hz. Twice its points would be 20,000
// values, but the limit never falls below 2,000,000, and it is this floor that the cases about too
// many values run into.
INSTANTIATE_TEST_SUITE_P(
    Answers, DataAnswers,
    ::testing::Values(
        DataCase{"header_count_0_gives_one_empty_block",
                 [](int fd, const Bytes&) { SendAll(fd, SignalHeader(0, Channel("sine"))); },
                 [](RecordingCallback& cb) {
                     // Progress 100 is the last line of an answer with nothing in it, so once it
                     // is there the other lines can be looked up without a race. The single empty
                     // block tells the receiver that the request has ended.
                     ASSERT_TRUE(cb.WaitFor("progress:100"));
                     EXPECT_TRUE(cb.WaitFor("header:0"));
                     EXPECT_TRUE(cb.WaitFor("data:0"));
                     EXPECT_EQ(cb.BlockReports(), (Reports{{"Данных не найдено", 100}}));
                 }},
        DataCase{"blocks_report_their_share_of_the_count",
                 [](int fd, const Bytes&) {
                     // Progress is the sum of values so far over the announced 1000: 400 give 40,
                     // 800 give 80, and the last 200 reach 100, where the text changes to
                     // "Готово".
                     SendAll(fd, Join({SignalHeader(1000, Channel("sine")), DataBlock(Values(400)),
                                       DataBlock(Values(400)), DataBlock(Values(200))}));
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitFor("progress:100"));
                     EXPECT_EQ(
                         cb.BlockReports(),
                         (Reports{{"Получение данных", 40}, {"Получение данных", 80}, {"Готово", 100}}));
                 }},
        DataCase{"blocks_before_any_header_end_at_once",
                 [](int fd, const Bytes&) {
                     // Without a header there is no total to measure against, so each block is
                     // reported as finished, and two blocks give 100 twice.
                     SendAll(fd, Join({DataBlock(Values(3)), DataBlock(Values(5))}));
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitCount("progress:100", 2));
                     EXPECT_EQ(cb.BlockReports(), (Reports{{"Готово", 100}, {"Готово", 100}}));
                 }},
        DataCase{"an_empty_block_before_a_header_is_done",
                 [](int fd, const Bytes&) {
                     // An empty block alone does not mean "nothing found"; that text needs a
                     // header announcing zero. Before a header the empty block is reported like
                     // any other.
                     SendAll(fd, Join({DataBlock({}), DataBlock(Values(2))}));
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitCount("progress:100", 2));
                     EXPECT_EQ(cb.BlockReports(), (Reports{{"Готово", 100}, {"Готово", 100}}));
                 }},
        DataCase{"an_unknown_type_is_skipped_by_its_length",
                 [](int fd, const Bytes&) {
                     // The length of 40 covers 8 bytes of length and type and 32 bytes of body.
                     // Skipping exactly that many must land on the header behind it, or the status
                     // would never come.
                     SendAll(fd, Join({Message(40, 0x12345678, 32), SignalHeader(0, Channel("sine"))}));
                 },
                 [](RecordingCallback& cb) { EXPECT_TRUE(cb.WaitFor("status:Данных не найдено")); }},
        DataCase{"a_short_header_is_skipped",
                 [](int fd, const Bytes&) {
                     // The header is cut to 100 bytes, too short to be read, and is passed over
                     // without an error. The block behind it is then treated as one that came
                     // before any header, hence 100 at once.
                     SendAll(fd, Join({SignalHeader(1000, Channel("sine"), 100), DataBlock(Values(4))}));
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitFor("progress:100"));
                     EXPECT_FALSE(cb.WaitFor("header:", true, std::chrono::milliseconds(0)));
                     EXPECT_EQ(cb.BlockReports(), (Reports{{"Готово", 100}}));
                 }},
        DataCase{"a_block_shorter_than_its_count_is_skipped",
                 [](int fd, const Bytes&) {
                     Bytes b = DataBlock(Values(10));
                     // A block of ten values takes 16 + 4 * 10 = 56 bytes. Here the length says 52
                     // while the count inside still says 10. The bytes are cut to match the
                     // length, so the next block starts where the module expects it and its six
                     // values must get through.
                     const uint32_t shorter = 16 + 4 * 9;
                     std::memcpy(b.data(), &shorter, 4);
                     b.resize(shorter);
                     SendAll(fd, Join({b, DataBlock(Values(6))}));
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitFor("data:6"));
                     EXPECT_FALSE(cb.WaitFor("data:10", false, std::chrono::milliseconds(0)));
                 }},
        DataCase{"the_header_describes_the_signal",
                 [](int fd, const Bytes& request) {
                     // The signal's record starts at byte 24 of a data request. The script changes
                     // some fields and sends it back, so the check can tell fields taken from the
                     // answer, such as "i2", from those that merely survived the round trip, such
                     // as the start time.
                     SignalDescription d = wire::DecodeRecord(request.data() + 24);
                     d.headerLine += " answered";
                     d.format = "i2";
                     d.averageMax = true;
                     d.averagingTime = 0.5;
                     SendAll(fd, SignalHeader(0, d));
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitFor("header:0"));
                     const SignalDescription h = cb.Header();
                     EXPECT_EQ(h.headerLine, "sine answered");
                     EXPECT_EQ(h.format, "i2");
                     EXPECT_TRUE(h.averageMax);
                     EXPECT_EQ(h.averagingTime, 0.5);
                     EXPECT_EQ(h.startTime, 1767225600);
                     EXPECT_EQ(h.frequency, 1000);
                 }},
        DataCase{"a_count_over_twice_the_request_is_refused",
                 [](int fd, const Bytes&) { SendAll(fd, SignalHeader(2000001, Channel("sine"))); },
                 [](RecordingCallback& cb) {
                     // The announced 2,000,001 is one more than the limit for this request. The
                     // refusal comes in place of the header line, so the receiver never sees the
                     // count and cannot reserve memory for it.
                     ASSERT_TRUE(cb.WaitFor("error:Ошибка: сервер передаёт больше значений, чем запрошено"));
                     EXPECT_FALSE(cb.WaitFor("header:", true, std::chrono::milliseconds(0)));
                 }},
        DataCase{"a_count_of_2_to_the_40_is_refused",
                 [](int fd, const Bytes&) { SendAll(fd, SignalHeader(int64_t{1} << 40, Channel("sine"))); },
                 [](RecordingCallback& cb) {
                     // The low 32 bits of 2^40 are all zero. A count narrowed to 32 bits would
                     // pass for an empty answer, so the comparison with the limit needs the full
                     // 64 bits.
                     ASSERT_TRUE(cb.WaitFor("error:Ошибка: сервер передаёт больше значений, чем запрошено"));
                     EXPECT_FALSE(cb.WaitFor("header:", true, std::chrono::milliseconds(0)));
                 }},
        DataCase{"a_negative_count_announces_nothing",
                 [](int fd, const Bytes&) { SendAll(fd, SignalHeader(-5, Channel("sine"))); },
                 [](RecordingCallback& cb) {
                     // A count below zero is passed on as zero, with the same outcome as an empty
                     // signal.
                     ASSERT_TRUE(cb.WaitFor("status:Данных не найдено"));
                     EXPECT_TRUE(cb.WaitFor("header:0"));
                 }},
        DataCase{"values_past_twice_the_request_end_the_operation",
                 [](int fd, const Bytes&) {
                     SendAll(fd, SignalHeader(100, Channel("sine")));
                     // The header announces 100, well under the limit, so this case is about the
                     // values that really arrive. Thirty blocks make 1,966,050 values and stay
                     // below 2,000,000; the thirty-first passes it.
                     const Bytes block = DataBlock(Values(65535));
                     for (int i = 0; i < 31; ++i)
                         SendAll(fd, block); // 2,031,585 values
                 },
                 [](RecordingCallback& cb) {
                     ASSERT_TRUE(cb.WaitFor("error:Ошибка: сервер передаёт больше значений, чем запрошено"));
                     int blocks = 0;
                     // The comparison adds 1 for each full block reported. The block that crosses
                     // the limit is refused before it reaches the callback, which leaves 30.
                     for (const auto& line : cb.Log())
                         blocks += line == "data:65535";
                     EXPECT_EQ(blocks, 30);
                 }},
        DataCase{
            "a_message_over_16_MiB_is_refused",
            [](int fd, const Bytes&) { SendAll(fd, Message((16u << 20) + 1, wire::kDataBlockAnswer, 8)); },
            [](RecordingCallback& cb) {
                // Just 8 bytes of body are sent, so the error must come from the announced length
                // alone. A module that waited for the whole message first would never report it.
                EXPECT_TRUE(cb.WaitFor("error:Ошибка: сообщение сервера длиннее 16 МиБ"));
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes handed straight to the parser, with what must stay in the buffer and the exact lines the
// callback must have heard.
struct BufferCase {
    const char* name;
    Bytes bytes;
    std::size_t left;                 // bytes left in the buffer afterwards
    std::vector<std::string> reports; // the callback's lines
};

class ReceivedBytes : public ::testing::TestWithParam<BufferCase> {};

// No peer and no connection take part. The log is compared right after ParseAnswers returns, so
// the answers have to be reported within that call, not later from another thread.
TEST_P(ReceivedBytes, AreSplitIntoAnswers) {
    const BufferCase& c = GetParam();
    NetworkDataModule m;
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    ReceiveBuffer b;
    b.Append(c.bytes.data(), c.bytes.size());
    m.ParseAnswers(b, kLoopback);
    EXPECT_EQ(b.Size(), c.left);
    EXPECT_EQ(cb->Log(), c.reports);
}

// A header announcing zero values is the shortest complete answer. It yields six lines: the
// opening status with 10 percent, the header, the one empty block, and the closing status with
// 100.
const Bytes kNothingFound = SignalHeader(0, Channel("sine"));
const std::vector<std::string> kNothingFoundReports = {
    "status:Получение данных",  "progress:10", "header:0", "data:0",
    "status:Данных не найдено", "progress:100"};

// A length under 12 gives no usable start for the next message, so the buffer is emptied, along
// with the good answer behind it; 0xFFFFFFF0 is -16 when read as signed. An unfinished message
// stays in place until the rest comes. Eleven bytes of value 1 would spell a length of 16,843,009,
// over the 16 MiB cap, but nothing is judged before 12 bytes are there.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReceivedBytes,
    ::testing::Values(
        BufferCase{"length_0_empties_the_buffer", Join({Message(0, 0, 4), kNothingFound}), 0, {}},
        BufferCase{"a_negative_length_empties_the_buffer",
                   Join({Message(0xFFFFFFF0u, wire::kDataBlockAnswer, 4), kNothingFound}),
                   0,
                   {}},
        BufferCase{"a_length_below_12_empties_the_buffer", Join({Message(8, 0x77, 4), kNothingFound}), 0, {}},
        BufferCase{
            "a_part_of_a_message_waits", Bytes(kNothingFound.begin(), kNothingFound.begin() + 200), 200, {}},
        BufferCase{"a_whole_message_and_a_part",
                   Join({kNothingFound, Bytes(kNothingFound.begin(), kNothingFound.begin() + 20)}), 20,
                   kNothingFoundReports},
        BufferCase{"fewer_than_12_bytes_wait", Bytes(11, 1), 11, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting again with the same callback is no replacement and logs nothing. A different callback
// ends the first with an error line followed by progress 100, so whoever waits on the first one is
// released.
TEST(NetworkDataModule, ANewOperationCancelsTheRunningOne) {
    NetworkDataModule m;
    auto first = std::make_shared<RecordingCallback>();
    auto second = std::make_shared<RecordingCallback>();
    m.StartOperation(first);
    m.StartOperation(first);
    EXPECT_TRUE(first->Log().empty());
    m.StartOperation(second);
    EXPECT_EQ(first->Log(), (std::vector<std::string>{"error:Отменено следующей операцией", "progress:100"}));
    EXPECT_TRUE(second->Log().empty());
    // A cancelled callback hears nothing more, and an empty one detaches.
    second->Cancel();
    m.StartOperation(nullptr);
    EXPECT_TRUE(second->Log().empty());
}

TEST(NetworkDataModule, ADirectSourceReusesItsConnection) {
    // The counter is declared before the peer whose handler refers to it. Locals are destroyed in
    // reverse order, so it outlives the peer.
    std::atomic<int> probes{0};
    LoopbackPeer peer([&](int fd, uint32_t type, const Bytes&) {
        if (type == wire::kProbe) ++probes;
        if (type == wire::kDataRequest) SendAll(fd, SignalHeader(0, Channel("sine")));
    });
    NetworkDataModule m;
    m.SetPort(peer.Port());
    ASSERT_EQ(m.ParseSourceAddress("local", "127.0.0.1"), 0);
    for (int i = 0; i < 2; ++i) {
        auto cb = std::make_shared<RecordingCallback>();
        m.StartOperation(cb);
        ASSERT_TRUE(m.RequestData(0, 0, Request()));
        // The second request is sent after the first has been answered. Started earlier, the new
        // operation would cancel the running one.
        ASSERT_TRUE(cb->WaitFor("status:Данных не найдено"));
    }
    // Two requests have to share one connection, and the single probe shows that the second one
    // did not go through the opening exchange again.
    EXPECT_EQ(peer.Accepted(), 1);
    EXPECT_EQ(probes.load(), 1);
}

// Unlike a direct source, a proxied one is dialled anew for each fetch, so two fetches make two
// accepted connections. The handler ignores messages outside an envelope and answers the wrapped
// request with its own index.
TEST(NetworkDataModule, ASourceThroughAProxyGetsAFreshConnectionPerRequest) {
    std::atomic<uint32_t> target{0};
    LoopbackPeer peer([&](int fd, uint32_t type, const Bytes& message) {
        if (type != wire::kProxyEnvelope) return;
        uint32_t t;
        // The address of the server behind the proxy stands at bytes 12 to 15 of the envelope, in
        // network byte order.
        std::memcpy(&t, message.data() + 12, 4);
        target = t;
        const Bytes inner(message.begin() + 16, message.end());
        SendAll(fd, ChannelListAnswer(EchoedIndex(inner), 1, {Channel("relayed")}));
    });
    NetworkDataModule m;
    m.SetPort(peer.Port());
    // The server's address travels in the envelope; only the proxy is dialled.
    ASSERT_EQ(m.ParseSourceAddress("relayed", "10.0.0.5<127.0.0.1"), 0);
    for (int i = 0; i < 2; ++i) {
        const auto list = m.ConnectSource(0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].headerLine, "relayed");
    }
    EXPECT_EQ(peer.Accepted(), 2);
    EXPECT_EQ(target.load(), 0x0500000Au);
}

// The peer sends 400 of the 1000 announced values and then stays silent, so the operation hangs at
// 40 percent until the cancel. The module has to notice this without a new message from the
// server.
TEST(NetworkDataModule, ACancelledCallbackClosesTheConnection) {
    LoopbackPeer peer(Answering(nullptr, [](int fd, const Bytes&) {
        SendAll(fd, Join({SignalHeader(1000, Channel("sine")), DataBlock(Values(400))}));
    }));
    NetworkDataModule m;
    m.SetPort(peer.Port());
    ASSERT_EQ(m.ParseSourceAddress("local", "127.0.0.1"), 0);
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    ASSERT_TRUE(m.RequestData(0, 0, Request()));
    ASSERT_TRUE(cb->WaitFor("progress:40"));
    // Taken after the 40 percent line and before the cancel, so that the comparison at the end
    // covers exactly the lines the cancel leads to.
    const std::size_t before = cb->Log().size();
    cb->Cancel();
    // The deadline turns a connection that is never closed into a failed check instead of an
    // endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (peer.Closed() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer.Closed(), 1);
    // The peer may see the connection close before the callback has its last lines, so they are
    // waited for as well. A cancel by the receiver ends with "Готово", not with an error.
    ASSERT_TRUE(cb->WaitFor("progress:100"));
    const auto log = cb->Log();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
              (std::vector<std::string>{"status:Готово", "progress:100"}));
}

TEST(NetworkDataModule, AnUnreachableSourceIsReported) {
    int port;
    {
        // The peer lives just long enough to be given a port. Once it is destroyed nobody listens
        // there, and connecting to that port fails.
        LoopbackPeer gone(nullptr);
        port = gone.Port();
    }
    NetworkDataModule m;
    m.SetPort(static_cast<uint16_t>(port));
    ASSERT_EQ(m.ParseSourceAddress("gone", "127.0.0.1"), 0);
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    EXPECT_TRUE(m.ConnectSource(0).empty());
    // Both logs are compared as soon as the call returns, so the failure has to be reported before
    // that. A list fetch first announces the attempt with the source's name; a data request logs
    // the error alone and puts the name there.
    EXPECT_EQ(cb->Log(),
              (std::vector<std::string>{"status:Соединение с сервером gone", "progress:1",
                                        "error:Не удалось соединиться с сервером", "progress:100"}));
    auto second = std::make_shared<RecordingCallback>();
    m.StartOperation(second);
    EXPECT_FALSE(m.RequestData(0, 0, Request()));
    EXPECT_EQ(second->Log(),
              (std::vector<std::string>{"error:Не удалось соединиться с сервером gone", "progress:100"}));
    // An index past the last source is treated differently by the two calls: the list fetch
    // throws, the data request returns false.
    EXPECT_THROW(m.ConnectSource(1), std::out_of_range);
    EXPECT_FALSE(m.RequestData(1, 0, Request()));
}

// The limit is twice the points asked for, but at least 2,000,000. An hour at 1000 Hz is 3,600,000
// points and gives 7,200,000. With averaging the interval sets the number of points instead of the
// rate: 3600 s / 0.0001 s is 36,000,000, doubled to 72,000,000. A rate of zero falls back to the
// minimum.
TEST(NetworkDataModule, TheValueLimitIsTwiceTheRequestsPoints) {
    EXPECT_EQ(NetworkDataModule::ValueLimit(Request(10, 1000)), 2000000u);
    EXPECT_EQ(NetworkDataModule::ValueLimit(Request(3600, 1000)), 7200000u);
    SignalDescription averaged = Request(3600, 1000);
    averaged.averageMean = true;
    averaged.averagingTime = 0.0001;
    EXPECT_EQ(NetworkDataModule::ValueLimit(averaged), 72000000u);
    EXPECT_EQ(NetworkDataModule::ValueLimit(Request(10, 0)), 2000000u);
}

// Opens the profile anew for each read, so a value is looked up after the module has saved it and
// not in an object made earlier.
std::string ProfileString(const std::string& entry) {
    return varnik::os::Profile("Lorvane").getString("DataSources/Network", entry);
}

TEST(Profile, MoreThanTenSourcesKeepOnlyTheFetchedOnes) {
    LoopbackPeer peer([](int fd, uint32_t type, const Bytes& message) {
        if (type != wire::kProxyEnvelope) return;
        const Bytes inner(message.begin() + 16, message.end());
        SendAll(fd, ChannelListAnswer(EchoedIndex(inner), 1, {Channel("c")}));
    });
    NetworkDataModule m;
    m.SetPort(peer.Port());
    // Eleven sources, one over the ten that are saved regardless. The returned index starts at 0
    // while the names start at s2, so index 3 is s5 and index 7 is s9.
    for (int n = 2; n <= 12; ++n)
        ASSERT_EQ(
            m.ParseSourceAddress("s" + std::to_string(n), "127.0.0." + std::to_string(n) + "<127.0.0.1"),
            n - 2);
    ASSERT_EQ(m.ConnectSource(3).size(), 1u);
    ASSERT_EQ(m.ConnectSource(7).size(), 1u);
    m.SaveSources("DataSources");
    const varnik::os::Profile profile("Lorvane");
    // The two fetched sources are numbered anew from 1 in their old order, without gaps for those
    // left out.
    EXPECT_EQ(profile.getInt("DataSources/Network", "Count", -1), 2);
    EXPECT_EQ(ProfileString("Name1"), "s5");
    EXPECT_EQ(ProfileString("IP1"), "127.0.0.5");
    EXPECT_EQ(ProfileString("Proxy1"), "127.0.0.1");
    EXPECT_EQ(ProfileString("Name2"), "s9");
}

TEST(Profile, TenSourcesAreAllSavedAndLoadBack) {
    {
        NetworkDataModule m;
        for (int n = 1; n <= 10; ++n)
            ASSERT_EQ(m.ParseSourceAddress("Сервер " + std::to_string(n), "10.0.0." + std::to_string(n)),
                      n - 1);
        m.SaveSources("DataSources");
    }
    EXPECT_EQ(varnik::os::Profile("Lorvane").getInt("DataSources/Network", "Count", -1), 10);
    EXPECT_EQ(ProfileString("Proxy10"), "0.0.0.0");
    NetworkDataModule loaded;
    loaded.LoadSources("DataSources");
    ASSERT_EQ(loaded.SourceCount(), 10u);
    EXPECT_EQ(loaded.Source(9).name, "Сервер 10");
    EXPECT_EQ(loaded.Source(9).serverAddress, 0x0A00000Au);
    EXPECT_EQ(loaded.Source(9).proxyAddress, 0u);
    // Loading appends without looking for duplicates.
    loaded.LoadSources("DataSources");
    EXPECT_EQ(loaded.SourceCount(), 20u);
}

TEST(Profile, SourcesWithoutAValidAddressAreSkipped) {
    const varnik::os::Profile p("Lorvane");
    const std::string key = "DataSources/Network";
    p.writeInt(key, "Count", 5);
    // Rows are name, server, proxy. The second lacks an address, the third a name, and the fourth
    // has an octet above 255; these three are dropped without ending the load, so the fifth row is
    // still reached.
    const char* rows[][3] = {{"good", "10.0.0.1", "0.0.0.0"},
                             {"empty ip", "", "0.0.0.0"},
                             {"", "10.0.0.3", "0.0.0.0"},
                             {"bad ip", "999.1.1.1", "0.0.0.0"},
                             {"proxied", "10.0.0.5", "10.0.0.9"}};
    for (int n = 0; n < 5; ++n) {
        // Entries in the profile are numbered from 1, the rows from 0.
        const std::string k = std::to_string(n + 1);
        p.writeString(key, "Name" + k, rows[n][0]);
        p.writeString(key, "IP" + k, rows[n][1]);
        p.writeString(key, "Proxy" + k, rows[n][2]);
    }
    NetworkDataModule m;
    m.LoadSources("DataSources");
    // Skipped entries leave no holes: "proxied" is the fifth entry in the profile but becomes
    // source 1.
    ASSERT_EQ(m.SourceCount(), 2u);
    EXPECT_EQ(m.Source(0).name, "good");
    EXPECT_EQ(m.Source(1).name, "proxied");
    EXPECT_EQ(m.Source(1).proxyAddress, 0x0900000Au);
}

} // namespace
