// A channel server of our own, standing in for the outside channel-server
// control that the column tree's channel menu reads: a table of measurement
// channels loaded from a fixture file, answered through 21 dispatch members
// by DISPID (number of channels, identifier, name, unit, kind, the index L
// with its flag and state, comment, object, position, label, sampling rate,
// levels, DC offset, sensitivity with its unit, synchronisation). A channel
// index outside the table answers -101, -101.0 or an empty text, as the
// control's own failures do.
//
// The fixture is UTF-8 text, one channel a line, fields separated by tabs;
// the first line that is not empty and does not start with "#" names the
// columns (id name unit kind L F linked state comment object x y z p label
// rate max min ref offset sens sensunit sync, any subset in any order); a
// missing field keeps its default. `id` is 32 hexadecimal digits (16 bytes).
// A malformed number or identifier is an error naming its line; nothing of
// the file is taken then.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varnik/com/dispatch.h"
#include "varnik/com/unknown.h"

namespace varnik::sim {

struct FixtureChannel {
    std::array<uint8_t, 16> id{};
    std::u16string name, unit, comment, object, label, sensitivityUnit;
    int32_t kind = 0;
    int32_t indexL = 0;
    int32_t flagF = 0;
    int32_t linked = 0; // DISPID 127 of its L
    int32_t state = 0;  // DISPID 126
    double x = 0, y = 0, z = 0;
    int32_t p = 0;
    float rate = 0, maxLevel = 0, minLevel = 0, reference = 0, offset = 0, sensitivity = 0;
    int32_t sync = 0;
};

// Parses a fixture; false with the reason in `error` (nothing taken).
bool parseChannelFixture(std::string_view text, std::vector<FixtureChannel>& out, std::string& error);

class ChannelTable {
public:
    bool load(const std::string& path, std::string& error);
    bool loadText(std::string_view text, std::string& error);
    void setChannels(std::vector<FixtureChannel> c) { channels_ = std::move(c); }
    const std::vector<FixtureChannel>& channels() const { return channels_; }
    // The channel at an index, or null outside the table.
    const FixtureChannel* at(int64_t index) const;
    // The first channel whose L is `l`, or null.
    const FixtureChannel* byL(int64_t l) const;

private:
    std::vector<FixtureChannel> channels_;
};

// The 21 members over the table `tableOf(self)` gives, plus "LoadFixture"
// (DISPID 1000, BSTR path -> I4 0 or -1).
com::DispatchMap channelServerDispatch(ChannelTable& (*tableOf)(void* self));

// The server as a plain dispatch object without a window, for hosts and tests
// that need no control. Created holding one reference.
class ChannelServerObject final : public com::IDispatch {
public:
    static ChannelServerObject* create() { return new ChannelServerObject; }
    ChannelTable& table() { return table_; }

    com::HRESULT queryInterface(const com::Guid& iid, void** out) override;
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override;
    com::HRESULT invoke(com::DispId id, uint16_t flags, std::span<com::Variant> args,
                        com::Variant* result) override;
    com::HRESULT getIdOfName(std::string_view name, com::DispId* id) override;
    const com::TypeLibrary* typeLibrary() override { return nullptr; }

private:
    ChannelServerObject() = default;
    ~ChannelServerObject() = default;
    ChannelTable table_;
    std::atomic<uint32_t> refs_{1};
};

} // namespace varnik::sim
