// The settings store that stands for the registry and the MFC profile.
//
// Two roots, the machine's and the user's, each a tree of keys with named
// values of four kinds. Keys are paths with '/' or '\\' between their parts
// ("SOFTWARE/KYT/Varnik"); key and value names match without case, as in the
// registry, and keep the case they were written with. Each root is one
// human-readable text file under configDir() (machine.ini, user.ini); every
// change re-reads the file under an exclusive file lock, applies itself and
// renames a temporary file over it, so two processes writing at once lose
// nothing. A file that fails to parse is renamed aside with a ".corrupt-<time>"
// suffix, reported in the event log, and the root starts empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::os {

enum class Root { Machine, User };
enum class ValueKind { String, Dword, Qword, Binary };

namespace settings {

std::optional<std::string> getString(Root root, std::string_view key, std::string_view name);
std::optional<uint32_t> getDword(Root root, std::string_view key, std::string_view name);
std::optional<uint64_t> getQword(Root root, std::string_view key, std::string_view name);
std::optional<std::vector<uint8_t>> getBinary(Root root, std::string_view key, std::string_view name);
std::optional<ValueKind> kindOf(Root root, std::string_view key, std::string_view name);

// Each write creates the key and its parents; false only when the file cannot be written.
bool setString(Root root, std::string_view key, std::string_view name, std::string_view value);
bool setDword(Root root, std::string_view key, std::string_view name, uint32_t value);
bool setQword(Root root, std::string_view key, std::string_view name, uint64_t value);
bool setBinary(Root root, std::string_view key, std::string_view name, const void* data, std::size_t size);

bool keyExists(Root root, std::string_view key);
std::vector<std::string> subkeys(Root root, std::string_view key);
std::vector<std::string> valueNames(Root root, std::string_view key);
bool deleteValue(Root root, std::string_view key, std::string_view name);
bool deleteKey(Root root, std::string_view key); // with its subkeys

} // namespace settings

// The MFC profile of one program: sections and entries under the user root,
// key "Software/<company>/<program>/<section>".
class Profile {
public:
    explicit Profile(std::string program, std::string company = "KYT");
    int32_t getInt(std::string_view section, std::string_view entry, int32_t defaultValue) const;
    std::string getString(std::string_view section, std::string_view entry,
                          std::string_view defaultValue = {}) const;
    std::optional<std::vector<uint8_t>> getBinary(std::string_view section, std::string_view entry) const;
    bool writeInt(std::string_view section, std::string_view entry, int32_t value) const;
    bool writeString(std::string_view section, std::string_view entry, std::string_view value) const;
    bool writeBinary(std::string_view section, std::string_view entry, const void* data,
                     std::size_t size) const;
    std::string key(std::string_view section) const;

private:
    std::string base_;
};

// The product key of the machine root that holds DirLog, DirConfig and the like.
inline constexpr std::string_view kProductKey = "SOFTWARE/KYT/Varnik";

} // namespace varnik::os
