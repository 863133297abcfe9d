// ICMP echo probe with a per-process cache of 32 hosts, 5 s each.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "varnik/os/clock.h"
#include "varnik/os/text.h"
#include "venmor/KytTimeFunctions.h"

namespace holmar {
namespace {

constexpr std::size_t kCacheSize = 32;
constexpr std::size_t kPayloadSize = 32;
// An echo request fits one IPv4 datagram: 65,535 bytes less the IP and ICMP headers.
constexpr std::size_t kMaxEchoPayload = 65'535 - 20 - sizeof(icmphdr);
// The wait for one request, so a probe with count 4 to a silent host takes about 400 ms plus the
// name lookup.
constexpr int kTimeoutMs = 100;
// OLE DATE counts in days, so five seconds are 5/86400 of one.
constexpr double kExpiryDays = 5.0 / 86400.0;

// An unused entry has address 0 and expiry 0, so even a lookup that matches it finds it expired.
struct CacheEntry {
    uint32_t reachable = 0;
    uint32_t address = 0; // network byte order
    double expiry = 0.0;  // OLE DATE, UTC
};

// The first socket that can be made fixes kind_, and later calls ask for that kind only. Each open
// needs its close before the next open, which would otherwise overwrite fd_ and leak the
// descriptor.
class SocketEchoBackend final : public EchoBackend {
public:
    bool available() override {
        // Opens a socket only to see whether it can, which also settles kind_ for the later open.
        int fd = makeSocket(kind_);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    bool open() override {
        fd_ = makeSocket(kind_);
        return fd_ >= 0;
    }
    int echo(uint32_t address, const uint8_t* payload, std::size_t size, int timeoutMs,
             std::vector<uint8_t>& replyData) override {
        replyData.clear();
        if (size > kMaxEchoPayload || (size && !payload)) return 0;
        // A new number for each request keeps a late reply to an earlier one from being counted;
        // it wraps from 65,535 to 0.
        const uint16_t seq = ++sequence_;
        std::vector<uint8_t> packet(sizeof(icmphdr) + size);
        icmphdr h{};
        h.type = ICMP_ECHO;
        h.un.echo.id = htons(ident_);
        h.un.echo.sequence = htons(seq);
        std::memcpy(packet.data(), &h, sizeof h);
        std::memcpy(packet.data() + sizeof h, payload, size);
        // The sum is taken while the checksum field is still zero, as ICMP requires, and then
        // written into the finished packet.
        uint16_t sum = checksum(packet.data(), packet.size());
        std::memcpy(packet.data() + offsetof(icmphdr, checksum), &sum, sizeof sum);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            return 0;

        // The deadline is set once, so unrelated packets that arrive meanwhile cannot prolong the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t buffer[1500];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is cut to whole milliseconds, so a remainder below 1 ms counts as
            // expired.
            if (left.count() <= 0) return 0;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n =
                ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) continue;
            const uint8_t* icmp = buffer;
            std::size_t len = static_cast<std::size_t>(n);
            if (kind_ == SOCK_RAW) { // a raw socket hands over the IP header too
                if (len < sizeof(iphdr)) continue;
                // The low half of the first byte is the header length in 32-bit words: 0x45 gives
                // 5 * 4 = 20 bytes, and IP options make it longer.
                std::size_t ihl = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
                if (len < ihl) continue;
                icmp += ihl;
                len -= ihl;
            }
            if (len < sizeof(icmphdr) || from.sin_addr.s_addr != address) continue;
            icmphdr r;
            std::memcpy(&r, icmp, sizeof r);
            // A raw socket sees other ICMP traffic too, including the request itself when the
            // target is this host, so type and sequence must both match.
            if (r.type != ICMP_ECHOREPLY || ntohs(r.un.echo.sequence) != seq) continue;
            // The kernel rewrites the identifier of a datagram socket.
            if (kind_ == SOCK_RAW && ntohs(r.un.echo.id) != ident_) continue;
            replyData.assign(icmp + sizeof r, icmp + len);
            return 1;
        }
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ~SocketEchoBackend() override { close(); }

private:
    // With kind 0 the datagram socket is tried first, since Linux can allow it to ordinary users
    // through a group range, while a raw one needs CAP_NET_RAW.
    int makeSocket(int& kind) {
        for (int k : {SOCK_DGRAM, SOCK_RAW}) {
            if (kind != 0 && k != kind) continue;
            int fd = ::socket(AF_INET, k | SOCK_CLOEXEC, IPPROTO_ICMP);
            if (fd < 0) continue;
            // IP_PMTUDISC_DO sets the don't-fragment flag, so an oversized packet fails to send
            // instead of being split.
            int ttl = 128, tos = 0, df = IP_PMTUDISC_DO;
            ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
            ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
            ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &df, sizeof df);
            kind = k;
            return fd;
        }
        return -1;
    }
    // The ones' complement sum of 16-bit words, low byte first; an odd last byte counts as a word
    // with a zero high byte. Carries are folded back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF,
    // whose complement is 0.
    static uint16_t checksum(const uint8_t* p, std::size_t n) {
        uint32_t sum = 0;
        for (std::size_t i = 0; i + 1 < n; i += 2)
            sum += static_cast<uint32_t>(p[i] | (p[i + 1] << 8));
        if (n & 1) sum += p[n - 1];
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<uint16_t>(~sum);
    }

