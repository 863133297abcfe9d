// The answers to the nodes' command blocks and the registered handlers.
#include "commands.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "families.h"
#include "families_bcd.h"
#include "varnik/sim/drivers.h"

namespace varnik::sim {
namespace drivers {
namespace {

// Command handlers registered by the tests and the family issues.
std::mutex gHandlersMutex;
std::map<std::pair<int32_t, uint16_t>, CommandHandler>& handlers() {
    static auto* m = new std::map<std::pair<int32_t, uint16_t>, CommandHandler>;
    return *m;
}

} // namespace

void answerBlock(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* reply) {
    uint16_t code;
    std::memcpy(&code, request, 2);
    CommandHandler h;
    {
        std::lock_guard lock(gHandlersMutex);
        auto it = handlers().find({type, code});
        if (it != handlers().end()) h = it->second;
    }
    std::memset(reply, 0, 512);
    if (h) {
        h(type, request, reply);
        return;
    }
    if (families::answer(type, tag, request, reply)) return;
    if (familiesBCD::answer(type, tag, request, reply)) return;
    uint16_t status = 1; // the device does not know the command
    std::memcpy(reply, &code, 2);
    std::memcpy(reply + 2, &status, 2);
}

} // namespace drivers

using drivers::gHandlersMutex;
using drivers::handlers;

void SimControl::registerCommandHandler(int32_t type, uint16_t code, CommandHandler handler) {
    std::lock_guard lock(gHandlersMutex);
    handlers()[{type, code}] = std::move(handler);
}

} // namespace varnik::sim
