// The path-change message the standard-directories control hands to the
// logger service, and the client side of the service's pipe. A message is a
// signed 32-bit code (1 signals root, 2 compressed data, 3 results,
// 4 configuration, 5 current signals sub-folder name), the new value as n
// UTF-16 units and one 0 unit: 2n + 6 bytes, little-endian, sent only when
// that is at most 4096 bytes.
//
// The pipe "\\.\pipe\TabrelServiceComm" is a SOCK_SEQPACKET Unix socket of
// the user's runtime directory; one connection carries one message. A busy
// service (its backlog full) is waited for up to 1000 ms and tried once more;
// a server run by another user is sent nothing. After its write the client
// waits (up to 1000 ms, reading nothing) for the service to close the
// connection, which the service does once it has stored the new value, so a
// query made right after a delivered message sees it. Nothing raises SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace durnel {

inline constexpr std::string_view kLoggerPipeName = "\\\\.\\pipe\\TabrelServiceComm";
inline constexpr std::size_t kPathChangeMessageMax = 4096;
inline constexpr std::size_t kPathChangeHeader = 4;

enum LoggerCommandCode : int32_t {
    kCodeSignal = 1,
    kCodeCompressed = 2,
    kCodeResult = 3,
    kCodeConfig = 4,
    kCodeSuffix = 5,
};

// The bytes of one message, whatever its length (2n + 6).
std::vector<uint8_t> PathChangeMessage(int32_t code, std::u16string_view path);

// The socket file standing for the service's pipe; empty when the runtime
// directory is refused.
std::string LoggerPipePath();

// Opens the service's pipe: a connected socket, or -1. A service whose
// backlog is full is waited for up to 1000 ms and tried once more.
int ConnectLoggerPipe();

// Builds and sends one message on its own connection: 1 when every byte was
// written to a server of this user, else 0.
int32_t ChangePathByKytService(int32_t code, std::u16string_view path);

// Test hook: the check of the server's credentials (by default, the peer
// runs as this user). An empty function restores the default.
void setPeerCheckForTests(std::function<bool(int fd)> check);

} // namespace durnel