    int kind_ = 0;
    int fd_ = -1;
    // Only the low 16 bits of the process id remain: 70000 becomes 4464.
    uint16_t ident_ = static_cast<uint16_t>(::getpid());
    uint16_t sequence_ = 0;
};

// The mutex guards all the other members; pingUtf8 and setEchoBackendForTest take it before they
// touch them.
struct PingState {
    std::mutex mutex;
    std::array<CacheEntry, kCacheSize> cache{};
    std::size_t cursor = 0;
    std::unique_ptr<EchoBackend> backend;
    std::function<double()> clock;
    int verdict = 0; // 0 not asked yet, 1 available, -1 never
};

PingState& state() {
    static PingState s;
    return s;
}

double utcNow() {
    double d = 0.0;
    ktGetCurrentTimeUTC(&d);
    return d;
}

// Resolves a dotted address or a name to the last IPv4 address of its list.
bool resolve(const std::string& name, uint32_t& address) {
    in_addr a{};
    // A dotted address is taken directly, without asking the resolver.
    if (::inet_pton(AF_INET, name.c_str(), &a) == 1) {
        address = a.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* i = list; i; i = i->ai_next) {
        if (i->ai_family != AF_INET) continue;
        address = reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr;
        found = true;
    }
    ::freeaddrinfo(list);
    return found;
}

} // namespace

std::unique_ptr<EchoBackend> makeSocketEchoBackend() {
    return std::make_unique<SocketEchoBackend>();
}

void setEchoBackendForTest(std::unique_ptr<EchoBackend> backend, std::function<double()> clock) {
    PingState& s = state();
    // Waits for a running probe to end, so its back-end is not destroyed under it.
    std::lock_guard lock(s.mutex);
    s.backend = std::move(backend);
    s.clock = std::move(clock);
    s.cache = {};
    s.cursor = 0;
    s.verdict = 0;
}

// Answers the number of intact replies, 0 to count, for a fresh probe. From the cache it answers
// 0, or count + 1 for a reachable host, which no fresh probe can give. Negative values are errors.
int32_t pingUtf8(std::string_view host, uint8_t count) {
    // "\\host\share\dir" and "//host/share/dir" probe host.
    if (host.size() >= 2 && (host[0] == '\\' || host[0] == '/') && (host[1] == '\\' || host[1] == '/'))
        host.remove_prefix(2);
    // "srv/share/dir" is cut to "srv"; without a separator the whole text remains.
    host = host.substr(0, host.find_first_of("\\/"));
    if (host.empty()) return kfErrEmptyString;

    uint32_t address = 0;
    // Done before the lock is taken, so a slow name lookup does not hold up other threads. A
    // failed lookup is not cached.
    if (!resolve(std::string(host), address)) return -19;

    PingState& s = state();
    // Held through all the echoes, because the back-end has one handle for the whole process;
    // probes from several threads run one after another.
    std::lock_guard lock(s.mutex);
    const double now = s.clock ? s.clock() : utcNow();
    CacheEntry* entry = nullptr;
    for (CacheEntry& e : s.cache)
        if (e.address == address) {
            entry = &e;
            break;
        }
    if (entry && now <= entry->expiry) return entry->reachable ? count + 1 : 0;
    if (!entry) {
        // New hosts fill the table in a ring, so the 33rd distinct address overwrites the first.
        // The expiry of 0 keeps the entry from passing as a result if the probe below cannot
        // start.
        entry = &s.cache[s.cursor];
        *entry = CacheEntry{0, address, 0.0};
        s.cursor = (s.cursor + 1) % kCacheSize;
    }

    if (!s.backend) s.backend = makeSocketEchoBackend();
    // Once it is -1, the verdict stays for the life of the process unless the back-end is
    // replaced. A failed open leaves it alone, and the next call tries again.
    if (s.verdict == 0) s.verdict = s.backend->available() ? 1 : -1;
    if (s.verdict < 0 || !s.backend->open()) return -1;

    static const std::array<uint8_t, kPayloadSize> payload = [] {
        std::array<uint8_t, kPayloadSize> p;
        p.fill('E');
        return p;
    }();
    std::vector<uint8_t> reply;
    int good = 0;
    for (int i = 0; i < count; ++i) {
        int replies = s.backend->echo(address, payload.data(), payload.size(), kTimeoutMs, reply);
        if (replies != 1) continue;
        bool intact = true;
        for (uint8_t b : reply)
            intact = intact && b == 'E';
        if (intact) ++good;
    }
    s.backend->close();
    entry->reachable = good > 0 ? 1 : 0;
    // Counted from the time read before the echoes, so the time they took is part of the five
    // seconds.
    entry->expiry = now + kExpiryDays;
    return good;
}

} // namespace holmar

using holmar::guarded;

VARNIK_EXTERN_C {

    int32_t kfPingA(const char* host, uint8_t count) {
        // A null host becomes an empty one and gives kfErrEmptyString.
        return guarded(-1, [&]() -> int32_t { return holmar::pingUtf8(host ? host : "", count); });
    }

    int32_t kfPingW(const char16_t* host, uint8_t count) {
        return guarded(-1, [&]() -> int32_t {
            return holmar::pingUtf8(varnik::os::utf16ToUtf8(holmar::u16(host)), count);
        });
    }
}
