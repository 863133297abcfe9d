// The shared section, the per-process state, the TCP link to the device, and
// the device block rules of family F (configuration command, reply, defaults,
// ADC block tracking).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "internal.h"
#include "varnik/knet/config_block.h"
#include "varnik/knet/description.h"
#include "varnik/os/bytes.h"
#include "varnik/os/log.h"

namespace varnik::knetf {

namespace {

// The section pointer is set only when the mapping succeeded and points into block, so block has
// to live as long as the pointer is used. A null section is what section() tests before it turns
// to its private copy.
struct Shared {
    std::unique_ptr<os::SharedMemory> block;
    Section* section = nullptr;
};

// The static initialiser runs once per process even when several threads come first together. The
// object is never deleted, so threads still running while the program exits keep a valid section.
Shared& shared() {
    static Shared* s = [] {
        auto* out = new Shared;
        std::error_code ec;
        // The first user of the section starts it as the library image would:
        // zero and the two time-outs. The lock keeps a second loader from
        // seeing it before the time-outs are there.
        auto init = os::NamedMutex::open("KnetFSectionInit", ec);
        if (init) init->lock(5000);
        out->block = os::SharedMemory::open("KnetFSection", sizeof(Section), os::OpenMode::CreateOrOpen, ec);
        if (out->block) {
            out->section = static_cast<Section*>(out->block->data());
            // Only the creator clears the section. A process that joins later finds live state
            // there, such as the owner's pid and the thread flags of open devices, and must leave
            // it alone.
            if (out->block->created()) {
                std::memset(out->section, 0, sizeof(Section));
                out->section->openTimeout = 60000;
                out->section->callTimeout = 4000;
            }
        } else {
            os::eventLog(os::Severity::Error, "KnetF",
                         "the shared section of the family F driver cannot be mapped: " + ec.message());
        }
        if (init) init->unlock();
        return out;
    }();
    return *s;
}

template <typename T> T get(const uint8_t* b, uint32_t at) {
    return os::loadLE<T>(b + at);
}
template <typename T> void put(uint8_t* b, uint32_t at, T v) {
    os::storeLE<T>(b + at, v);
}

} // namespace

Section& section() {
    Section* s = shared().section;
    if (!s) {
        // Without the section nothing can work; a private zeroed one keeps
        // every export answering "not open".
        static Section* fallback = [] {
            // This copy is seen by this process alone. Its zeroes read as no owner and no open
            // device, and the two time-outs match those given to a new shared section.
            auto* f = new Section{};
            f->openTimeout = 60000;
            f->callTimeout = 4000;
            return f;
        }();
        return *fallback;
    }
    return *s;
}

// The index is not checked, so callers must pass 0 to kDevices - 1. The array is never freed:
// destroying a Local whose std::thread is still joinable would terminate the program at exit.
Local& local(int index) {
    static Local* all = new Local[kDevices];
    return all[index];
}

// An abandoned lock counts as taken, because the caller now holds it and must release it. False
// means the mutex is not open or the wait did not get it.
bool lockRecord(Local& l, int32_t timeoutMs) {
    if (!l.synhrInfo) return false;
    const os::WaitResult r = l.synhrInfo->lock(effectiveTimeout(timeoutMs));
    return r == os::WaitResult::Acquired || r == os::WaitResult::Abandoned;
}
void unlockRecord(Local& l) {
    if (l.synhrInfo) l.synhrInfo->unlock();
}

// A positive time-out is used as given. Zero or a negative value takes the section's callTimeout,
// and 4000 stands in when that word is 0 or too large for a signed 32-bit value.
int32_t effectiveTimeout(int32_t timeoutMs) {
    if (timeoutMs > 0) return timeoutMs;
    const int32_t t = int32_t(ld(section().callTimeout));
    return t > 0 ? t : 4000;
}

// The clock's nanoseconds are divided by 100 to give FILETIME ticks, then moved from the 1970
// epoch to the 1601 epoch by the added constant.
uint64_t fileTimeNow() {
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return uint64_t(since1970) + 116444736000000000ull;
}

// --- Link ---

int Link::connect(const char* address, uint32_t port, int timeoutMs, const uint32_t* stop) {
    // A Link is used again for each reconnect, so the descriptor of the last connection is given
    // back first.
    close();
    // The socket starts non-blocking so that the wait below can watch both the deadline and the
    // stop word, which a blocking connect would not do.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Only a numeric IPv4 address passes. A host name is not looked up and gives 2 at once.
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        ::close(fd);
        return 2;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno == EINPROGRESS) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            // Waiting in slices of 100 ms bounds how late a raised stop word or the deadline is
            // noticed.
            const int n = poll(&p, 1, 100);
            if (n > 0) {
                // A refused connection wakes poll as well, so readiness alone proves nothing.
                // SO_ERROR tells whether the connection was made.
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
                break;
            }
            // Leaving here keeps rc at its failed value, so a stop and a time-out both end in the
            // return of 2 below.
            if ((stop && ld(*stop)) || std::chrono::steady_clock::now() >= end) break;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return 2;
    }
    // read() and write() rely on a blocking socket: left non-blocking, an empty receive queue
    // would give EAGAIN, which read() reports as a failure.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The descriptor is published only when the connection is complete. Until then abort() finds
    // -1 and does nothing, which is why a connect in progress is ended through the stop word.
    std::lock_guard g(lock_);
    fd_ = fd;
    return 0;
}

