// Unix sockets in the runtime directory: what stands where named pipes
// ("\\.\pipe\NAME") stood. A pipe name maps to one socket file of the user's
// runtime directory; a listener removes a socket file that nobody listens on
// any more (left by a process that died) but never takes over one that a live
// process serves; the socket is mode 0600 and a peer of another user is
// refused, so only the same user connects. Writes go through sendAll, which
// never raises SIGPIPE: a peer that has gone is an error code, so a library
// that writes to a socket never ends the program that loaded it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace varnik::os {

// The socket file of a pipe name ("\\.\pipe\" is dropped, the rest goes
// through mapObjectName); a name too long for a socket address is shortened
// to a hash of it. Empty, with ec set, when the runtime directory is refused.
std::string pipeSocketPath(std::string_view pipeName, std::error_code& ec);

// Binds a stream socket to `path` and listens (close-on-exec; non-blocking
// when asked). A socket file that refuses connections is stale and removed
// first; one a live process listens on gives errc::address_in_use, and a
// file that is not a socket errc::file_exists, both left in place. Two
// processes that start listening at once cannot remove each other's socket.
// Returns the descriptor, or -1 with ec set.
int listenSocket(const std::string& path, std::error_code& ec, bool nonBlocking = false);

// Connects to the socket at `path` (close-on-exec); -1 with ec set.
int connectSocket(const std::string& path, std::error_code& ec);

// True when the peer of a connected Unix socket runs as this user.
bool peerIsSameUser(int fd);

// Writes all `size` bytes to a connected socket (send with MSG_NOSIGNAL,
// retried on EINTR and short writes). A peer that has gone gives
// errc::broken_pipe or errc::connection_reset in ec, never SIGPIPE, and the
// program's signal dispositions are not touched. On a non-blocking socket a
// full buffer is waited for up to waitMs in all (0: not at all), then ends
// the write with errc::resource_unavailable_try_again. Returns the number of
// bytes written (size when ec is clear).
std::size_t sendAll(int fd, const void* data, std::size_t size, std::error_code& ec, int32_t waitMs = 0);

} // namespace varnik::os
