// The data module against the archive-server stand-in: a channel list, a
// signal with and without averaging, through the proxy, and every fault the
// server can play.
#include <gtest/gtest.h>
#include <memory>

#include "import/NetworkDataModule.h"
#include "peer.h"

using namespace archive;
using namespace archive_test;

namespace {

// A request for "sine" at 1000 values a second, starting one minute after 2026-01-01 00:00:00 UTC.
// The duration fixes the count the tests look for: 2 seconds give "header:2000", 1 second gives
// "header:1000".
SignalDescription Sine(double seconds) {
    SignalDescription r;
    r.headerLine = "sine";
    r.frequency = 1000;
    r.startTime = 1767225600 + 60;
    r.duration = seconds;
    return r;
}

// One fault and the callback lines it must and must not lead to. The channel count is compared in
// list cases alone, so signal cases leave it at its default.
struct FaultCase {
    const char* fault;
    bool channelList;                // the case fetches the list, else a signal
    std::vector<std::string> expect; // lines the callback must see (a trailing '*' matches a prefix)
    std::vector<std::string> never;  // prefixes it must not see
    std::size_t channels = 3;
};

class ServerFaults : public ::testing::TestWithParam<FaultCase> {};

// The callback is attached before the fetch, so the lines of the connection and of the answer both
// land in its log. A list comes back as the return value, while a signal's outcome is read from
// the callback.
TEST_P(ServerFaults, EndAsTheyShould) {
    const FaultCase& c = GetParam();
    std::vector<std::string> args;
    // An empty fault name passes no switch at all, which gives the fault-free cases.
    if (*c.fault) args = {"--fault", c.fault};
    ArchiveServerProcess server(args);
    NetworkDataModule m;
    m.SetPort(server.Port());
    ASSERT_EQ(m.ParseSourceAddress("stand-in", "127.0.0.1"), 0);
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    if (c.channelList) {
        EXPECT_EQ(m.ConnectSource(0).size(), c.channels);
    } else {
        ASSERT_TRUE(m.RequestData(0, 0, Sine(2)));
    }
    for (const std::string& e : c.expect) {
        // The star is cut off before the search, so "error:Ошибка: WSAECONNRESET: *" matches
        // whatever system text follows the code. The check for an empty string must come first,
        // since back() needs at least one character.
        const bool prefix = !e.empty() && e.back() == '*';
        EXPECT_TRUE(cb->WaitFor(prefix ? e.substr(0, e.size() - 1) : e, prefix)) << e;
    }
    // A zero wait looks just at what has been logged so far, so this loop has to stay behind the
    // one that waits for the expected lines.
    for (const std::string& n : c.never)
        EXPECT_FALSE(cb->WaitFor(n, true, std::chrono::milliseconds(0))) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Stand_in, ServerFaults,
    ::testing::Values(
        FaultCase{"", true, {"status:Готово"}, {"error:"}},
        FaultCase{"", false, {"header:2000", "status:Готово", "progress:100"}, {"error:"}},
        FaultCase{"zero-length", false, {"error:Ошибка: WSAENOTCONN: *"}, {"header:"}},
        FaultCase{"huge-length", false, {"error:Ошибка: сообщение сервера длиннее 16 МиБ"}, {"header:"}},
        FaultCase{"negative-count", false, {"header:0", "data:0", "status:Данных не найдено"}, {"error:"}},
        FaultCase{"negative-count", true, {"status:Готово"}, {"error:"}, 0},
        FaultCase{"huge-count",
                  false,
                  {"error:Ошибка: сервер передаёт больше значений, чем запрошено"},
                  {"header:"}},
        FaultCase{"short-header", false, {"data:2000", "status:Готово"}, {"header:", "error:"}},
        FaultCase{"reset", false, {"error:Ошибка: WSAECONNRESET: *"}, {"data:"}},
        FaultCase{"foreign-index", true, {"status:Готово"}, {"error:"}, 0},
        FaultCase{"slow", false, {"header:2000", "status:Готово"}, {"error:"}},
        FaultCase{"slow", true, {"status:Готово"}, {"error:"}}),
    [](const auto& info) {
        // gtest accepts letters, digits and underscores in a parameter name, and names must differ
        // within the suite. The suffix keeps the two "slow" cases apart as slow_list and
        // slow_signal.
        std::string n = *info.param.fault ? info.param.fault : "none";
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n + (info.param.channelList ? "_list" : "_signal");
    });

TEST(Stand_in, TheProxyRelaysAndAnswersUnwrapped) {
    ArchiveServerProcess server({"--proxy"});
    NetworkDataModule m;
    m.SetPort(server.Port());
    ASSERT_EQ(m.ParseSourceAddress("relayed", "10.0.0.5<127.0.0.1"), 0);
    auto cb = std::make_shared<RecordingCallback>();
    m.StartOperation(cb);
    const auto list = m.ConnectSource(0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].headerLine, "sine");
    EXPECT_EQ(list[0].frequency, 1000);
    EXPECT_EQ(list[0].format, "f4");
    ASSERT_TRUE(m.RequestData(0, 0, Sine(1)));
    EXPECT_TRUE(cb->WaitFor("header:1000"));
    EXPECT_TRUE(cb->WaitFor("status:Готово"));
}

// The same relayed address as above, but the server is started without its switch, so the fetch
// has to come back with an empty list.
TEST(Stand_in, WithoutTheProxySwitchEnvelopesGoUnanswered) {
    ArchiveServerProcess server({});
    NetworkDataModule m;
    m.SetPort(server.Port());
    ASSERT_EQ(m.ParseSourceAddress("relayed", "10.0.0.5<127.0.0.1"), 0);
    EXPECT_TRUE(m.ConnectSource(0).empty());
}

} // namespace
