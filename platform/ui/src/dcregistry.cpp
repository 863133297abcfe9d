// The table of registered device contexts (dcregistry.h).
#include "varnik/ui/dcregistry.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <map>
#include <mutex>

namespace varnik::ui {
namespace {

// The dc is borrowed: whoever registers it must unregister it before it is destroyed.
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

// Numbers only go up (0x1000, 0x1004, ...) and are not handed out again after unregisterDc, so an
// old handle finds nothing instead of another DC.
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

// The lock covers the lookup only; the caller must make sure the DC outlives its use of the
// pointer.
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

// Marks the DC as printing while it draws, then restores the earlier state, so an exit added in
// between must restore it too. The helpers each take the registry's lock, which is not recursive,
// so it must not be held here.
bool drawImageStretched(DcHandle handle, const wxImage& image, int x, int y, int width, int height) {
    wxDC* dc = findDc(handle);
    if (!dc || !dc->IsOk() || !image.IsOk() || width <= 0 || height <= 0) return false;
    const bool wasPrinting = isDcPrinting(handle);
    setDcPrinting(handle, true);
    const wxBitmap bitmap(image, 24);
    bool drawn = false;
    if (bitmap.IsOk()) {
        wxMemoryDC source;
        source.SelectObjectAsSource(bitmap);
        if (source.IsOk())
            drawn = dc->StretchBlit(x, y, width, height, &source, 0, 0, image.GetWidth(), image.GetHeight());
    }
    // Second way, when the stretching blit fails: the image is scaled first and drawn at its final
    // size.
    if (!drawn && dc->CanDrawBitmap()) {
        const wxImage scaled = image.Scale(width, height, wxIMAGE_QUALITY_NORMAL);
        if (scaled.IsOk()) {
            dc->DrawBitmap(wxBitmap(scaled, 24), x, y, false);
            drawn = true;
        }
    }
    setDcPrinting(handle, wasPrinting);
    return drawn;
}

} // namespace varnik::ui
