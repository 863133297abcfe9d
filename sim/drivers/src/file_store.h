// The simulated devices' file store: named files of up to 65,536 bytes and
// the parts of the memory targets, kept per node as files under
// $VARNIK_RUNTIME_DIR/sim-files/<type>.<position>/ ("file-<hex of the name>",
// "part-<number>"), so every process and the tests see one store. It answers
// the file command blocks (listing 261/262, reading 272-274 and 282, writing
// 278-280, memory parts 512/513) that a node is sent, and hands their replies
// out one by one to the node's receive requests; a node whose setting
// "FileWindow" is 0 is an older device that knows no 282. A board plugs the
// store in by its type (attach; families G, A to E carry it from the
// start); the node's request handler offers every
// command-block request here first, under the node's lock.
#pragma once

#include <cstdint>
#include <string>

namespace varnik::sim::files {

enum class Outcome { NotMine, Done, Failed };

struct Board {
    int32_t type;
    const std::string& tag; // "<type>.<position>"
    bool windowed;          // answers the windowed read 282
};

void attach(int32_t type);
bool attached(int32_t type);
// code: the driver request (send, receive or process a block).
Outcome serve(const Board& b, uint32_t code, uint8_t* buf, uint32_t size);

} // namespace varnik::sim::files
