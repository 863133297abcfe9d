// The result view's part in the linked X axes. The push registers the graph
// and spectrogram controls' windows with the process's registry; here the
// view makes its controls known to the window side of the registry (which
// wrapper stands behind a window, whether a window still exists) and
// connects the graph page's event sink, which hands the graph's X window and
// cursor to every other linked window after a mouse press or release, a key
// or the wheel. Modify and DblClick only move the page's scroll bar, which
// the page updates itself after every event it routes here.
//
// A registered window is never dereferenced: whether it still exists is a
// search of the live window tree by address, and its control is found in a
// table of weak references that a closed window clears. Everything runs on
// the user-interface thread.
#include "LorvaneView.h"

#include "slices/LinkedAxes.h"
#include "TabPage1.h"
#include "TabPage3.h"

#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>

using varnik::com::DispId;
using varnik::com::Variant;

namespace {

// A graph or spectrogram control as the registry drives it; both wrappers
// have the same members under the same names.
template <class Control> class ControlTarget final : public LinkedAxisTarget {
public:
    explicit ControlTarget(Control& control) : control_(control) {}
    double Mathlx() const override { return control_.GetMathlx(); }
    double Mathdx() const override { return control_.GetMathdx(); }
    int32_t Px() const override { return control_.GetPx(); }
    void SetMathlx(double v) override { control_.SetMathlx(v); }
    void SetMathdx(double v) override { control_.SetMathdx(v); }
    void SetPx(int32_t v) override { control_.SetPx(v); }
    void Display() override { control_.Display(); }

private:
    Control& control_;
};

// A linked control by its window: the weak reference goes null with the
// window, and the wrapper, which owns the window, never outlives it there.
struct LinkedControl {
    wxWeakRef<wxWindow> window;
    std::unique_ptr<LinkedAxisTarget> target;
};

std::map<LinkedAxesRegistry::Window, LinkedControl>& linkedControls() {
    static std::map<LinkedAxesRegistry::Window, LinkedControl> controls;
    return controls;
}

template <class Control> void addLinkedControl(Control& control) {
    wxWindow* window = control.GetSafeHwnd();
    if (!window) return;
    auto& controls = linkedControls();
    // Entries of closed windows go first: a new window may take a freed address.
    std::erase_if(controls, [](const auto& entry) { return !entry.second.window; });
    controls[window] =
        LinkedControl{wxWeakRef<wxWindow>(window), std::make_unique<ControlTarget<Control>>(control)};
}

bool holdsWindow(const wxWindow* parent, LinkedAxesRegistry::Window key) {
    if (parent == key) return true;
    for (const wxWindow* child : parent->GetChildren())
        if (holdsWindow(child, key)) return true;
    return false;
}

// Whether an address still names a window of the program (the address is
// compared, never followed).
bool windowExists(LinkedAxesRegistry::Window key) {
    if (!key) return false;
    for (const wxWindow* top : wxTopLevelWindows)
        if (holdsWindow(top, key)) return true;
    return false;
}

// The linked control behind a window; null for a window of another kind or one gone.
LinkedAxisTarget* linkedTarget(LinkedAxesRegistry::Window key) {
    auto& controls = linkedControls();
    const auto it = controls.find(key);
    if (it == controls.end() || !it->second.window) return nullptr;
    return it->second.target.get();
}

// The graph control's events the page routes here, and whether each hands
// the graph's view on to the linked windows.
struct GraphEventRow {
    DispId id;
    bool propagates;
};
constexpr GraphEventRow kGraphEvents[] = {
    {-605, true},  // MouseDown
    {-607, true},  // MouseUp
    {-602, true},  // KeyDown
    {1, true},     // MouseWheel
    {2, false},    // Modify
    {-601, false}, // DblClick
};

bool propagates(DispId id) {
    return std::any_of(std::begin(kGraphEvents), std::end(kGraphEvents),
                       [id](const GraphEventRow& row) { return row.id == id && row.propagates; });
}

// Hands a graph's or a spectrogram's visible window and cursor on to the
// windows linked with it.
template <class Control> void propagateFrom(Control& control) {
    wxWindow* source = control.GetSafeHwnd();
    if (!source) return;
    LinkedView view;
    view.mathlx = control.GetMathlx();
    view.mathdx = control.GetMathdx();
    view.px = control.GetPx();
    GetLinkedAxesRegistry().Propagate(source, view, linkedTarget);
}

} // namespace

void CLorvaneView::connectLinkedAxes() {
    GetLinkedAxesRegistry().SetLiveness(windowExists);
    if (m_pPage3) {
        addLinkedControl(m_pPage3->m_spectrogram);
        // The spectrogram page routes only the events that move its view.
        CCindralctrl1* spectrogram = &m_pPage3->m_spectrogram;
        m_pPage3->onSpectrogramEvent = [spectrogram](DispId, std::span<Variant>) {
            propagateFrom(*spectrogram);
        };
    }
    if (!m_pPage1) return;
    addLinkedControl(m_pPage1->m_graph);
    CBelvarctrl1* graph = &m_pPage1->m_graph;
    m_pPage1->onGraphEvent = [graph](DispId id, std::span<Variant>) {
        if (propagates(id)) propagateFrom(*graph);
    };
}
