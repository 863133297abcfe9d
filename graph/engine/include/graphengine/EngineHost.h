// What the graph engine asks of whoever owns it: a debug line, a message for
// the container, the window's handle to put in such a message, and a word
// that the header text changed. An engine made alone answers with the
// default host: debug lines to the debug output, nothing posted, handle 0.
#pragma once

#include <cstdint>
#include <string>

namespace graphengine {

class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual void DebugTrace(const std::string& line);
    virtual void PostToContainer(uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual uintptr_t WindowHandle() const { return 0; }
    virtual void OnTextHeaderChanged() {}
};

// The host of an engine made without one (stateless, shared by all).
EngineHost& defaultEngineHost();

} // namespace graphengine
