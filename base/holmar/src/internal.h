// What the pieces of Holmar share and what its tests reach through
// Holmar_objects: path text helpers, the stream layer behind kfOpenFile*, the
// log lock, and the echo back-end behind kfPing*.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "holmar/holmar.h"

namespace holmar {

// Runs body and turns any exception into the given code, so nothing escapes
// an exported function.
template <typename F> int32_t guarded(int32_t onException, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kfErrNoMemory;
    } catch (...) {
        return onException;
    }
}

std::u16string u16(const char16_t* s); // null gives ""
std::string toSystem(std::u16string_view path);
std::u16string fromSystem(std::string_view path);

inline bool isSep(char16_t c) {
    return c == u'/' || c == u'\\';
}
// Two leading separators: a network path whose host is probed first.
inline bool isNetworkPath(std::u16string_view p) {
    return p.size() >= 2 && isSep(p[0]) && isSep(p[1]);
}

// The probe of a network path, as the existence checks use it: 1 when the
// host answers (or the path is not a network path), -20 when it does not, or
// the probe's own error.
int32_t probeNetworkPath(std::u16string_view path);

int32_t fileExists(const std::u16string& path);
int32_t directoryExists(const std::u16string& path);
int32_t openFile(const char16_t* path, const char16_t* mode, int32_t share, FILE** stream);

// ---- streams -----------------------------------------------------------------
enum class Encoding { None, Utf8, Utf16le };

struct OpenMode {
    bool read = false, write = false, append = false, truncate = false, create = false;
    bool text = true;
    Encoding encoding = Encoding::None;
    bool unicode = false; // "ccs=UNICODE": UTF-16LE unless a byte-order mark says otherwise
};
// Parses a normalised C run-time mode ("wt, ccs=UTF-8"); false for a mode the
// run-time would refuse.
bool parseMode(std::string_view mode, OpenMode& out);

// Opens the stream of the given mode with the share flag; nullptr with errno
// set when the file cannot be opened or another open's sharing forbids it.
FILE* openStream(const std::string& path, const OpenMode& mode, int32_t share);

// ---- logs --------------------------------------------------------------------
// Serialises appends and cuts of the logs of one directory, across processes.
class LogLock {
public:
    explicit LogLock(const std::string& logPath);
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    int fd_ = -1;
};
int32_t downSizeLocked(const std::u16string& path);

// ---- ping --------------------------------------------------------------------
// What kfPing* sends echoes through. The real back-end uses an ICMP datagram
// socket, else a raw one; tests put a fake in its place.
class EchoBackend {
public:
    virtual ~EchoBackend() = default;
    // Whether this process can ever send echoes; asked once per back-end.
    virtual bool available() = 0;
    // Opens a handle for one call's requests.
    virtual bool open() = 0;
    // One echo request to an IPv4 address (network byte order). Returns the
    // number of replies received within timeoutMs and the data of the reply.
    virtual int echo(uint32_t address, const uint8_t* payload, std::size_t size, int timeoutMs,
                     std::vector<uint8_t>& replyData) = 0;
    virtual void close() = 0;
};

std::unique_ptr<EchoBackend> makeSocketEchoBackend();
// Replaces the back-end (nullptr: the real one again), clears the cache and
// the "unavailable" verdict. The clock answers OLE DATE in UTC; empty: the real one.
void setEchoBackendForTest(std::unique_ptr<EchoBackend> backend, std::function<double()> clock = {});
int32_t pingUtf8(std::string_view host, uint8_t count);

} // namespace holmar
