// logger-service: creates the mapping of 4000 stream rings and the claim
// mutex, takes whole structures out of every claimed ring, appends them to
// SIGNAL/YYYY/MM/DD/HH/{stream}.klbd by the hour of the slot's stream, counts
// the keep-alive words down once a second and frees an idle slot with an
// empty ring.
//
// Nothing a writer was told was accepted is lost or stored twice, however the
// service ends. A ring's read position moves only after its structures are in
// their file; before a pass appends, it records in a journal (in the runtime
// directory, beside the mapping) each slot's old and new read position and
// each file's length. A service that starts and finds a journal finishes that
// pass: when any of its read positions had moved, every append of the pass was
// complete and the rest of its read positions are moved; otherwise the files
// are cut back to their recorded lengths and the rings, which still hold
// everything, are drained again. A restart keeps the rings it finds and drains
// them. A file is checked before the service first appends to it, and a tail
// that is not a whole structure (left by a writer killed mid-append) is cut
// back to the last whole structure.
//
//   logger-service [--signal DIR] [--compressed DIR] [--period-ms N] [--once] [--pass-pause-ms N]
//                  [--record FILE] [--keep-alive-ms N]
//
// It also serves the path-change pipe (pathchange/): each new directory is
// stored where the path library reads it; --record appends every message as
// received to FILE.
//
// --pass-pause-ms makes every pass wait after each file it appends to and
// after each read position it moves, so a test that kills the service finds
// it there often.
//
// --keep-alive-ms sets the period of the keep-alive count (1000 by default),
// so a test sees an idle slot freed in a fraction of the 30 counts' seconds.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "logger_slots.h"
#include "path_change_service.h"
#include "varnik/os/dirs.h"
#include "varnik/os/hold.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "venmor/KytHeader.h"

using namespace tabrix::slots;

namespace {

int g_passPauseMs = 0;

void PassPause() {
    if (g_passPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_passPauseMs));
}

std::string Folder(std::string f) {
    if (!f.empty() && f.back() != '/') f.push_back('/');
    return f;
}

// The file of a slot's stream and hour.
std::string SlotFile(const std::string& root, const LoggerBufferSlot& s) {
    time_t t = static_cast<time_t>(s.hour_start);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char dir[64], name[96];
    std::snprintf(dir, sizeof dir, "%04d/%02d/%02d/%02d/", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour);
    std::snprintf(name, sizeof name, "{%x-%llx-%x-%hx-%hx}.klbd", s.type,
                  static_cast<unsigned long long>(s.device_id), s.module_id, s.process_id, s.channel_id);
    return root + dir + name;
}

bool BelongsTo(const KytHeader& h, const LoggerBufferSlot& s) {
    return h.type == s.type && h.seconds / 3600 * 3600 == s.hour_start && h.device_id == s.device_id &&
           h.module_id == s.module_id && h.process_id == s.process_id && h.channel_id == s.channel_id;
}

