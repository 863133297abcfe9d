#include "file_ops.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "devfile.h"

namespace varnik::quorin {

namespace {

// The rules of each family that serves files, by its accessor.
struct Served {
    Family* family;
    FileRules rules;
};
constexpr std::size_t kMaxServed = 8;
std::vector<Served>& served() {
    static auto* v = [] {
        auto* s = new std::vector<Served>;
        s->reserve(kMaxServed); // entries keep their place while later rows are added
        return s;
    }();
    return *v;
}
std::mutex gServedMutex;
const Served* servedOf(const Family& f) {
    for (const auto& s : served())
        if (s.family == &f) return &s;
    return nullptr;
}

// The frame's command lock of a family whose back-end has no lock pair of
// its own, taken and given back by two calls on one thread.
template <std::size_t I> struct FrameLock {
    static std::map<int32_t, std::vector<std::unique_ptr<FamilyLock>>>& held() {
        thread_local std::map<int32_t, std::vector<std::unique_ptr<FamilyLock>>> m;
        return m;
    }
    static int32_t lock(int32_t slot) {
        held()[slot].push_back(std::make_unique<FamilyLock>(*served()[I].family, slot));
        return 0;
    }
    static int32_t unlock(int32_t slot) {
        auto& v = held()[slot];
        if (!v.empty()) v.pop_back();
        return 0;
    }
};
template <std::size_t... I> auto makeLocks(std::index_sequence<I...>) {
    return std::array<std::pair<int32_t (*)(int32_t), int32_t (*)(int32_t)>, sizeof...(I)>{
        std::pair{&FrameLock<I>::lock, &FrameLock<I>::unlock}...};
}
const auto kFrameLocks = makeLocks(std::make_index_sequence<kMaxServed>{});

// The table of one call; false when the family lacks an operation the transfer needs.
bool tableOf(Family& f, TransferTable& t) {
    const Served* s = servedOf(f);
    if (!s || !f.getData || !f.sendCommand || !f.receiveCommand) return false;
    if (s->rules.process && !f.commandExchange()) return false;
    std::size_t i = std::size_t(s - served().data());
    t.lock = f.lockCommands ? f.lockCommands : kFrameLocks[i].first;
    t.unlock = f.lockCommands ? f.unLockCommands : kFrameLocks[i].second;
    t.getData = f.getData;
    t.sendCommand = f.sendCommand;
    t.receiveCommand = f.receiveCommand;
    t.processCommand = s->rules.process ? f.commandExchange() : nullptr;
    t.memoryTargets = s->rules.memoryTargets ? 1 : 0;
    t.rawEntries = s->rules.rawEntries ? 1 : 0;
    return true;
}

template <typename Run> int32_t withTable(Family& f, int32_t slot, Run run) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    TransferTable t;
    if (!tableOf(f, t)) return kNotSupported;
    return run(t);
}

// One set of entries per family accessor, so the entries need no state of their own.
template <std::size_t I> struct Entries {
    static Family& family() { return *served()[I].family; }
    static int32_t save(int32_t slot, const char* name, const void* data, uint32_t length) {
        return withTable(family(), slot, [&](const TransferTable& t) {
            return DevFile_SaveFile(t, slot, name, data, length);
        });
    }
    static int32_t read(int32_t slot, const char* name, void* buffer, uint32_t* length) {
        int32_t r = withTable(family(), slot, [&](const TransferTable& t) {
            return DevFile_ReadFile(t, slot, name, buffer, length);
        });
        if (r == kNotSupported && length) *length = 0;
        return r;
    }
    static int32_t readEx(int32_t slot, const char* name, uint32_t offset, uint32_t size,
                          KReadFileCallback cb, void* user) {
        return withTable(family(), slot, [&](const TransferTable& t) {
            return DevFile_ReadFileEx(t, slot, name, offset, size, cb, user);
        });
    }
};
template <std::size_t... I> void fillEntries(Family& f, std::size_t i, bool save, std::index_sequence<I...>) {
    ((i == I ? (void)(f.saveFile = save ? &Entries<I>::save : nullptr, f.readFile = &Entries<I>::read,
                      f.readFileEx = &Entries<I>::readEx)
             : void()),
     ...);
}

} // namespace

void fillFileOperations(Family& f, FileRules rules) {
    // A family whose back-end has no command operations (yet) keeps the entries null.
    if (!f.getData || !f.sendCommand || !f.receiveCommand || (rules.process && !f.commandExchange())) return;
    std::lock_guard l(gServedMutex);
    if (served().size() >= kMaxServed) return;
    served().push_back({&f, rules});
    fillEntries(f, served().size() - 1, rules.save, std::make_index_sequence<kMaxServed>{});
}

} // namespace varnik::quorin
