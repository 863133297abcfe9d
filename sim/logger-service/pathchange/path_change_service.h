// The logger service's side of the path-change pipe: a listener on the
// socket that stands for "\\.\pipe\TabrelServiceComm" (SOCK_SEQPACKET, mode
// 0600 in the runtime directory), one message of at most 4096 bytes per
// connection from a peer of this user. A message is checked before anything
// is stored: a code of 1 to 5, a 0 unit at its end and none inside, valid
// UTF-16, an absolute path for the directories (codes 1 to 4) and a bare
// folder name for the current signals sub-folder (code 5). The new value is
// written to the machine root's product key, where the path library reads
// it, and only then is the connection closed, so a client that waits for
// the close sees the new value at its next query.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace varnik::sim {

struct PathChange {
    int32_t code = 0;
    std::string valueName; // DirSignal, DirCompressed, DirResult, DirConfig or DirSuffix
    std::string value;     // UTF-8
};

// The checked message, or nothing with the reason in `why`.
std::optional<PathChange> checkPathChange(const uint8_t* data, std::size_t size, std::string& why);

class PathChangeListener {
public:
    PathChangeListener() = default;
    ~PathChangeListener();
    PathChangeListener(const PathChangeListener&) = delete;
    PathChangeListener& operator=(const PathChangeListener&) = delete;

    // Binds the pipe's socket (a stale socket file is replaced, a live one
    // left alone); false with the reason.
    bool listen(std::string& why);
    // Each message as received is appended to `file`.
    void setRecordFile(std::filesystem::path file) { record_ = std::move(file); }
    // Serves connections on a thread of its own until stop().
    void start();
    void stop();
    // Serves the connections that arrive within `waitMs`; the number served.
    int serve(int waitMs);
    const std::string& socketPath() const { return path_; }

private:
    void handle(int fd);
    int fd_ = -1;
    std::string path_;
    std::filesystem::path record_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace varnik::sim
