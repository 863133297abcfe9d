// The post office between real processes: receivers are helper processes
// with an event loop of their own; this process (and helpers) post to them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "varnik/os/log.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/process.h"

namespace fs = std::filesystem;
using namespace varnik::os;
using Clock = std::chrono::steady_clock;

namespace {

// Needs VARNIK_TESTS in the environment, naming the directory that holds the helper program.
std::string helper() {
    return (fs::path(std::getenv("VARNIK_TESTS")) / "varnik-postoffice-helper").string();
}

fs::path runtime() {
    return fs::path(std::getenv("VARNIK_RUNTIME_DIR"));
}

// There is one socket for each process, not for each window: process 4321 has post.4321 in the
// runtime directory, however many windows it registers.
std::string socketOf(int pid) {
    return (runtime() / ("post." + std::to_string(pid))).string();
}

RunResult run(const std::vector<std::string>& argv) {
    RunOptions o;
    o.timeoutMs = 10000;
    return runProgram(argv, o);
}

int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Death is seen a moment after kill -9 is sent; a zombie counts as dead.
bool goneWithin(uint32_t h, int ms) {
    const auto start = Clock::now();
    // The window is asked before the clock, so a handle that is already dead gives true even when
    // ms is 0.
    while (isWindow(h))
        if (msSince(start) > ms)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

// A helper process with one registered window and an event loop.
class Receiver {
public:
    // Starts the helper and waits for its first line. "ready 7 4321" sets handle 7 and pid 4321;
    // with any other first word the handle is 0 and the line stays in first, so a test can look at
    // a refusal.
    explicit Receiver(const std::string& name = {}) {
        std::vector<std::string> argv{helper(), "receiver"};
        if (!name.empty()) argv.push_back(name);
        SpawnOptions o;
        o.input = StreamMode::Pipe;
        o.output = StreamMode::Pipe;
        std::error_code ec;
        child_ = spawn(argv, ec, o);
        EXPECT_FALSE(ec) << ec.message();
        first = next();
        std::istringstream ready(first);
        std::string word;
        ready >> word >> handle >> pid;
        if (word != "ready") handle = 0;
    }
    ~Receiver() {
        if (child_.pid > 0) {
            // The order matters. A stopped process has to be continued before it can read
            // anything, and a blocked handler has to be released before the loop can get to quit.
            kill(child_.pid, SIGCONT);
            writeInput(child_, "release\nquit\n");
            terminateChild(child_, 2000);
        }
    }
    // A missing line becomes a text that matches no expected answer, so a silent helper fails the
    // comparison instead of hanging the test.
    std::string next(int ms = 10000) { return readLine(child_, ms).value_or("(nothing)"); }
    // Relies on one line of output for each command; a line left unread would be taken for the
    // answer to the next command.
    std::string ask(const std::string& command, int ms = 10000) {
        tell(command);
        return next(ms);
    }
    void tell(const std::string& command) { writeInput(child_, command + "\n"); }
    void signal(int sig) { ::kill(child_.pid, sig); }
    // The helper gets ms as its own limit and the pipe is read for 5000 ms longer. With the
    // default that is 10000 against 15000, so the helper's report of an unreached count still
    // arrives.
    std::string waitCount(uint32_t msg, uint64_t n, int ms = 10000) {
        return ask("wait " + std::to_string(msg) + " " + std::to_string(n) + " " + std::to_string(ms),
                   ms + 5000);
    }

    std::string first; // "ready HANDLE PID", or why not
    uint32_t handle = 0;
    int pid = 0;

private:
    Child child_;
};

// Tests compare the whole line, so a wrong count fails, and so does a 0 after ordered or loop.
std::string counted(uint32_t msg, uint64_t n) {
    return "count " + std::to_string(msg) + " " + std::to_string(n) + " ordered 1 loop 1";
}

// "registered 12" gives 12; "refused" gives 0, which is not a valid handle.
uint32_t registeredHandle(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    uint32_t h = 0;
    in >> word >> h;
    return word == "registered" ? h : 0;
}

void registrationGivesAHandleOfTheOwner() {
    Receiver r;
    ASSERT_EQ(r.first.rfind("ready", 0), 0u) << r.first;
    // Handles lie between 1 and 0x7FFFFFFF, which leaves 0 free to mean no window.
    EXPECT_GE(r.handle, 1u);
    EXPECT_LE(r.handle, 0x7FFFFFFFu);
    EXPECT_TRUE(isWindow(r.handle));
    EXPECT_EQ(windowProcessId(r.handle), r.pid);
    Receiver other;
    EXPECT_NE(other.handle, r.handle);
    EXPECT_EQ(windowProcessId(other.handle), other.pid);
    // The registry and the sockets are the user's alone.
    int registries = 0;
    // Both receivers are still alive here, so their sockets and the registry they share exist
    // while the directory is read.
    for (const auto& item : fs::directory_iterator(runtime())) {
        const std::string name = item.path().filename().string();
        // The registry is matched by the end of its name because the mapped object name may put
        // other text in front.
        if (name.ends_with("VarnikPostOffice.shm") || name.rfind("post.", 0) == 0) {
            struct stat st {};
            ASSERT_EQ(lstat(item.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
            // Adds 1 for the registry and 0 for a socket, so the check after the loop proves that
            // two processes share a single registry.
            registries += name.ends_with(".shm");
        }
    }
    EXPECT_EQ(registries, 1);
}

void tenThousandPostsArriveInOrderOnTheLoop() {
    Receiver r;
    constexpr uint32_t kMsg = 0x7F10;
    // Failures are counted and checked once, so a broken post office gives one message rather than
    // ten thousand.
    int failed = 0;
    for (uint64_t i = 0; i < 10000; ++i)
        failed += postMessage(r.handle, kMsg, i, -1) ? 0 : 1;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(r.waitCount(kMsg, 10000), counted(kMsg, 10000));
}

void aWorkerThreadsPostReachesItsOwnLoop() {
    Receiver r;
    // Here the helper posts to its own window from a thread of its own. The commands take message
    // numbers in decimal.
    EXPECT_EQ(r.ask("worker 32531 500"), "worker 32531 posted 500");
    EXPECT_EQ(r.waitCount(32531, 500), counted(32531, 500));
}

void postsToWindowsThatAreNotThereFail() {
    Receiver r;
    // A second window in the same process, so that removing it can be told apart from the process
    // ending: the first window must stay valid.
    const uint32_t second = registeredHandle(r.ask("register"));
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(postMessage(second, 0x7F11, 0, 0));
    EXPECT_EQ(r.ask("unregister " + std::to_string(second)), "unregistered 1");
    EXPECT_FALSE(isWindow(second));
    EXPECT_FALSE(postMessage(second, 0x7F11, 1, 0));
    // The owner still runs, so the answer has to be Gone and not TimedOut, although the time limit
    // was short.
    EXPECT_EQ(ping(second, 200), PingResult::Gone);
    EXPECT_TRUE(isWindow(r.handle));
    // Zero and values with the top bit set lie outside the range of handles and must be refused by
    // every call.
    for (uint32_t h : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(postMessage(h, 0x7F11, 0, 0)) << h;
        EXPECT_FALSE(isWindow(h)) << h;
        EXPECT_EQ(ping(h, 10), PingResult::Gone) << h;
    }
    // A handle nobody was given (the registry counts on from the last one).
    EXPECT_FALSE(postMessage(second + 1000, 0x7F11, 0, 0));
    EXPECT_EQ(windowProcessId(second + 1000), 0);
}

void killNineEndsTheWindowAtOnce() {
    Receiver r;
    EXPECT_TRUE(isWindow(r.handle));
    // SIGKILL gives the owner no chance to unregister, so its entry is still in place and the
    // calls below have to notice that the process is dead.
    r.signal(SIGKILL);
    EXPECT_TRUE(goneWithin(r.handle, 1000));
    EXPECT_EQ(windowProcessId(r.handle), 0);
    EXPECT_FALSE(postMessage(r.handle, 0x7F12, 0, 0));
    EXPECT_EQ(ping(r.handle, 200), PingResult::Gone);
}

void aRunningLoopAnswersPings() {
    Receiver r;
    const auto start = Clock::now();
    EXPECT_EQ(ping(r.handle, 1000), PingResult::Answered);
    // The answer has to come before the limit given to ping, which shows that it was not merely
    // waited out.
    EXPECT_LT(msSince(start), 1000);
}

void aStoppedOwnerTimesOutAndStaysAWindow() {
    Receiver r;
    // A stopped process is alive but runs nothing. Its windows must count as existing while pings
    // to them time out, unlike the Gone of a killed owner.
    r.signal(SIGSTOP);
    const auto start = Clock::now();
    EXPECT_EQ(ping(r.handle, 300), PingResult::TimedOut);
    EXPECT_GE(msSince(start), 300);
    EXPECT_TRUE(isWindow(r.handle));
    // A post gives up within its second and is then dropped, not delivered late.
    const auto posted = Clock::now();
    EXPECT_FALSE(postMessage(r.handle, 0x7F13, 0, 0));
    EXPECT_LT(msSince(posted), 1500);
    r.signal(SIGCONT);
    EXPECT_EQ(ping(r.handle, 2000), PingResult::Answered);
    EXPECT_TRUE(postMessage(r.handle, 0x7F13, 0, 0));
    // The first wait sees the one post made after SIGCONT. The second asks for two, runs out after
    // 300 ms and must still report one, which shows that the refused post was not delivered later.
    EXPECT_EQ(r.waitCount(0x7F13, 1, 2000), counted(0x7F13, 1));
    EXPECT_EQ(r.waitCount(0x7F13, 2, 300), counted(0x7F13, 1));
}

void aBlockedHandlerTimesOutAndStaysAWindow() {
    Receiver r;
    r.tell("block");
    // The ping may only start once the helper says that it is blocking; before that the loop could
    // still answer it.
    EXPECT_EQ(r.next(), "blocking");
    EXPECT_EQ(ping(r.handle, 300), PingResult::TimedOut);
    EXPECT_TRUE(isWindow(r.handle));
    r.tell("release");
    EXPECT_EQ(ping(r.handle, 2000), PingResult::Answered);
}

void findWindowFindsTheNamedOne() {
    Receiver named("Varnik");
    Receiver plain;
    EXPECT_EQ(findWindow("Varnik"), named.handle);
    EXPECT_EQ(findWindow("Nothing"), 0u);
    // The plain receiver has no name, yet an empty name must not find it.
    EXPECT_EQ(findWindow(""), 0u);
}

void aNameIsHeldByOneLiveWindow() {
    Receiver first("Varnik");
    Receiver second;
    EXPECT_EQ(second.ask("register Varnik"), "refused");
    Receiver third("Varnik"); // a whole process asking for it is refused the same way
    EXPECT_EQ(third.handle, 0u);
    EXPECT_EQ(third.first.rfind("refused", 0), 0u) << third.first;
    first.signal(SIGKILL);
    // The name is free only once the owner counts as dead, so asking for it earlier could be
    // refused.
    ASSERT_TRUE(goneWithin(first.handle, 1000));
    const uint32_t taken = registeredHandle(second.ask("register Varnik"));
    EXPECT_NE(taken, 0u);
    // The name passes on but the handle does not, so a caller who kept the old handle cannot reach
    // the new owner by mistake.
    EXPECT_NE(taken, first.handle);
    EXPECT_EQ(findWindow("Varnik"), taken);
}

void aFullQueueRefusesOutsidersButNotItsOwnWorkers() {
    Receiver r;
    constexpr uint32_t kOutside = 0x7F20, kWorker = 0x7F21;
    // With the handler blocked nothing leaves the queue, so the posts below fill it to an exact
    // count.
    r.tell("block");
    ASSERT_EQ(r.next(), "blocking");
    int failed = 0;
    for (uint64_t i = 0; i < kMaxQueuedFromOutside; ++i)
        failed += postMessage(r.handle, kOutside, i, 0) ? 0 : 1;
    EXPECT_EQ(failed, 0);
    // The loop above filled the queue with numbers 0 to kMaxQueuedFromOutside - 1, so this is the
    // first post over the limit.
    EXPECT_FALSE(postMessage(r.handle, kOutside, kMaxQueuedFromOutside, 0));
    EXPECT_EQ(ping(r.handle, 100), PingResult::TimedOut);
    // The queue is full for other processes, yet all 20000 posts from the owner's own thread are
    // taken: the limit counts only posts from outside. 32545 is kWorker in decimal.
    EXPECT_EQ(r.ask("worker " + std::to_string(kWorker) + " 20000"), "worker 32545 posted 20000");
    r.tell("release");
    // The count must be exactly the limit, so the refused post was not queued. Its number is
    // posted again at the end, which keeps the sequence without a gap.
    EXPECT_EQ(r.waitCount(kOutside, kMaxQueuedFromOutside), counted(kOutside, kMaxQueuedFromOutside));
    EXPECT_EQ(r.waitCount(kWorker, 20000), counted(kWorker, 20000));
    // Room again once the loop has run.
    EXPECT_TRUE(postMessage(r.handle, kOutside, kMaxQueuedFromOutside, 0));
}

void anotherUsersPeerIsRefusedAndLogged() {
    // Only root can start a process as another user, so the test is skipped elsewhere.
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    // Others may pass through the directories, as they could not in use.
    fs::permissions(runtime().parent_path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(runtime(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    Receiver r;
    const std::string path = socketOf(r.pid);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(path.c_str(), 0666); // so only the peer check stands in the way
    // Runs a command as user and group 65534 and drops the supplementary groups, so nothing of
    // root's group access is left.
    const std::vector<std::string> nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"};
    auto asNobody = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), nobody.begin(), nobody.end());
        return run(argv);
    };
    // The helper is given the socket path directly, which leaves out the registry lookup and
    // reaches the receiver's own check of the peer.
    const RunResult raw =
        asNobody({helper(), "rawpost", path, std::to_string(r.handle), std::to_string(0x7F30)});
    EXPECT_EQ(raw.output, "closed\n") << raw.errorOutput;
    // Through the post office it cannot even find the window.
    const RunResult sent =
        asNobody({helper(), "send", std::to_string(r.handle), std::to_string(0x7F30), "1"});
    EXPECT_EQ(sent.output, "sent 0 1\n") << sent.errorOutput;
    // Waits 300 ms for one message and must report none: neither attempt got through. 32560 is
    // 0x7F30.
    EXPECT_EQ(r.waitCount(0x7F30, 1, 300), "count 32560 0 ordered 1 loop 1");
    // The receiver process writes this line and the test process reads it, so both must resolve to
    // the same log file.
    std::ifstream log(eventLogFile());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("post office: refused a connection from uid 65534"), std::string::npos)
        << text.str();
    // The same peer as this user is served.
    EXPECT_EQ(
        runProgram({helper(), "rawpost", path, std::to_string(r.handle), std::to_string(0x7F30)}).output,
        "reply 0\n");
}

void aKilledOwnersSocketAndEntriesAreCleanedUp() {
    Receiver keeper; // keeps the registry alive through the kill
    Receiver doomed("Doomed");
    const uint32_t second = registeredHandle(doomed.ask("register"));
    ASSERT_NE(second, 0u);
    const std::string path = socketOf(doomed.pid);
    ASSERT_TRUE(fs::exists(path));
    doomed.signal(SIGKILL);
    // A plain wait instead of goneWithin keeps this process from looking at the dead entries
    // itself, so the list helper's look is the one being tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The next process to look finds the dead entries and removes them.
    const RunResult listed = run({helper(), "list"});
    EXPECT_TRUE(listed.succeeded()) << listed.output;
    EXPECT_NE(listed.output.find("window " + std::to_string(keeper.handle) + " "), std::string::npos);
    // The spaces on both sides keep a pid such as 123 from matching inside 41234.
    EXPECT_EQ(listed.output.find(" " + std::to_string(doomed.pid) + " "), std::string::npos) << listed.output;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(findWindow("Doomed"), 0u);
    // The keeper can take the dead owner's name, but under a handle that matches neither of the
    // two dead windows.
    const uint32_t fresh = registeredHandle(keeper.ask("register Doomed"));
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, doomed.handle);
    EXPECT_NE(fresh, second);
}

void aLastOwnersLeftoverSocketGoesWithTheRegistry() {
    // Unlike the test above, no other receiver holds the registry open, so the killed process was
    // its last owner. Its socket must still be gone after the next process has looked.
    Receiver alone;
    const std::string path = socketOf(alone.pid);
    ASSERT_TRUE(fs::exists(path));
    alone.signal(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const RunResult listed = run({helper(), "list"});
    EXPECT_EQ(listed.output.find(" " + std::to_string(alone.pid) + " "), std::string::npos) << listed.output;
    EXPECT_FALSE(fs::exists(path));
}

void requestsToAWindowWithoutAHandlerFail() {
    // The headless receiver carries out no window requests: each is answered
    // by its loop with a refusal, and a request to no window is refused here.
    Receiver r;
    EXPECT_FALSE(showWindow(r.handle, ShowCommand::Hide));
    EXPECT_FALSE(moveWindow(r.handle, 1, 2, 3, 4));
    EXPECT_FALSE(windowRect(r.handle).has_value());
    EXPECT_FALSE(moveWindow(r.handle, 0, 0, -1, 10));
    EXPECT_FALSE(showWindow(r.handle, static_cast<ShowCommand>(3)));
    // Closing succeeds where the other requests fail because it arrives as a WM_CLOSE message,
    // which the receiver counts like any post.
    EXPECT_TRUE(closeWindow(r.handle));
    EXPECT_EQ(r.waitCount(WM_CLOSE, 1, 2000), counted(WM_CLOSE, 1));
}

// The functions have to return void because the ASSERT macros leave them with a bare return.
struct Scenario {
    const char* name;
    void (*run)();
};

// A scenario runs only if it is listed here; the names become parts of the test names and so must
// be unique and made of letters, digits or underscores.
const Scenario kScenarios[] = {
    {"RegistrationGivesAHandleOfTheOwner", registrationGivesAHandleOfTheOwner},
    {"TenThousandPostsArriveInOrderOnTheLoop", tenThousandPostsArriveInOrderOnTheLoop},
    {"AWorkerThreadsPostReachesItsOwnLoop", aWorkerThreadsPostReachesItsOwnLoop},
    {"PostsToWindowsThatAreNotThereFail", postsToWindowsThatAreNotThereFail},
    {"KillNineEndsTheWindowAtOnce", killNineEndsTheWindowAtOnce},
    {"ARunningLoopAnswersPings", aRunningLoopAnswersPings},
    {"AStoppedOwnerTimesOutAndStaysAWindow", aStoppedOwnerTimesOutAndStaysAWindow},
    {"ABlockedHandlerTimesOutAndStaysAWindow", aBlockedHandlerTimesOutAndStaysAWindow},
    {"FindWindowFindsTheNamedOne", findWindowFindsTheNamedOne},
    {"ANameIsHeldByOneLiveWindow", aNameIsHeldByOneLiveWindow},
    {"AFullQueueRefusesOutsidersButNotItsOwnWorkers", aFullQueueRefusesOutsidersButNotItsOwnWorkers},
    {"AnotherUsersPeerIsRefusedAndLogged", anotherUsersPeerIsRefusedAndLogged},
    {"AKilledOwnersSocketAndEntriesAreCleanedUp", aKilledOwnersSocketAndEntriesAreCleanedUp},
    {"ALastOwnersLeftoverSocketGoesWithTheRegistry", aLastOwnersLeftoverSocketGoesWithTheRegistry},
    {"RequestsToAWindowWithoutAHandlerFail", requestsToAWindowWithoutAHandlerFail},
};

class PostOfficeBetweenProcesses : public ::testing::TestWithParam<Scenario> {};

TEST_P(PostOfficeBetweenProcesses, Case) {
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Table, PostOfficeBetweenProcesses, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// Inside one process: the queue, without sockets.
class Recorder : public WindowReceiver {
public:
    // Only counts. No event loop runs here, so each test calls dispatchWindowMessages itself and
    // decides when messages are handed over.
    void wake() override { ++wakes; }
    void onMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) override {
        got.push_back({window, message, wParam, lParam});
    }
    struct Got {
        uint32_t window, message;
        uint64_t wParam;
        int64_t lParam;
        // Lets whole vectors be compared, which checks order, target window and parameters in one
        // step.
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> got;
    // Atomic because a ping from a worker thread can cause the wake while the test thread reads
    // the count.
    std::atomic<int> wakes{0};
};

TEST(PostOfficeInProcess, PostsKeepTheirOrderAndSixtyFourBitParameters) {
    Recorder rec;
    const uint32_t a = registerWindow(&rec, "", true);
    const uint32_t b = registerWindow(&rec, "", false);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // The extreme values would be changed by any step that narrowed the parameters to 32 bits.
    EXPECT_TRUE(postMessage(a, 1137, 0xFFFFFFFFFFFFFFFFull, INT64_MIN));
    EXPECT_TRUE(postMessage(b, 1533, 0, 0));
    EXPECT_TRUE(postMessage(a, 1176, 1ull << 40, -2));
    EXPECT_EQ(rec.wakes.load(), 1); // one wake until the loop has run
    EXPECT_EQ(dispatchWindowMessages(), 3u);
    // Messages for two windows come out in the order they were posted, not grouped by window.
    EXPECT_EQ(rec.got,
              (std::vector<Recorder::Got>{
                  {a, 1137, 0xFFFFFFFFFFFFFFFFull, INT64_MIN}, {b, 1533, 0, 0}, {a, 1176, 1ull << 40, -2}}));
    EXPECT_EQ(windowProcessId(a), getpid());
    // On the loop's own thread a ping is answered at once.
    EXPECT_EQ(ping(a, 0), PingResult::Answered);
    EXPECT_TRUE(unregisterWindow(a));
    EXPECT_FALSE(unregisterWindow(a));
    EXPECT_FALSE(postMessage(a, 1, 0, 0));
    EXPECT_TRUE(unregisterWindow(b));
}

TEST(PostOfficeInProcess, DispatchHandsOverABoundedTurnAndAsksForTheNext) {
    Recorder rec;
    const uint32_t a = registerWindow(&rec);
    for (int i = 0; i < 25; ++i)
        postMessage(a, 7, static_cast<uint64_t>(i), 0);
    EXPECT_EQ(dispatchWindowMessages(10), 10u);
    // The first post caused one wake. The turn left 15 of 25 messages behind, so it had to ask for
    // another; without that second wake a real loop would leave them lying.
    EXPECT_EQ(rec.wakes.load(), 2);
    EXPECT_EQ(dispatchWindowMessages(10), 10u);
    EXPECT_EQ(dispatchWindowMessages(10), 5u);
    // The turns take 10, 10 and 5, which empties the queue, so a further turn hands over nothing.
    EXPECT_EQ(dispatchWindowMessages(10), 0u);
    ASSERT_EQ(rec.got.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(rec.got[static_cast<std::size_t>(i)].wParam, static_cast<uint64_t>(i));
    unregisterWindow(a);
}

TEST(PostOfficeInProcess, AWorkersPingWaitsForTheLoopAndUnregisteringEndsIt) {
    Recorder rec;
    const uint32_t a = registerWindow(&rec);
    dispatchWindowMessages(); // this thread is the loop
    // Both start with the opposite of the expected result, so a ping that stored nothing would
    // fail the checks.
    PingResult answered = PingResult::Gone, dropped = PingResult::Answered;
    std::thread worker([&] { answered = ping(a, 5000); });
    // The wake shows that the ping is queued. Dispatching before it could find an empty queue and
    // leave the worker waiting for its full 5000 ms.
    while (rec.wakes.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(dispatchWindowMessages(), 1u);
    worker.join();
    EXPECT_EQ(answered, PingResult::Answered);
    // This ping is left undispatched. One wake was counted before it, so a change from 1 means
    // that it is waiting in the queue.
    std::thread late([&] { dropped = ping(a, 5000); });
    while (rec.wakes.load() == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Removing the window has to end the waiting ping with Gone; if it did not, the worker would
    // sit out its limit.
    unregisterWindow(a);
    late.join();
    EXPECT_EQ(dropped, PingResult::Gone);
}

TEST(PostOfficeInProcess, RegistrationRefusesWhatItCannotHold) {
    std::error_code ec;
    EXPECT_EQ(registerWindow(nullptr, "", true, ec), 0u);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    Recorder rec;
    EXPECT_EQ(registerWindow(&rec, std::string(kMaxWindowName + 1, 'n'), true, ec), 0u);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // The limit itself is allowed: kMaxWindowName characters register and can be found, one more
    // is refused.
    const uint32_t longest = registerWindow(&rec, std::string(kMaxWindowName, 'n'), true, ec);
    EXPECT_NE(longest, 0u) << ec.message();
    EXPECT_EQ(findWindow(std::string(kMaxWindowName, 'n')), longest);
    // The same receiver may own many windows, but even it cannot take a live name twice.
    EXPECT_EQ(registerWindow(&rec, std::string(kMaxWindowName, 'n'), true, ec), 0u);
    EXPECT_EQ(ec, std::errc::address_in_use);
    unregisterWindow(longest);
    std::vector<uint32_t> all;
    for (std::size_t i = 0; i < kRegistryCapacity; ++i)
        if (uint32_t h = registerWindow(&rec, "", true, ec))
            all.push_back(h);
        else
            break;
    // This reaches the full capacity only if the registry was empty before, so a window left
    // registered by an earlier test in this process would fail here.
    EXPECT_EQ(all.size(), kRegistryCapacity);
    EXPECT_EQ(registerWindow(&rec, "", true, ec), 0u);
    // A full registry has an error code of its own, which tells it apart from a bad argument or a
    // name in use.
    EXPECT_EQ(ec, std::errc::no_buffer_space);
    for (uint32_t h : all)
        unregisterWindow(h);
    // The socket goes with the last window.
    EXPECT_FALSE(fs::exists(socketOf(getpid())));
}

} // namespace
