// Fuzz target of the settings store's text files: any bytes as machine.ini.
// The store reads the file, everything it holds is walked and read back by
// kind, then one value is written elsewhere, which makes the store write the
// whole tree out again: what was read must survive that write unchanged. A
// file the store refuses is set aside and the root starts empty, which the
// same comparison covers.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"

using namespace varnik::os;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProbeKey = "VarnikFuzzProbe";

void walk(const std::string& key, std::string& out, int depth) {
    if (depth > 64) return;
    for (const auto& name : settings::valueNames(Root::Machine, key)) {
        out += key + "|" + name + "=";
        switch (settings::kindOf(Root::Machine, key, name).value_or(ValueKind::String)) {
        case ValueKind::String:
            out += "s:" + settings::getString(Root::Machine, key, name).value_or("<none>");
            break;
        case ValueKind::Dword:
            out += "d:" + std::to_string(settings::getDword(Root::Machine, key, name).value_or(0));
            break;
        case ValueKind::Qword:
            out += "q:" + std::to_string(settings::getQword(Root::Machine, key, name).value_or(0));
            break;
        case ValueKind::Binary:
            for (uint8_t b : settings::getBinary(Root::Machine, key, name).value_or(std::vector<uint8_t>{}))
                out += std::to_string(b) + ",";
            break;
        }
        out += "\n";
    }
    for (const auto& sub : settings::subkeys(Root::Machine, key)) {
        if (key.empty() && equalsNoCase(sub, kProbeKey)) continue;
        // A key part written as \x2F or \x5C names a key the '/'-separated paths
        // of the interface cannot reach (as a registry key name holds no
        // separator); the file keeps it through every write, unread.
        if (sub.find_first_of("/\\") != std::string::npos) {
            out += "[" + key + "|unreachable " + sub + "]\n";
            continue;
        }
        const std::string path = key.empty() ? sub : key + "/" + sub;
        out += "[" + path + "]\n";
        walk(path, out, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    varnik::fuzz::scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path config = varnik::fuzz::scratchDir() / "config";
    const fs::path file = config / "machine.ini", tmp = config / "machine.ini.new";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // A rename gives the file a new identity, as the store's own writes do.
    fs::rename(tmp, file);

    std::string before, after;
    walk("", before, 0);
    if (!settings::setDword(Root::Machine, kProbeKey, "Written", 1)) std::abort();
    walk("", after, 0);
    if (before != after) {
        std::fprintf(stderr, "settings changed by a write:\n--- read\n%s--- after\n%s", before.c_str(),
                     after.c_str());
        std::abort();
    }

    std::error_code ec;
    for (const auto& e : fs::directory_iterator(config, ec))
        fs::remove(e.path(), ec);
    return 0;
}
