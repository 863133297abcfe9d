// tabrel-cli: the structure logger from the command line.
//
//   tabrel-cli write FILE TYPE DEVICE MODULE PROCESS CHANNEL SECONDS [--count N] [--size BYTES] [--ticks T]
//   tabrel-cli register FILE DESCRIPTOR.bin...
//   tabrel-cli read FILE BEGIN END TYPES DEVICES PROCESSES MODULES CHANNELS   (records as JSON lines)
//   tabrel-cli descriptors FILE                                               (one hex line each)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tabrel/logger.h"

namespace {

// A number of the command line (decimal, 0x hexadecimal or 0 octal, as the
// logger's filters read them); anything else ends the program with a message.
uint64_t Num(const std::string& s) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = s.empty() || s[0] == '-' ? 0 : std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || s[0] == '-' || errno != 0 || !end || *end != '\0') {
        std::cerr << "tabrel-cli: \"" << s << "\" is not a number\n";
        std::exit(2);
    }
    return v;
}

// The logger opens (and so creates) the file it is given; reading a file that is
// not there is a mistake of the user, told instead of making an empty database.
bool LoggerFileExists(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) return true;
    const size_t slash = name.rfind('/');
    const bool named = name.find(".sqlite", slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
    return !named && fs::is_regular_file(name + ".sqlite", ec);
}

int Usage() {
    std::cerr << "usage: tabrel-cli write|register|read|descriptors FILE ...\n";
    return 2;
}

