// Fuzz target of the host's reader of a guest's messages. This process opens
// device 0 of family E once (the stand-in device answers), which makes it the
// family's host; each input is then the bytes one guest sends on a connection
// of its own to the family's socket, which the host reads, checks and
// dispatches to the device's queue as it reads any guest. The guest then ends
// its side and reads until the host closes the connection, so every byte was
// read before the next input, and what the guest held (locks, opens) is let go.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "internal.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"

namespace knet = varnik::knet;

namespace {

// Named objects and the family's socket live in the runtime directory: one of
// this process's own, so parallel fuzzing processes never meet.
void ownRuntimeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "knet-host-fuzz-XXXXXX").string();
    static std::string dir;
    if (!::mkdtemp(pattern.data())) return;
    dir = pattern;
    ::setenv("VARNIK_RUNTIME_DIR", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
}

const knet::FamilyTraits& family() {
    return *knet::familyTraits('E');
}

std::string hostSocket() {
    static const std::string path = [] {
        ownRuntimeDirectory();
        knet::testing::useStandInLink();
        knet::ExportArgs a;
        static const char kAddress[] = "127.0.0.1";
        a.a[0] = 3000;
        a.a[1] = 3000;
        a.a[2] = reinterpret_cast<uintptr_t>(kAddress);
        a.a[3] = 5000;
        if (knet::DispatchExport(family(), 0, knet::Op::Open, a) != 0) {
            std::fprintf(stderr, "knet_host_wire: device 0 of family E does not open\n");
            std::abort();
        }
        return knet::socketPath();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = hostSocket();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    // libFuzzer's time-out alarm interrupts these calls now and then.
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the host closed a connection that broke the framing
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            // A host that never lets go of a guest (libFuzzer's own time-out
            // usually reports it first).
            std::fprintf(stderr, "knet_host_wire: the host keeps the connection (role %d, client state %d)\n",
                         knet::testing::hostRole(), knet::testing::clientState());
            std::abort();
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    ::close(fd);
    return 0;
}