bool WriteAll(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

bool ReadAll(int fd, uint8_t* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

// True when the structure at `at` is whole and valid within `size` bytes.
bool WholeAt(int fd, uint64_t at, uint64_t size, uint8_t* buffer, uint32_t& length) {
    if (size - at < 48) return false;
    if (!ReadAll(fd, buffer, 4, static_cast<off_t>(at))) return false;
    std::memcpy(&length, buffer, 4);
    if (length <= 48 || length > kKytStructureMaxSize || length > size - at) return false;
    if (!ReadAll(fd, buffer, length, static_cast<off_t>(at))) return false;
    return ktIsStructureValidN(reinterpret_cast<const KytHeader*>(buffer), length) == 0;
}

// The length up to the end of the last whole structure of a file of whole
// structures. The last structure's trailer gives its length, so an intact
// file costs one read; only a damaged tail makes it walk from the start.
uint64_t WholeLength(int fd, uint64_t size) {
    alignas(8) static uint8_t buffer[kKytStructureMaxSize];
    if (size == 0) return 0;
    uint32_t last = 0;
    if (size >= 8 && ReadAll(fd, buffer, 4, static_cast<off_t>(size - 8))) {
        std::memcpy(&last, buffer, 4);
        uint32_t length = 0;
        if (last <= size && WholeAt(fd, size - last, size, buffer, length) && length == last) return size;
    }
    uint64_t at = 0;
    for (uint32_t length = 0; WholeAt(fd, at, size, buffer, length);)
        at += length;
    return at;
}

// The record of one pass: slots whose read positions move, and the lengths
// of the files before the pass appended to them. Its layout, little-endian:
// "VKLSJRN1", u32 root length, u32 count, the root folder, then count entries
// of {u32 slot, u32 from, u32 to, u32 0, u64 file length}.
struct JournalEntry {
    uint32_t slot = 0, from = 0, to = 0, reserved = 0;
    uint64_t fileLength = 0;
};
static_assert(sizeof(JournalEntry) == 24);
constexpr char kJournalMagic[8] = {'V', 'K', 'L', 'S', 'J', 'R', 'N', '1'};
constexpr uint32_t kJournalRootMax = 4096;

struct Journal {
    std::string root;
    std::vector<JournalEntry> entries;
};

std::string JournalPath() {
    std::error_code ec;
    auto dir = varnik::os::runtimeDir(ec);
    return ec ? std::string() : (dir / "logger-service.journal").string();
}

bool WriteJournal(const std::string& path, const Journal& j) {
    std::vector<uint8_t> bytes(kJournalMagic, kJournalMagic + 8);
    auto put32 = [&](uint32_t v) {
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    };
    put32(static_cast<uint32_t>(j.root.size()));
    put32(static_cast<uint32_t>(j.entries.size()));
    bytes.insert(bytes.end(), j.root.begin(), j.root.end());
    for (const auto& e : j.entries) {
        auto* p = reinterpret_cast<const uint8_t*>(&e);
        bytes.insert(bytes.end(), p, p + sizeof e);
    }
    std::string tmp = path + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0; // whole or absent
}

// A journal that is not exactly what WriteJournal writes is no journal.
std::optional<Journal> ReadJournal(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<Journal> result;
    uint8_t head[16];
    if (fstat(fd, &st) == 0 && ReadAll(fd, head, sizeof head, 0) &&
        std::memcmp(head, kJournalMagic, 8) == 0) {
        uint32_t rootLength = 0, count = 0;
        std::memcpy(&rootLength, head + 8, 4);
        std::memcpy(&count, head + 12, 4);
        const uint64_t want = 16 + uint64_t{rootLength} + uint64_t{count} * sizeof(JournalEntry);
        if (rootLength <= kJournalRootMax && count <= kSlotCount &&
            static_cast<uint64_t>(st.st_size) == want) {
            Journal j;
            j.root.resize(rootLength);
            j.entries.resize(count);
            bool ok = ReadAll(fd, reinterpret_cast<uint8_t*>(j.root.data()), rootLength, 16) &&
                      ReadAll(fd, reinterpret_cast<uint8_t*>(j.entries.data()), count * sizeof(JournalEntry),
                              static_cast<off_t>(16 + rootLength));
            for (const auto& e : j.entries)
                ok = ok && e.slot < kSlotCount && e.from < kRingSize && e.to < kRingSize;
            if (ok) result = std::move(j);
        }
    }
    ::close(fd);
    return result;
}

class Service {
public:
    Service(uint8_t* view, varnik::os::NamedMutex* mutex, std::string root)
        : view_(view), mutex_(mutex), root_(std::move(root)), journal_(JournalPath()) {}

    // Finishes the pass that a service killed mid-pass left in its journal.
    void Recover() {
        if (journal_.empty()) return;
        std::optional<Journal> j = ReadJournal(journal_);
        if (j) {
            bool moved = false;
            for (const auto& e : j->entries)
                moved = moved || RingPosition(LoadRelaxed(SlotAt(view_, e.slot)->read_pos)) == e.to;
            std::cerr << "logger-service: a pass of " << j->entries.size() << " rings was cut short; "
                      << (moved ? "its read positions are moved on" : "its files are cut back to drain again")
                      << "\n";
            for (const auto& e : j->entries) {
                LoggerBufferSlot* s = SlotAt(view_, e.slot);
                if (moved) {
                    if (RingPosition(LoadRelaxed(s->read_pos)) == e.from) StoreRelease(s->read_pos, e.to);
                    continue;
                }
                std::string path = SlotFile(Folder(j->root), *s);
                int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
                if (fd < 0) continue;
                struct stat st {};
                if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > e.fileLength &&
                    ftruncate(fd, static_cast<off_t>(e.fileLength)) != 0)
                    std::cerr << "logger-service: cannot cut " << path << " back: " << std::strerror(errno)
                              << "\n";
                ::close(fd);
            }
        }
        ::unlink(journal_.c_str());
        ::unlink((journal_ + ".new").c_str());
    }

    // A journal left beside a mapping that is gone describes rings that no
    // longer exist: nothing can be drained again, so the files stay as they are.
    void ForgetJournal() {
        if (journal_.empty()) return;
        ::unlink(journal_.c_str());
        ::unlink((journal_ + ".new").c_str());
    }

    // Takes every whole structure out of every claimed ring into its file;
    // returns how many were stored.
    size_t Drain() {
        struct Group {
            std::vector<uint8_t> bytes;
            std::vector<JournalEntry> takes;
            size_t structures = 0;
        };
        std::map<std::string, Group> groups;
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            LoggerBufferSlot* s = SlotAt(view_, i);
            if (LoadAcquire(s->type) == 0) continue;
            const uint32_t w = RingPosition(LoadAcquire(s->write_pos));
            const uint32_t from = RingPosition(LoadRelaxed(s->read_pos));
            if (from == w) continue;
            Group& g = groups[SlotFile(root_, *s)];
            uint32_t r = from;
            while (RingUsed(w, r) >= 8) {
                uint32_t used = RingUsed(w, r);
                uint32_t size = 0;
                Copy(s, r, reinterpret_cast<uint8_t*>(&size), 4);
                if (size < 48 || size > used || size > kKytStructureMaxSize) {
                    r = w; // not a structure boundary: the rest of the ring is dropped
                    break;
                }
                Copy(s, r, scratch_, size);
                r = (r + size) % kRingSize;
                auto* h = reinterpret_cast<const KytHeader*>(scratch_);
                // Only a client that breaks the protocol writes these: not a
                // structure, or not of the slot's stream and hour.
                if (ktIsStructureValidN(h, size) != 0 || !BelongsTo(*h, *s)) continue;
                g.bytes.insert(g.bytes.end(), scratch_, scratch_ + size);
                ++g.structures;
            }
            if (r != from) g.takes.push_back({i, from, r, 0, 0});
        }

        // Open every file and learn its length, cutting a damaged tail first.
        Journal journal;
        journal.root = root_;
        std::map<std::string, int> fds;
        for (auto& [path, g] : groups) {
            if (g.takes.empty()) continue;
            int fd = OpenForAppend(path);
            if (fd < 0) continue; // stays in its rings: tried again next pass
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                ::close(fd);
                continue;
            }
            uint64_t length = static_cast<uint64_t>(st.st_size);
            if (checked_.insert(path).second) length = CutToWhole(fd, path, length);
            fds[path] = fd;
            for (auto& t : g.takes) {
                t.fileLength = length;
                journal.entries.push_back(t);
            }
        }
        if (journal.entries.empty()) return 0;
        if (!journal_.empty() && !WriteJournal(journal_, journal)) {
            std::cerr << "logger-service: cannot write the journal: " << std::strerror(errno) << "\n";
            for (auto& [path, fd] : fds)
                ::close(fd);
            return 0;
        }

        size_t stored = 0;
        bool failed = false;
        for (auto& [path, fd] : fds) {
            Group& g = groups[path];
            const uint64_t length = g.takes.front().fileLength;
            if (!WriteAll(fd, g.bytes.data(), g.bytes.size(), static_cast<off_t>(length))) {
                std::cerr << "logger-service: cannot append to " << path << ": " << std::strerror(errno)
                          << "\n";
                if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
                }
                g.takes.clear(); // kept in the rings
                failed = true;
            }
            stored += g.takes.empty() ? 0 : g.structures;
            ::close(fd);
            PassPause();
        }
        if (failed) {
            // Only the appends that succeeded may be finished by a later start.
            journal.entries.clear();
            for (auto& [path, fd] : fds)
                for (const auto& t : groups[path].takes)
                    journal.entries.push_back(t);
            if (!journal_.empty() && !WriteJournal(journal_, journal)) return 0;
        }
        for (auto& [path, fd] : fds)
            for (const auto& t : groups[path].takes) {
                StoreRelease(SlotAt(view_, t.slot)->read_pos, t.to);
                PassPause();
            }
        if (!journal_.empty()) ::unlink(journal_.c_str());
        return stored;
    }

    // Once a second: counts keep-alive words down and frees idle, empty slots
    // that no writer is in (the claim mutex is taken only when one may go).
    void KeepAlive() {
        bool locked = false;
        auto alive = [](uint32_t pid) { return varnik::os::isProcessAlive(static_cast<int>(pid)); };
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            LoggerBufferSlot* s = SlotAt(view_, i);
            if (IsFree(*s)) continue;
            if (LoadRelaxed(s->keep_alive) != 0) {
                CountDown(*s);
                continue;
            }
            if (RingUsed(LoadAcquire(s->write_pos), LoadRelaxed(s->read_pos)) != 0) continue;
            if (!locked) {
                auto r = mutex_->lock(varnik::os::kInfinite);
                if (r != varnik::os::WaitResult::Acquired && r != varnik::os::WaitResult::Abandoned) return;
                locked = true;
            }
            TryFreeIdle(*s, alive);
        }
        if (locked) mutex_->unlock();
    }

