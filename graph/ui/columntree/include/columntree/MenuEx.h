// The column tree's context menus and its map view, without any window. A
// text menu shows an item's menu text split at ";", one disabled line a part.
// A channel menu shows one measurement channel as a channel server answers
// for it by DISPID (name and kind, comment, object, position, sampling rate,
// levels, DC offset, sensitivity, synchronisation), every line disabled but
// the one with geographic coordinates; choosing that line (command 1 or 2)
// writes a map page with a placemark for the channel and opens it in the
// user's browser. The view turns the lines into a native popup.
//
// The channel server is reached through its dispatch interface only. Without
// a server, or when a call fails, a value is the default of its type (-101,
// -101.0, an empty text) and out arguments keep their initial values; a
// failing call writes a debug line and nothing is thrown. Numbers are written
// without the locale. The texts are translated once per process.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "columntree/ColumnTreeModel.h"
#include "varnik/com/unknown.h"

namespace columntree {

// The 32 property texts of the channel menu, translated on first use.
const std::u16string& propertyText(int index);
inline constexpr int kPropertyTextCount = 32;

// The channel server the host attached (none by default). Holds a reference
// to the dispatch object while attached.
class ChannelServer {
public:
    ChannelServer() = default;
    explicit ChannelServer(varnik::com::IDispatch* d) { attach(d); }
    ~ChannelServer() { attach(nullptr); }
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    void attach(varnik::com::IDispatch* d);
    bool hasWindow() const { return d_ != nullptr; }
    varnik::com::IDispatch* dispatch() const { return d_; }

    // A method call by DISPID answering its result in the given kind, or
    // the default of that kind.
    int32_t i4(varnik::com::DispId id, std::initializer_list<varnik::com::Variant> args = {}) const;
    float r4(varnik::com::DispId id, std::initializer_list<varnik::com::Variant> args) const;
    std::u16string bstr(varnik::com::DispId id, std::initializer_list<varnik::com::Variant> args) const;

private:
    bool call(varnik::com::DispId id, std::initializer_list<varnik::com::Variant> args,
              varnik::com::VarType kind, varnik::com::Variant& out) const;
    varnik::com::IDispatch* d_ = nullptr;
};

// Trims a number text: trailing zeros of a fraction, leading zeros of an
// exponent ("12.500000" -> "12.5", "1.500000e+005" -> "1.5e+5").
std::u16string trimNumber(std::u16string_view text);
// "%f" and "%g" of a value, written without the locale.
std::u16string formatFixed(double v);
std::u16string formatGeneral(double v);

// The index of the channel whose identifier is `id`, or -1.
int FindChannel(const ChannelServer& server, const ChannelId& id);

struct MenuLine {
    std::u16string text;
    UINT id = 0;
    bool enabled = false;
};

class CMenuEx {
public:
    CMenuEx() = default;
    CMenuEx(const CMenuEx&) = delete;
    CMenuEx& operator=(const CMenuEx&) = delete;

    // 0 when built, -1 for an empty text (the last popup stays).
    int BuildTextMenu(std::u16string_view text);
    // 0 when built, -1 without a server, -2 for a channel outside 0..count-1.
    int BuildChannelMenu(int channel, const ChannelServer& server);
    // Writes and opens the map page for the position of the last channel
    // menu with a geographic line; nothing without one.
    void ShowMap();

    bool hasPopup() const { return popup_; }
    const std::vector<MenuLine>& lines() const { return lines_; }
    void DestroyMenu() {
        lines_.clear();
        popup_ = false;
    }
    double mapLatitude() const { return latitude_; }
    double mapLongitude() const { return longitude_; }
    const std::u16string& label() const { return label_; }

private:
    void newPopup() {
        DestroyMenu();
        popup_ = true;
    }
    void append(std::u16string text, UINT id, bool enabled = false) {
        lines_.push_back({std::move(text), id, enabled});
    }
    std::vector<MenuLine> lines_;
    bool popup_ = false;
    double latitude_ = 0, longitude_ = 0;
    std::u16string label_;
};

// The popup's commands that open the map view.
inline bool isMapCommand(UINT id) {
    return id == 1 || id == 2;
}

// What a right button on an item builds: the text menu of the item's menu
// text when the tree has menu texts, else the channel menu of the item's
// channel when a server and channel identifiers are attached. True when a
// menu was built and is to be shown.
bool BuildItemMenu(CMenuEx& menu, const ColumnTreeModel& model, ItemId item, const ChannelServer& server);

// Where the map page lives: a file private to this process in the user's
// runtime directory (mode 0700), made once per process by exclusive creation
// that follows no link, removed when the process ends. Empty when it cannot
// be made.
std::u16string mapPagePath();

} // namespace columntree