// TCP may deliver a block in pieces, say 600 and then 424 of 1024 bytes, so the loop goes on until
// all n have come. An end of stream gives -1 even when part of the data was already stored.
int Link::read(void* into, std::size_t n) {
    const int fd = fd_.load();
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = recv(fd, static_cast<uint8_t*>(into) + done, n - done, 0);
        if (r > 0) {
            done += std::size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
    return int(done);
}

int Link::write(const void* from, std::size_t n) {
    const int fd = fd_.load();
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL: a dead device never raises SIGPIPE in the host program.
        const ssize_t r = send(fd, static_cast<const uint8_t*>(from) + done, n - done, MSG_NOSIGNAL);
        if (r > 0) {
            done += std::size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
    return 0;
}

int Link::waiting() {
    // Without a descriptor, or when the ioctl fails, the answer is 0. Only a stream that has ended
    // gives -1, and the thread loops take that as a lost connection.
    const int fd = fd_.load();
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0) return 0;
    // A peer that closed reads as end of stream: report it as a failure to come.
    if (n == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            char c;
            // MSG_PEEK leaves a byte that arrived since the count above in the queue, so the next
            // read() still gets it.
            if (recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return -1;
        }
    }
    return n;
}

// The socket is shut down but not closed. A blocked call wakes up, while the descriptor number
// stays taken until close(), so it cannot come to mean another file under the thread still using
// it. The lock keeps close() from running between the load and the shutdown.
void Link::abort() {
    std::lock_guard g(lock_);
    const int fd = fd_.load();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void Link::close() {
    std::lock_guard g(lock_);
    // The exchange leaves -1 behind, so a second close, such as the destructor's after an explicit
    // one, has nothing to do.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// --- Device blocks ---

namespace {
const knet::FamilyDescription& familyD() {
    static const knet::FamilyDescription* d = knet::familyDescription('D');
    return *d;
}
constexpr uint32_t kGainEntries = 16;
} // namespace

// Description 'D' lays out the command first, then the gain codes, PRUS values and digital input
// are written over it. The reverse order would let the base rules overwrite them.
void buildConfig(const _ADC_INFO_EXT& r, uint8_t* b, uint16_t first, uint16_t second) {
    knet::DescriptionState state;
    familyD().BuildConfigCommand(state, r, b, first, second);
    for (uint32_t j = 0; j < kGainEntries; ++j) {
        put<uint16_t>(b, knet::blockBE::kKodAmplify + 2 * j, r.KodAmplify[j]);
        put<uint16_t>(b, knet::blockBE::kPRUS + 2 * j, r.PRUS[j]);
    }
    put<uint32_t>(b, knet::block::kDigitalInput, r.DigitalInput);
}

// The block is changed as well as the record: the limited packet sizes go back into it, so both
// hold the same values afterwards.
void applyReply(_ADC_INFO_EXT& r, uint8_t* b) {
    knet::DescriptionState state;
    familyD().ApplyDeviceConfig(state, r, b, nullptr);
    for (uint32_t i = 0; i < kGainEntries; ++i) {
        r.KodAmplify[i] = get<uint16_t>(b, knet::blockBE::kKodAmplify + 2 * i);
        r.PRUS[i] = 0;
        r.Amplify[i] = r.PreAmplify[i] = 1.0;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        r.Atten[i] = get<uint16_t>(b, knet::block::kAtten + 2 * i);
        r.AttenFactorDAC[i] = 1.0;
    }
    r.ChannelDiff = get<uint32_t>(b, knet::blockBE::kChannelDiff);
    // Out-of-range sizes are pulled to the nearest limit: an ADC size of 0 becomes 2, and 1000
    // becomes 504. At 504 samples the data takes 1008 bytes, clear of the block number the ADC
    // thread reads at byte 1016. 512 DAC samples fill a 1024-byte frame exactly.
    const uint16_t sizeAdc = std::clamp<uint16_t>(get<uint16_t>(b, knet::block::kSizePacketADC), 2, 504);
    const uint16_t sizeDac = std::clamp<uint16_t>(get<uint16_t>(b, knet::block::kSizePacketDAC), 1, 512);
    put<uint16_t>(b, knet::block::kSizePacketADC, sizeAdc);
    put<uint16_t>(b, knet::block::kSizePacketDAC, sizeDac);
    r.SizePacketADC = sizeAdc;
    r.SizePacketDAC = sizeDac;
    // Samples per group of packets: 504 samples in 4 packets give 2016. The cast makes the product
    // 32 bits wide.
    r.InterruptADC = uint32_t(sizeAdc) * r.QuantityPacketsADC;
    r.InterruptDAC = uint32_t(sizeDac) * r.QuantityPacketsDAC;
    r.SizeBufferDSPDAC = get<uint32_t>(b, knet::block::kSizeBufferDSPDAC);
}

// The old record is copied, the defaults are written over it, and chosen ranges are then copied
// back. The ranges follow the member order of _ADC_INFO_EXT, so moving or adding a member there
// can change what survives a connect.
void applyDefaults(_ADC_INFO_EXT& r, uint8_t* b, bool firstTime) {
    const _ADC_INFO_EXT before = r;
    knet::DescriptionState state;
    if (familyD().MakeDefaultInfo(state, r, b) != 0) return;
    auto* out = reinterpret_cast<uint8_t*>(&r);
    const auto* old = reinterpret_cast<const uint8_t*>(&before);
    // Restores bytes from `from` up to but not including `to`, so the member named as the end
    // keeps its default.
    auto keep = [&](std::size_t from, std::size_t to) { std::memcpy(out + from, old + from, to - from); };
    // No gain or attenuator defaults: the record keeps its codes and factors.
    keep(offsetof(_ADC_INFO_EXT, KodAmplify), offsetof(_ADC_INFO_EXT, TypeConnection));
    keep(offsetof(_ADC_INFO_EXT, Amplify), offsetof(_ADC_INFO_EXT, EnaExtStart));
    // The exclusive flags other processes set stay.
    r.ModaADC = uint16_t((r.ModaADC & 0x00FF) | (before.ModaADC & 0xFF00));
    if (!firstTime) {
        // A reconnect keeps the channel, clock, ring, resolution and packet settings.
        keep(offsetof(_ADC_INFO_EXT, Channel), offsetof(_ADC_INFO_EXT, KodAmplify));
        keep(offsetof(_ADC_INFO_EXT, EnaExtStart), offsetof(_ADC_INFO_EXT, BitsADC));
        keep(offsetof(_ADC_INFO_EXT, DigitalResolADC), offsetof(_ADC_INFO_EXT, QuantityChannelADC));
        keep(offsetof(_ADC_INFO_EXT, InterruptDAC), offsetof(_ADC_INFO_EXT, RateDAC) + 4);
        keep(offsetof(_ADC_INFO_EXT, SizePacketADC), offsetof(_ADC_INFO_EXT, ControlPWM));
        keep(offsetof(_ADC_INFO_EXT, DigitalResolChanADC), offsetof(_ADC_INFO_EXT, CalibrOffsetADC));
        // These two are put back one by one, so a reconnect does not switch a converter on or off.
        r.EnableADC = before.EnableADC;
        r.EnableDAC = before.EnableDAC;
    } else {
        r.EnableADC = r.QuantityChannelADC ? 1 : 0;
        r.EnableDAC = r.QuantityChannelDAC ? 1 : 0;
        // One bit per channel: 4 channels give (1 << 4) - 1 = 15. A 32-bit shift by 32 is
        // undefined, hence the separate case.
        r.Channel = r.QuantityChannelADC >= 32 ? 0xFFFFFFFFu : (1u << r.QuantityChannelADC) - 1;
    }
    std::memset(r.DriverVersion, 0, sizeof r.DriverVersion);
    std::snprintf(r.DriverVersion, sizeof r.DriverVersion, "%s%s", "Driver LAN for KytMD7 version 4.0.11 ",
                  "Aug 29 2024");
    const uint16_t revision = get<uint16_t>(b, knet::block::kRevision);
    // Revisions 1 to 1000 are kept, and others become 1. Only the block is changed.
    if (revision == 0 || revision > 1000) put<uint16_t>(b, knet::block::kRevision, 1);
    r.StartTime = 0;
}

// Keeps t.last and t.position in step with the numbered blocks: a short gap is filled with zeros,
// a long one is skipped, and the samples are then copied with wrap-around. Position and ringSize
// count 16-bit samples, not bytes.
bool takeAdcBlock(AdcTrack& t, const uint8_t* block, uint64_t number, uint32_t packet, uint16_t* ring,
                  uint32_t ringSize, uint64_t storedCounter, uint16_t* jumps) {
    if (ringSize == 0 || packet == 0) return true;
    // The position can start from the record, and the ring size can shrink between calls. Past the
    // end, ringSize - t.position would wrap to a huge unsigned value.
    if (t.position >= ringSize) t.position = 0;
    const uint64_t expected = t.last + 1;
    // Gaps are judged only once the last number is 64 or more, so a stream may begin at a higher
    // number without being taken for a jump. A repeated or lower number is stored like the next
    // one.
    if (number > expected && expected > 64) {
        // With last at 100, block 301 is 200 past the expected 101 and is filled, while block 302
        // is 201 past it and counts as a jump.
        if (number - expected > 200) {
            ++*jumps;
            // The jump becomes the new reference, so the block after it is consecutive again. The
            // write position does not move.
            t.last = number;
            return false;
        }
        // The lost blocks become zero samples, so the ring keeps its timing.
        uint64_t missing = ((number - expected) * packet) % ringSize;
        while (missing > 0) {
            // Going from block 100 to 104 loses 3 blocks, 1512 samples at 504 each. A run stops at
            // the ring's end and the next one continues from 0.
            const uint32_t run = uint32_t(std::min<uint64_t>(missing, ringSize - t.position));
            std::memset(ring + t.position, 0, std::size_t(run) * 2);
            t.position = (t.position + run) % ringSize;
            missing -= run;
        }
    }
    t.last = number;
    // Block 0 with no stored counter is a fresh start, so it goes to the beginning of the ring
    // whatever position was carried in.
    if (number == 0 && storedCounter == 0) t.position = 0;
    uint32_t left = std::min<uint32_t>(packet, 504);
    const auto* samples = reinterpret_cast<const uint16_t*>(block);
    while (left > 0) {
        // With a ring of 1000, position 800 and 504 samples, the first run copies 200 to the end,
        // the second copies 304 from 0, and the position ends at 304.
        const uint32_t run = std::min(left, ringSize - t.position);
        std::memcpy(ring + t.position, samples, std::size_t(run) * 2);
        samples += run;
        left -= run;
        t.position = (t.position + run) % ringSize;
    }
    return true;
}

} // namespace varnik::knetf
