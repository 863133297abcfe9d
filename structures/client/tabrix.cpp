// Service buffers: attaching to the service's mapping (one view per process),
// claiming slots and copying structures into their rings.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <pthread.h>

#include "impl.h"
#include "logger_slots.h"
#include "varnik/os/hold.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/os/text.h"

using namespace tabrix::slots;

namespace {

// One per loaded library: lets all clients of a process share one view.
struct RegistryEntry {
    void* view = nullptr;
    int processId = 0;
    uint32_t useCount = 0;
    std::unique_ptr<varnik::os::SharedMemory> mapping;
};

std::array<RegistryEntry, kSlotCount>& Registry() {
    static std::array<RegistryEntry, kSlotCount> registry;
    return registry;
}

// Views mapped while the registry was full; owned here until their client detaches.
std::vector<std::unique_ptr<varnik::os::SharedMemory>>& Unregistered() {
    static std::vector<std::unique_ptr<varnik::os::SharedMemory>> list;
    return list;
}

varnik::os::NamedMutex* ClaimMutex() {
    static std::mutex guard;
    static std::unique_ptr<varnik::os::NamedMutex> mutex;
    static int ownerPid = 0;
    std::lock_guard<std::mutex> lock(guard);
    int pid = varnik::os::currentProcessId();
    if (!mutex || ownerPid != pid) {
        std::error_code ec;
        if (mutex && ownerPid != pid) (void)mutex.release(); // inherited across fork: opened anew
        mutex = varnik::os::NamedMutex::open(kMutexName, ec);
        ownerPid = pid;
        if (ec) mutex.reset();
    }
    return mutex.get();
}

class ClaimLock {
public:
    ClaimLock() : mutex_(ClaimMutex()) {
        if (!mutex_) return;
        auto r = mutex_->lock(varnik::os::kInfinite);
        // An abandoned claim is taken over: a half-claimed slot is freed by the service's keep-alive count.
        held_ = r == varnik::os::WaitResult::Acquired || r == varnik::os::WaitResult::Abandoned;
    }
    ~ClaimLock() {
        if (held_) mutex_->unlock();
    }
    bool held() const { return held_; }

private:
    varnik::os::NamedMutex* mutex_;
    bool held_ = false;
};

// This process's id as the writer's mark, asked once per process (getpid is a
// system call, and a write is a few hundred bytes); a forked child asks anew.
std::atomic<uint32_t> g_writerMark{0};
uint32_t WriterMark() {
    uint32_t mark = g_writerMark.load(std::memory_order_relaxed);
    if (mark != 0) return mark;
    static const int registered = pthread_atfork(nullptr, nullptr, [] { g_writerMark.store(0); });
    (void)registered;
    mark = static_cast<uint32_t>(varnik::os::currentProcessId());
    g_writerMark.store(mark, std::memory_order_relaxed);
    return mark;
}

std::string QueryFolder(int32_t (*query)(wchar_t*, int32_t)) {
    wchar_t buffer[260] = {};
    if (query(buffer, 260) != 0) return {};
    return varnik::os::wideToUtf8(buffer);
}

uint64_t HourStart(const KytHeader* h) {
    return h->seconds / 3600 * 3600;
}

// The type first, loaded as it is published (last, with release ordering, by
// the claimer): the identity fields are read only behind it.
bool Matches(LoggerBufferSlot& s, const KytHeader* h) {
    return LoadAcquire(s.type) == h->type && s.hour_start == HourStart(h) && s.device_id == h->device_id &&
           s.module_id == h->module_id && s.process_id == h->process_id && s.channel_id == h->channel_id &&
           s.size == h->size;
}

} // namespace

namespace tabrix {

namespace testing {
void (*slotHeldForWrite)(void* view, uint32_t slot) = nullptr;
} // namespace testing

std::string NormalizeFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

} // namespace tabrix

void CTabrixImpl::Attach() {
    if (view) return;
    ClaimLock lock;
    if (!lock.held()) return;
    const int pid = varnik::os::currentProcessId();
    auto& registry = Registry();
    for (auto& e : registry) {
        if (e.view && e.processId == pid) {
            ++e.useCount;
            view = e.view;
            return;
        }
    }
    // A mapping that no running service holds is stale: treated as missing.
    if (!varnik::os::Hold::isHeld(kServiceHoldName)) return;
    std::error_code ec;
    varnik::os::ShmOptions options;
    options.fileBacked = true;
    auto mapping = varnik::os::SharedMemory::open(kMappingName, kMappingSize,
                                                  varnik::os::OpenMode::OpenExisting, ec, options);
    if (ec || !mapping || mapping->size() < kMappingSize) return;
    view = mapping->data();
    for (auto& e : registry) {
        if (e.view == nullptr) {
            e.view = view;
            e.processId = pid;
            e.useCount = 1;
            e.mapping = std::move(mapping);
            return;
        }
    }
    Unregistered().push_back(std::move(mapping));
}

void CTabrixImpl::Detach() {
    if (!view) return;
    ClaimLock lock;
    const int pid = varnik::os::currentProcessId();
    for (auto& e : Registry()) {
        if (e.view == view && e.processId == pid) {
            if (--e.useCount == 0) {
                e.mapping.reset();
                e.view = nullptr;
                e.processId = 0;
            }
            view = nullptr;
            return;
        }
    }
    auto& extra = Unregistered();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if ((*it)->data() == view) {
            extra.erase(it);
            break;
        }
    }
    view = nullptr;
}

