// Two processes append to one log while a third keeps cutting it: no line
// written after the last cut may be lost, and no line may be torn.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "holmar_test_util.h"
#include "varnik/os/process.h"

namespace {

class ConcurrentLog : public ScratchTest {};

// Each appender numbers its lines from 0 to 9999 under its own tag. The two tags may interleave
// freely, and a cut may take away any number of the oldest lines, so the checks run per tag and
// look only at how each run continues and ends.
TEST_F(ConcurrentLog, CutsLoseNoLaterLine) {
    const char* bin = std::getenv("VARNIK_TESTS");
    // Building a std::string from a null pointer is undefined, so the test ends here when the
    // variable is unset.
    ASSERT_NE(bin, nullptr);
    const std::string probe = std::string(bin) + "/holmar_probe";
    const std::string log = at("shared.log").string();
    const std::string stop = at("stop").string();
    constexpr int kLines = 10000;

    std::error_code ec;
    varnik::os::Child cutter = varnik::os::spawn({probe, "cut", log, stop}, ec);
    ASSERT_FALSE(ec) << ec.message();
    varnik::os::Child a = varnik::os::spawn({probe, "append", log, "A", std::to_string(kLines)}, ec);
    ASSERT_FALSE(ec);
    varnik::os::Child b = varnik::os::spawn({probe, "append", log, "B", std::to_string(kLines)}, ec);
    ASSERT_FALSE(ec);
    // Both appenders are waited for before the stop file appears, so the cutter is not told to
    // stop while lines are still being written. It is then waited for as well, so that nothing
    // changes the log while it is read.
    EXPECT_EQ(varnik::os::waitChild(a), 0);
    EXPECT_EQ(varnik::os::waitChild(b), 0);
    spit(stop, "");
    EXPECT_EQ(varnik::os::waitChild(cutter), 0);

    std::string body = slurp(log);
    // A cut must leave the UTF-8 byte order mark at the front. It is skipped below so that it does
    // not stick to the first line.
    ASSERT_EQ(body.substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_GT(body.size(), 200000u);
    std::istringstream in(body.substr(3));
    std::map<std::string, std::vector<int>> seen;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        // getline takes away the LF only, so the CR must still be the last character.
        ASSERT_EQ(line.back(), '\r') << "every line ends with CR LF";
        std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::istringstream fields(line.substr(tab + 1));
        std::string tag;
        int seq = -1;
        fields >> tag >> seq;
        ASSERT_TRUE(tag == "A" || tag == "B") << line;
        seen[tag].push_back(seq);
    }
    for (const auto& [tag, seqs] : seen) {
        SCOPED_TRACE(tag);
        ASSERT_FALSE(seqs.empty());
        // A run may start anywhere but must end at 9999 and rise by one: 9998, 9999 passes, while
        // 9997, 9999 means a lost line.
        EXPECT_EQ(seqs.back(), kLines - 1);
        for (std::size_t i = 1; i < seqs.size(); ++i)
            ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << "a line went missing";
    }
    // A tag that lost all its lines has no map entry and would slip through the loop above
    // unnoticed.
    EXPECT_EQ(seen.size(), 2u);
}

// A hold taken in one process is honoured by the opens of another.
TEST_F(ConcurrentLog, ShareFlagsReachOtherProcesses) {
    const std::string probe = std::string(std::getenv("VARNIK_TESTS")) + "/holmar_probe";
    spit(at("held.txt"), "data");
    std::error_code ec;
    varnik::os::Child holder = varnik::os::spawn(
        {probe, "hold", at("held.txt").string(), at("ready").string(), at("stop").string()}, ec);
    ASSERT_FALSE(ec);
    // Polls for about 5 seconds at most (500 times 10 ms). Opening the file before the holder
    // reports ready would race with the hold.
    for (int i = 0; i < 500 && !fs::exists(at("ready")); ++i)
        usleep(10000);
    ASSERT_TRUE(fs::exists(at("ready")));
    FILE* f = nullptr;
    EXPECT_EQ(kfOpenFile(U(at("held.txt").string()).c_str(), u"r", &f), -106);
    EXPECT_EQ(kfIsFileEmptyW(U(at("held.txt").string()).c_str(), false), -106);
    spit(at("stop"), "");
    EXPECT_EQ(varnik::os::waitChild(holder), 0);
    // The same open that gave -106 must succeed once the holder has exited.
    ASSERT_EQ(kfOpenFile(U(at("held.txt").string()).c_str(), u"r", &f), 0)
        << "the hold ends with its process";
    kfCloseFile(f);
}

} // namespace
