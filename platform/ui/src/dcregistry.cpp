// The table of registered device contexts (dcregistry.h).
#include "varnik/ui/dcregistry.h"

#include <map>
#include <mutex>

namespace varnik::ui {
namespace {

struct Entry {
    wxDC* dc = nullptr;
    bool printing = false;
};

struct Registry {
    std::mutex lock;
    std::map<DcHandle, Entry> entries;
    DcHandle next = 0x1000;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

DcHandle registerDc(wxDC& dc) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // Steps of 4 keep the handles looking like aligned addresses.
    const DcHandle handle = r.next;
    r.next += 4;
    r.entries[handle] = Entry{&dc, false};
    return handle;
}

void unregisterDc(DcHandle handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.entries.erase(handle);
}

wxDC* findDc(DcHandle handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.entries.find(handle);
    return it == r.entries.end() ? nullptr : it->second.dc;
}

bool setDcPrinting(DcHandle handle, bool printing) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.entries.find(handle);
    if (it == r.entries.end()) return false;
    it->second.printing = printing;
    return true;
}

bool isDcPrinting(DcHandle handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.entries.find(handle);
    return it != r.entries.end() && it->second.printing;
}

} // namespace varnik::ui