std::string Hex(const std::vector<uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

template <typename F> bool Wait(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits for the logger's reading thread; true when it read everything.
bool ReadDone(CLogger& logger, LoggerThreadID thread) {
    Wait([&] {
        auto s = logger.GetReadResult(thread);
        return s == StatusDone || s == StatusFailed;
    });
    return logger.GetReadResult(thread) == StatusDone;
}

// The options of "write" after its seven fixed arguments, each a number.
struct WriteOptions {
    uint32_t count = 1, size = 64, ticks = 0;
};

constexpr struct {
    const char* name;
    uint32_t WriteOptions::*value;
} kWriteOptions[] = {
    {"--count", &WriteOptions::count},
    {"--size", &WriteOptions::size},
    {"--ticks", &WriteOptions::ticks},
};

// False for an option that "write" does not know.
bool ParseWriteOptions(const std::vector<std::string>& a, WriteOptions& o) {
    for (size_t i = 8; i + 1 < a.size(); i += 2) {
        bool known = false;
        for (const auto& option : kWriteOptions)
            if (a[i] == option.name) {
                o.*option.value = uint32_t(Num(a[i + 1]));
                known = true;
                break;
            }
        if (!known) return false;
    }
    return true;
}

// write FILE TYPE DEVICE MODULE PROCESS CHANNEL SECONDS [options]: count
// structures, the n-th a second and a nanosecond later than the one before,
// their bodies filled with a counting pattern.
int WriteCommand(CLogger& logger, const std::string&, const std::vector<std::string>& a) {
    if (a.size() < 8) return Usage();
    WriteOptions o;
    if (!ParseWriteOptions(a, o)) return Usage();
    std::vector<uint64_t> words((o.size + 7) / 8);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    for (uint32_t n = 0; n < o.count; ++n) {
        if (ktOpenStructure(h, uint32_t(Num(a[2])), o.size) != 0) {
            std::cerr << "tabrel-cli: bad type or size\n";
            return 2;
        }
        h->device_id = Num(a[3]);
        h->module_id = uint32_t(Num(a[4]));
        h->process_id = uint16_t(Num(a[5]));
        h->channel_id = uint16_t(Num(a[6]));
        h->seconds = Num(a[7]) + n;
        h->nanoseconds = n;
        h->ticks = o.ticks;
        auto* p = reinterpret_cast<uint8_t*>(h);
        for (uint32_t i = 40; i + 8 < o.size; ++i)
            p[i] = uint8_t(n + i);
        ktCloseStructure(h);
        int32_t r = logger.Write(*h);
        if (r != 0) {
            std::cerr << "tabrel-cli: write refused, code " << r << "\n";
            return 1;
        }
    }
    return 0;
}

// register FILE DESCRIPTOR.bin...: each file one descriptor.
int RegisterCommand(CLogger& logger, const std::string&, const std::vector<std::string>& a) {
    std::vector<std::vector<uint64_t>> storage;
    std::vector<const KytHeader*> descriptors;
    for (size_t i = 2; i < a.size(); ++i) {
        std::ifstream f(a[i], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.size() < 48) {
            std::cerr << "tabrel-cli: " << a[i] << " is no descriptor\n";
            return 2;
        }
        storage.emplace_back((bytes.size() + 7) / 8);
        std::memcpy(storage.back().data(), bytes.data(), bytes.size());
        descriptors.push_back(reinterpret_cast<const KytHeader*>(storage.back().data()));
    }
    if (int32_t r = logger.Register(descriptors); r != 0) {
        std::cerr << "tabrel-cli: registering the descriptors refused, code " << r << "\n";
        return 1;
    }
    return 0;
}

// One record as a JSON line.
void PrintRecord(const kyt::sql::KytRecord& r) {
    char guid[40], mark[32];
    std::snprintf(guid, sizeof guid, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", r.row_guid.Data1,
                  r.row_guid.Data2, r.row_guid.Data3, r.row_guid.Data4[0], r.row_guid.Data4[1],
                  r.row_guid.Data4[2], r.row_guid.Data4[3], r.row_guid.Data4[4], r.row_guid.Data4[5],
                  r.row_guid.Data4[6], r.row_guid.Data4[7]);
    std::strftime(mark, sizeof mark, "%Y-%m-%d %H:%M:%S", &r.time_mark);
    std::cout << "{\"row_guid\":\"" << guid << "\",\"time_mark\":\"" << mark << "\",\"type\":" << r.type
              << ",\"device_id\":" << r.device_id << ",\"module_id\":" << r.module_id
              << ",\"process_id\":" << r.process_id << ",\"channel_id\":" << r.channel_id
              << ",\"seconds\":" << r.seconds << ",\"nanoseconds\":" << r.nanoseconds
              << ",\"ticks\":" << r.ticks << ",\"validation\":" << r.validation << ",\"structure\":\""
              << Hex(r.structure) << "\"}\n";
}

// read FILE BEGIN END TYPES DEVICES PROCESSES MODULES CHANNELS: the records
// the filters select.
int ReadCommand(CLogger& logger, const std::string& name, const std::vector<std::string>& a) {
    if (a.size() < 9) return Usage();
    std::list<kyt::sql::KytRecord> records;
    if (int32_t r = logger.Read(&records, a[2], a[3], a[4], a[5], a[6], a[7], a[8]); r != 0) {
        std::cerr << "tabrel-cli: reading " << a[1] << " refused, code " << r << "\n";
        return 1;
    }
    if (!ReadDone(logger, ThreadIdRead)) {
        std::cerr << "tabrel-cli: reading " << name << " failed\n";
        return 1;
    }
    for (const auto& r : records)
        PrintRecord(r);
    return 0;
}

// descriptors FILE: the registered descriptors.
int DescriptorsCommand(CLogger& logger, const std::string& name, const std::vector<std::string>& a) {
    std::list<std::vector<uint8_t>> descs;
    if (int32_t r = logger.ReadRegister(descs); r != 0) {
        std::cerr << "tabrel-cli: reading the descriptors of " << a[1] << " refused, code " << r << "\n";
        return 1;
    }
    if (!ReadDone(logger, ThreadIdReadRegister)) {
        std::cerr << "tabrel-cli: reading the descriptors of " << name << " failed\n";
        return 1;
    }
    for (const auto& d : descs)
        std::cout << Hex(d) << "\n";
    return 0;
}

// The commands: name, whether the file must be there already (reading), and
// what runs over the opened logger and the logger's file name.
constexpr struct {
    const char* name;
    bool reads;
    int (*run)(CLogger& logger, const std::string& name, const std::vector<std::string>& a);
} kCommands[] = {
    {"write", false, WriteCommand},
    {"register", false, RegisterCommand},
    {"read", true, ReadCommand},
    {"descriptors", true, DescriptorsCommand},
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() < 2) return Usage();
    const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                       [&](const auto& c) { return a[0] == c.name; });
    if (command == std::end(kCommands)) return Usage();
    if (command->reads && !LoggerFileExists(a[1])) {
        std::cerr << "tabrel-cli: no logger file " << a[1] << "\n";
        return 1;
    }
    CLogger logger("tabrel-cli", a[1], "");
    std::string name;
    if (logger.GetFileName(name) != 0) {
        std::cerr << "tabrel-cli: cannot open " << a[1] << "\n";
        return 1;
    }
    return command->run(logger, name, a);
}
