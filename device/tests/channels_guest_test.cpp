// The type-20 rows of the channel, format, gain and attenuation exports
// against kds-sim, the device-server stand-in: the model's gain list walked,
// chosen with the 0.5 g < w < 2 g rule and stepped within the model's gains,
// the sample format of the model, and the attenuation's debug line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guest.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"

namespace kds = varnik::quorin::kds;
namespace os = varnik::os;

namespace {

// One kds-sim process serving one model as device 0, ended with the test.
class Server {
public:
    // Spawns the process with its output piped, since the start-up line read below is how the
    // constructor learns that the server listens. VARNIK_BIN must be set, because a std::string
    // cannot be built from a null pointer.
    explicit Server(const char* model) {
        std::vector<std::string> argv{std::string(std::getenv("VARNIK_BIN")) + "/kds-sim", "--model", model,
                                      "--dev", "0"};
        os::SpawnOptions o;
        o.output = os::StreamMode::Pipe;
        std::error_code ec;
        child_ = os::spawn(argv, ec, o);
        // The loop also ends when readLine returns nothing, so a finished constructor does not
        // prove that the server is up; each test asserts ready() before its first call.
        while (auto line = os::readLine(child_, 5000))
            if (line->rfind("listening", 0) == 0) break;
        // Something has to go on reading the pipe: once its buffer is full, the child would block
        // on its next line of output.
        drain_ = std::thread([this] {
            while (os::readLine(child_, -1)) {
            }
        });
    }
    // The order matters. The signal makes the child exit, which ends the drain thread's endless
    // readLine; only then can join return, and terminateChild runs when no other thread uses
    // child_.
    ~Server() {
        os::signalChild(child_, SIGTERM);
        if (drain_.joinable()) drain_.join();
        os::terminateChild(child_, 2000);
    }

private:
    os::Child child_;
    std::thread drain_;
};

// The guest reaches the server within a few seconds.
bool ready() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        _ADC_INFO_EXT rec{};
        if (KGetDataExt(20, 0, &rec) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class ChannelsGuest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kds::setDefaultTimings({100, 9000, 10000}); }
    void SetUp() override {
        // The sink holds this, so TearDown must remove it before the fixture is destroyed. The
        // lock covers lines logged from a thread other than the test's.
        kds::setLogSink([this](const std::string& line) {
            std::lock_guard l(m_);
            log_.push_back(line);
        });
    }
    void TearDown() override { kds::setLogSink(nullptr); }
    bool logged(const std::string& text) {
        std::lock_guard l(m_);
        for (const std::string& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex m_;
    std::vector<std::string> log_;
};

TEST_F(ChannelsGuest, GainsFormatAndAttenuationOfTheModel) {
    Server server("pqf"); // gains 1, 10, 100; 32-bit samples
    ASSERT_TRUE(ready());
    double f = 0;
    std::vector<double> listed;
    // The first non-zero status ends the walk, so listed holds only factors delivered with status
    // 0.
    for (int32_t n = 0; KGetListAmplifyADC(20, 0, n, &f) == 0; ++n)
        listed.push_back(f);
    EXPECT_EQ(listed, (std::vector<double>{1, 10, 100})) << "entry 0 is the model's first gain";
    EXPECT_EQ(KGetListAmplifyADC(20, 0, -1, &f), 0x200);
    // The last listed factor was 100, so 1.0 shows that the refusing call writes its output too.
    EXPECT_EQ(f, 1.0);

    // The rows form a chain, each starting from the gain the one before it left: 10, 100, 100,
    // 100, 1, 1. For 15 only gain 10 fits, as 5 < 15 < 20; for 1000 even gain 100 fails, as its
    // upper bound is 200.
    struct {
        const char* what;
        int32_t (*call)(double*);
        int32_t status;
        double factor;
    } cases[] = {
        {"wanted 15 is within half and twice 10",
         [](double* out) { return KSetAmplifyADC(20, 0, 0, 15.0, out); }, 0, 10},
        {"one step up", [](double* out) { return KSetNextAmplifyADC(20, 0, 0, 1, out); }, 0, 100},
        {"no step past the model's last gain",
         [](double* out) { return KSetNextAmplifyADC(20, 0, 0, 1, out); }, 0, 100},
        {"reading it back", [](double* out) { return KGetAmplifyADC(20, 0, 0, out); }, 0, 100},
        {"wanted 1000 matches no gain: the first",
         [](double* out) { return KSetAmplifyADC(20, 0, 0, 1000.0, out); }, 0, 1},
        {"no step below the first", [](double* out) { return KSetNextAmplifyADC(20, 0, 0, -1, out); }, 0, 1},
        {"a channel past the device's", [](double* out) { return KGetAmplifyADC(20, 0, 40, out); }, 0x200, 0},
    };
    for (const auto& c : cases) {
        double out = 0;
        EXPECT_EQ(c.call(&out), c.status) << c.what;
        // A refused row checks the status alone; its factor of 0 is just a filler.
        if (c.status == 0) {
            EXPECT_EQ(out, c.factor) << c.what;
        }
    }

    int32_t v = 0;
    // A channel number is taken as n & 31: -31 is channel 1 (and -1 would be bit 31).
    for (int32_t want : {0, 1}) {
        // Written through -31 and read through both 1 and -31, which shows that the two numbers
        // reach the same mask bit.
        EXPECT_EQ(KSetInputADC(20, 0, -31, want), 0);
        EXPECT_EQ(KGetInputADC(20, 0, 1, &v), 0);
        EXPECT_EQ(v, want);
        EXPECT_EQ(KGetInputADC(20, 0, -31, &v), 0);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(KGetBitsADC(20, 0, &v), 0);
    EXPECT_EQ(v, 32);
    // A 32-bit sample fills two 16-bit words.
    EXPECT_EQ(KGetWordsADC(20, 0, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(KGetQuantityChannelADC(20, 0, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(KGetDigitalResolutionADC(20, 0, &f), 0xFF00);
    EXPECT_EQ(KGetListPreAmplifyADC(20, 0, 0, &f), 0xFF00);

    double obtained = 0;
    EXPECT_EQ(KSetAttenDAC(20, 0, 0, 0.25, &obtained), 0);
    EXPECT_EQ(obtained, 0.25);
    // Only the start of the line is matched, as logged() searches for a substring and the text
    // after the colon is left open.
    EXPECT_TRUE(logged("set atten[0] = 0.25 result 0:"));
}

} // namespace
