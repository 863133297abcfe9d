// Persistent properties. A property bag holds named values as text and is
// stored as readable UTF-8 lines ("Name=value", text values quoted), the
// format version first. CPropExchange walks a control's properties in one
// order for both directions: saving writes each value, loading reads it and
// takes the default where the bag has none or holds something unreadable.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::com {

class PropertyBag {
public:
    void setVersion(uint32_t v) { version_ = v; }
    uint32_t version() const { return version_; }
    void set(std::string_view name, std::string value, bool isText = false);
    std::optional<std::string> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    void erase(std::string_view name);
    std::vector<std::string> names() const; // in the order written
    bool empty() const { return entries_.empty(); }

    std::string toText() const;
    // Parses what toText wrote; a line that isn't "Name=value" is an error.
    static std::optional<PropertyBag> fromText(std::string_view text, std::string* error = nullptr);

private:
    struct Entry {
        std::string name;
        std::string value;
        bool isText = false;
    };
    uint32_t version_ = 0;
    std::vector<Entry> entries_;
};

// Format versions are (major << 16) | minor, as the control's version 1.0 is 0x10000.
inline constexpr uint32_t makeVersion(uint16_t major, uint16_t minor) {
    return (uint32_t(major) << 16) | minor;
}

class CPropExchange {
public:
    CPropExchange(PropertyBag& bag, bool loading) : bag_(bag), loading_(loading) {}
    bool IsLoading() const { return loading_; }
    PropertyBag& bag() { return bag_; }
    // Exchanges the version: loading reports the stored one (the default
    // when the bag carries none), saving stores the default.
    void ExchangeVersion(uint32_t& versionLoaded, uint32_t versionDefault);

private:
    PropertyBag& bag_;
    bool loading_;
};

bool PX_Short(CPropExchange* px, const char* name, int16_t& value, int16_t def);
bool PX_UShort(CPropExchange* px, const char* name, uint16_t& value, uint16_t def);
bool PX_Long(CPropExchange* px, const char* name, int32_t& value, int32_t def);
bool PX_ULong(CPropExchange* px, const char* name, uint32_t& value, uint32_t def);
bool PX_Bool(CPropExchange* px, const char* name, bool& value, bool def);
bool PX_Color(CPropExchange* px, const char* name, uint32_t& value, uint32_t def);
bool PX_Float(CPropExchange* px, const char* name, float& value, float def);
bool PX_Double(CPropExchange* px, const char* name, double& value, double def);
bool PX_String(CPropExchange* px, const char* name, std::u16string& value, const std::u16string& def);

} // namespace varnik::com