CTabrix::CTabrix(bool readerOnly) : m_impl(new CTabrixImpl) {
    m_impl->signalFolder = tabrix::NormalizeFolder(QueryFolder(kpQueryDirSignal));
    m_impl->compressedFolder = tabrix::NormalizeFolder(QueryFolder(kpQueryDirCompressed));
    if (!readerOnly) m_impl->Attach();
}

CTabrix::CTabrix(const std::u16string& signalFolder, const std::u16string& compressedFolder, bool readerOnly)
    : m_impl(new CTabrixImpl) {
    m_impl->signalFolder = tabrix::NormalizeFolder(varnik::os::utf16ToUtf8(signalFolder));
    m_impl->compressedFolder = tabrix::NormalizeFolder(varnik::os::utf16ToUtf8(compressedFolder));
    if (!readerOnly) m_impl->Attach();
}

CTabrix::~CTabrix() {
    if (!m_impl) return;
    m_impl->readBuffer.clear();
    m_impl->definition.clear();
    m_impl->Detach();
    delete m_impl;
}

CTabrix::CTabrix(CTabrix&& other) noexcept : m_impl(other.m_impl) {
    other.m_impl = nullptr;
}

CTabrix& CTabrix::operator=(CTabrix&& other) noexcept {
    if (this != &other) {
        if (m_impl) {
            m_impl->Detach();
            delete m_impl;
        }
        m_impl = other.m_impl;
        other.m_impl = nullptr;
    }
    return *this;
}

int32_t CTabrix::registerNewStructureBuff(const KytHeader* header) {
    if (!m_impl || !m_impl->view || !header) return -1;
    ClaimLock lock;
    if (!lock.held()) return -1;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        LoggerBufferSlot* s = SlotAt(m_impl->view, i);
        if (!IsFree(*s)) continue;
        // The type stays 0 (other threads load it without the claim lock); the rest is cleared.
        std::memset(reinterpret_cast<uint8_t*>(s) + 4, 0, 28);
        StoreRelaxed(s->keep_alive, kKeepAlive);
        s->claimed = 0;
        StoreRelaxed(s->write_pos, 0);
        StoreRelaxed(s->read_pos, 0);
        s->size = header->size;
        s->hour_start = HourStart(header);
        s->device_id = header->device_id;
        s->module_id = header->module_id;
        s->process_id = header->process_id;
        s->channel_id = header->channel_id;
        // The type last: the service takes a slot as claimed when its type is set.
        StoreRelease(s->type, header->type);
        return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CTabrix::findStructureBuff(const KytHeader* header) {
    if (!m_impl || !m_impl->view || !header) return -1;
    for (uint32_t i = 0; i < kSlotCount; ++i)
        if (Matches(*SlotAt(m_impl->view, i), header)) return static_cast<int32_t>(i);
    return -1;
}

int32_t CTabrix::writeStructureToBuff(const KytHeader* header) {
    if (!m_impl) return -1;
    CTabrixImpl& impl = *m_impl;
    if (!impl.view) {
        if (++impl.failedWrites > 100) {
            impl.failedWrites = 0;
            impl.Attach();
        }
        return -1;
    }
    if (!header) return -1;
    // The slot is held for the write (BeginWrite) before its identity is
    // trusted: a slot found idle may be freed by the service at any moment
    // until then, and claimed by another stream after that.
    const uint32_t writer = WriterMark();
    auto alive = [](uint32_t pid) { return varnik::os::isProcessAlive(static_cast<int>(pid)); };
    LoggerBufferSlot* s = nullptr;
    int32_t index = -1;
    for (int attempt = 0; attempt < 100 && !s; ++attempt) {
        index = -1;
        if (impl.lastSlot >= 0 && Matches(*SlotAt(impl.view, uint32_t(impl.lastSlot)), header))
            index = impl.lastSlot;
        if (index < 0) index = findStructureBuff(header);
        if (index < 0) index = registerNewStructureBuff(header);
        if (index < 0) return -1;
        LoggerBufferSlot* candidate = SlotAt(impl.view, uint32_t(index));
        if (!BeginWrite(*candidate, writer, alive)) {
            // The service frees under the claim lock: once it is had, the
            // slot is either gone or kept, and the next look finds which.
            ClaimLock wait;
            continue;
        }
        if (!Matches(*candidate, header)) {
            EndWrite(*candidate, writer);
            continue;
        }
        s = candidate;
    }
    if (!s) return -1;
    impl.lastSlot = index;
    if (tabrix::testing::slotHeldForWrite) tabrix::testing::slotHeldForWrite(impl.view, uint32_t(index));
    const uint32_t size = header->size;
    const uint32_t w = RingPosition(LoadRelaxed(s->write_pos));
    const uint32_t r = LoadAcquire(s->read_pos);
    if (size > RingFree(w, r)) {
        EndWrite(*s, writer);
        return 0;
    }
    const uint8_t* src = reinterpret_cast<const uint8_t*>(header);
    const uint32_t first = std::min(size, kRingSize - w);
    std::memcpy(s->ring + w, src, first);
    if (size > first) std::memcpy(s->ring, src + first, size - first);
    StoreRelease(s->write_pos, (w + size) % kRingSize);
    EndWrite(*s, writer);
    return static_cast<int32_t>(size);
}

int32_t CTabrix::getMinBuffWriteSize() {
    if (!m_impl || !m_impl->view) return 0;
    uint32_t least = kRingSize - 1;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        LoggerBufferSlot* s = SlotAt(m_impl->view, i);
        least = std::min(least, RingFree(LoadRelaxed(s->write_pos), LoadAcquire(s->read_pos)));
    }
    return static_cast<int32_t>(least);
}