private:
    static void Copy(LoggerBufferSlot* s, uint32_t from, uint8_t* out, uint32_t n) {
        uint32_t first = std::min(n, kRingSize - from);
        std::memcpy(out, s->ring + from, first);
        if (n > first) std::memcpy(out + first, s->ring, n - first);
    }

    static int OpenForAppend(const std::string& path) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            std::cerr << "logger-service: cannot append to " << path << ": " << std::strerror(errno) << "\n";
        return fd;
    }

    static uint64_t CutToWhole(int fd, const std::string& path, uint64_t length) {
        uint64_t whole = WholeLength(fd, length);
        if (whole == length) return length;
        if (ftruncate(fd, static_cast<off_t>(whole)) != 0) {
            std::cerr << "logger-service: cannot cut " << path << " back: " << std::strerror(errno) << "\n";
            return length;
        }
        std::cerr << "logger-service: " << path << " ended in " << (length - whole)
                  << " bytes that are not a whole structure; cut back\n";
        return whole;
    }

    uint8_t* view_;
    varnik::os::NamedMutex* mutex_;
    std::string root_;
    std::string journal_;
    std::set<std::string> checked_; // files whose tail was checked in this run
    alignas(8) uint8_t scratch_[kRingSize];
};

int Usage() {
    std::cerr << "usage: logger-service [--signal DIR] [--compressed DIR] [--period-ms N] [--once] "
                 "[--pass-pause-ms N] [--record FILE] [--keep-alive-ms N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string signal = varnik::os::queryDir(varnik::os::StdDir::Signal);
    std::string compressed = varnik::os::queryDir(varnik::os::StdDir::Compressed);
    int periodMs = 100;
    int keepAliveMs = 1000;
    bool once = false;
    std::string record; // every path-change message as received
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--signal" && i + 1 < argc)
            signal = argv[++i];
        else if (a == "--compressed" && i + 1 < argc)
            compressed = argv[++i];
        else if (a == "--period-ms" && i + 1 < argc)
            periodMs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--record" && i + 1 < argc)
            record = argv[++i];
        else if (a == "--keep-alive-ms" && i + 1 < argc)
            keepAliveMs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--once")
            once = true;
        else if (a == "--pass-pause-ms" && i + 1 < argc)
            g_passPauseMs = std::max(0, std::atoi(argv[++i]));
        else
            return Usage();
    }
    if (signal.empty()) {
        std::cerr << "logger-service: no signal folder\n";
        return 1;
    }
    std::error_code ec;
    auto mutex = varnik::os::NamedMutex::open(kMutexName, ec);
    if (!mutex) {
        std::cerr << "logger-service: cannot open the claim mutex: " << ec.message() << "\n";
        return 1;
    }
    // Clients test the hold and open the mapping under the claim mutex; holding it
    // from before the hold until the mapping is reset, the service is never seen
    // running with a mapping that is missing or not yet reset.
    auto locked = mutex->lock(varnik::os::kInfinite);
    const bool mutexHeld =
        locked == varnik::os::WaitResult::Acquired || locked == varnik::os::WaitResult::Abandoned;
    auto hold = varnik::os::Hold::tryAcquire(kServiceHoldName);
    if (!hold) {
        if (mutexHeld) mutex->unlock();
        std::cerr << "logger-service: another logger service is running\n";
        return 1;
    }
    varnik::os::ShmOptions options;
    options.fileBacked = true;
    auto mapping = varnik::os::SharedMemory::open(kMappingName, kMappingSize,
                                                  varnik::os::OpenMode::CreateOrOpen, ec, options);
    if (!mapping) {
        if (mutexHeld) mutex->unlock();
        std::cerr << "logger-service: cannot create the stream buffers: " << ec.message() << "\n";
        return 1;
    }
    auto* view = static_cast<uint8_t*>(mapping->data());
    Service service(view, mutex.get(), Folder(signal));
    // Left by a service that died: what its rings hold was accepted, so it is
    // kept and drained, after the pass that service was in is finished.
    if (mapping->created())
        service.ForgetJournal();
    else
        service.Recover();
    if (mutexHeld) mutex->unlock();
    if (once) {
        service.Drain();
        return 0;
    }
    // SIGTERM and SIGINT are taken by the main loop's wait, blocked in every
    // thread (the listener's thread inherits the mask): no handler runs at an
    // arbitrary point, and none can be lost on its way to the loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    varnik::sim::PathChangeListener paths;
    if (std::string why; !paths.listen(why)) {
        std::cerr << "logger-service: cannot listen for path changes: " << why << "\n";
        return 1;
    }
    paths.setRecordFile(record);
    paths.start();
    std::cout << "logger-service: ready" << std::endl;
    auto lastTick = std::chrono::steady_clock::now();
    for (;;) {
        service.Drain();
        auto now = std::chrono::steady_clock::now();
        if (now - lastTick >= std::chrono::milliseconds(keepAliveMs)) {
            lastTick += std::chrono::milliseconds(keepAliveMs);
            service.KeepAlive();
        }
        const timespec period{periodMs / 1000, long(periodMs % 1000) * 1000000L};
        const int got = sigtimedwait(&stopSignals, nullptr, &period);
        if (got == SIGTERM || got == SIGINT) break;
    }
    service.Drain();
    return 0;
}
