// knet-cli: drives one Ethernet driver library (libKnetA.so .. libKnetE.so)
// from the command line, as a measurement program would: open and close
// devices, read and write their records, lock their commands and watch their
// states. Several knet-cli processes share a family the way programs do: the
// first to open becomes the host, the others are its guests.
//
//   knet-cli [-f LETTER] [COMMAND [; COMMAND]...]
//   knet-cli open FAMILY N ADDRESS PORT [CONNECT-MS COMMAND-MS]
//   knet-cli watch FAMILY N [SECONDS]
//   knet-cli stream FAMILY N [--seconds S] [--out FILE] ...  (stream.cpp)
//
// Commands: open N [ADDRESS PORT CONNECT-MS COMMAND-MS], bind, close N,
// getinfo N, getdata N, putinfo N [rate=R] [moda=M], putdata N [moda=M]
// [modify=C], lock N, unlock N, state N, buffer N [dac], start N [dac],
// stop N [dac], dio N in | out WORD | enable WORD, raw N CODE [process]
// (sends a device command: its answer, then the reply's code), calib N read |
// save | write SELECTOR CHANNEL, default N, sleep MS, quit.
//
// Without commands it reads one command a line from standard input, so a
// test can keep a process alive and talk to it. Each command prints one line
// "NAME DEVICE = RESULT [FIELDS]". The open form opens device N at the
// address and exits with 0 only when the open answered 0. The watch form
// follows device N as another process has it open, printing "state S" at
// every link state it sees and "modify M" at every change counter of the
// record, until SECONDS (default 30) have passed.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "varnik/os/clock.h"
#include "varnik/os/process.h"
#include "varnik/quorin/adc_info.h"

namespace {

using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
using DevFn = int32_t (*)(uint32_t);
using LimitFn = int32_t (*)(uint32_t, uint32_t);
using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using BindFn = int32_t (*)(uint32_t, const char*, uint32_t, const char*);
using ReadyExtFn = int32_t (*)(uint32_t, char*, uint32_t*);

struct Library {
    std::string letter;
    void* handle = nullptr;
    void* find(const char* op) const {
        std::string name = std::string("Knet") + op + "_" + letter;
        return handle ? dlsym(handle, name.c_str()) : nullptr;
    }
};

bool load(Library& lib) {
    // A directory named in VARNIK_LIB comes first (tests name the one of the
    // libraries' test builds), then the installation's.
    std::vector<std::filesystem::path> dirs;
    if (const char* d = std::getenv("VARNIK_LIB"); d && *d) dirs.emplace_back(d);
    dirs.emplace_back(varnik::os::installDir() / "lib");
    for (const auto& dir : dirs) {
        auto path = dir / ("libKnet" + lib.letter + ".so");
        if ((lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) return true;
    }
    return false;
}

uint32_t number(const std::vector<std::string>& w, std::size_t i, uint32_t fallback) {
    if (i >= w.size()) return fallback;
    return static_cast<uint32_t>(std::strtoul(w[i].c_str(), nullptr, 0));
}

void describe(std::ostream& out, const _ADC_INFO_EXT& r) {
    out << " serial=" << r.SerialNumberDSP << " rate=" << r.Rate << " moda=0x" << std::hex << r.ModaADC
        << std::dec << " modify=" << r.ModifyCode << " start=" << r.Start;
}

bool g_unknownCommands = false; // then the exit status is 2

// The record carries the command block's address in 32 bits.
uint8_t* commandBlock() {
    static uint8_t* block = [] {
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }();
    return block;
}

// Sets the record fields named key=value in the words from `from` on.
void assign(_ADC_INFO_EXT& rec, const std::vector<std::string>& w, std::size_t from) {
    for (std::size_t i = from; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        if (eq == std::string::npos) continue;
        std::string key = w[i].substr(0, eq);
        uint32_t v = static_cast<uint32_t>(std::strtoul(w[i].c_str() + eq + 1, nullptr, 0));
        if (key == "rate")
            rec.Rate = static_cast<uint16_t>(v);
        else if (key == "moda")
            rec.ModaADC = static_cast<uint16_t>(v);
        else if (key == "modify")
            rec.ModifyCode = static_cast<uint16_t>(v);
    }
}

// One command line for one device, and what it prints after "CMD N = ".
struct Command {
    const Library& lib;
    const std::vector<std::string>& w;
    const char* op; // the row's export, for the commands that share a handler
    uint32_t dev;
    std::ostringstream& out;
    _ADC_INFO_EXT rec{};

    int32_t recordCall(const char* name, uint32_t limit) {
        auto f = reinterpret_cast<RecordFn>(lib.find(name));
        return f ? f(dev, limit, &rec) : 0xFF01;
    }
    std::string word(std::size_t i, const char* fallback) const { return w.size() > i ? w[i] : fallback; }
};

void openCommand(Command& k) {
    auto f = reinterpret_cast<OpenFn>(k.lib.find("Open"));
    const std::string ip = k.word(2, "127.0.0.1");
    k.out << (f ? f(k.dev, number(k.w, 4, 3000), number(k.w, 5, 3000), ip.c_str(), number(k.w, 3, 5000))
                : 0xFF01);
}

void bindCommand(Command& k) {
    auto f = reinterpret_cast<BindFn>(k.lib.find("Bind"));
    const std::string ip = k.word(2, "127.0.0.1");
    const std::string local = k.word(4, "");
    k.out << (f ? f(k.dev, ip.c_str(), number(k.w, 3, 5000), local.c_str()) : 0xFF01);
}

void closeCommand(Command& k) {
    auto f = reinterpret_cast<LimitFn>(k.lib.find("Close"));
    k.out << (f ? f(k.dev, number(k.w, 2, 0)) : 0xFF01);
}

// GetInfo or GetData: the result and the record.
void readRecord(Command& k) {
    k.out << k.recordCall(k.op, number(k.w, 2, 0));
    describe(k.out, k.rec);
}

// PutInfo or PutData of the current record with the fields the line sets.
void writeRecord(Command& k) {
    int32_t r = k.recordCall("GetData", 0);
    if (r == 0) {
        assign(k.rec, k.w, 2);
        r = k.recordCall(k.op, 0);
    }
    k.out << r;
}

struct DigitalRow {
    const char* what;
    const char* op;
    uint32_t _ADC_INFO_EXT::*word; // what the line's value sets (none for a read)
};
constexpr DigitalRow kDigital[] = {
    {"out", "SetDigOutput", &_ADC_INFO_EXT::DigitalOutput},
    {"enable", "SetDigOutEnable", &_ADC_INFO_EXT::DigitalOutEnable},
};

void digitalCommand(Command& k) {
    const std::string what = k.word(2, "in");
    const char* op = "GetDigInput";
    for (const DigitalRow& d : kDigital)
        if (what == d.what) {
            k.rec.*d.word = number(k.w, 3, 0);
            op = d.op;
        }
    k.out << k.recordCall(op, 0) << " input=0x" << std::hex << k.rec.DigitalInput << " output=0x"
          << k.rec.DigitalOutput << " enable=0x" << k.rec.DigitalOutEnable << std::dec;
}

// A command block with the line's code, sent (and its reply received) or processed.
void rawCommand(Command& k) {
    uint8_t* block = commandBlock();
    if (!block) {
        k.out << 0xFF01;
        return;
    }
    std::memset(block, 0, 1024);
    const uint16_t code = static_cast<uint16_t>(number(k.w, 2, 0));
    std::memcpy(block, &code, 2);
    k.rec.CommandBlock = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    k.rec.CommandBlockSize = 1024;
    const bool process = k.word(3, "") == "process";
    int32_t r = k.recordCall(process ? "ProcessCommand" : "SendCommand", 3000);
    if (r == 0 && !process) {
        std::memset(block, 0xFF, 2);
        k.rec.CommandBlockSize = 1024;
        r = k.recordCall("ReceiveCommand", 5000);
    }
    uint16_t replyCode = 0;
    std::memcpy(&replyCode, block, 2);
    k.out << r << " reply=" << (r == 0 ? int(replyCode) : -1);
}

void calibrationCommand(Command& k) {
    const std::string what = k.word(2, "read");
    const char* op = "GetResolution";
    if (what == "save") op = "SaveResolution";
    if (what == "write") {
        k.recordCall("GetData", 0);
        k.rec.TypeADC = static_cast<int16_t>(number(k.w, 3, 2));
        k.rec.Channel = k.rec.ChannelDAC = number(k.w, 4, 0);
        op = "SetResolution";
    }
    k.out << k.recordCall(op, 0);
}

void defaultCommand(Command& k) {
    auto f = reinterpret_cast<LimitFn>(k.lib.find("SetDefaultInfo"));
    k.out << (f ? f(k.dev, 0) : 0xFF01);
}

// An export of the device number alone.
void deviceCall(Command& k) {
    auto f = reinterpret_cast<DevFn>(k.lib.find(k.op));
    k.out << (f ? f(k.dev) : 0xFF01);
}

void stateCommand(Command& k) {
    auto ready = reinterpret_cast<DevFn>(k.lib.find("GetReady"));
    auto ext = reinterpret_cast<ReadyExtFn>(k.lib.find("GetReadyExt"));
    char text[16] = {};
    uint32_t port = 0;
    const int32_t r = ready ? ready(k.dev) : 0xFF01;
    const int32_t e = ext ? ext(k.dev, text, &port) : 0xFF01;
    k.out << r << " ext=" << e << " address=" << text << ":" << port;
}

// Maps the device's ring as the device library does, writes one sample and lets it go.
void bufferCommand(Command& k) {
    k.rec.TypeADC = k.word(2, "") == "dac" ? 1 : 0;
    const int32_t r = k.recordCall("Buffer", 0);
    const uint32_t addr = k.rec.TypeADC ? k.rec.BufferDAC : k.rec.BufferADC;
    const uint32_t size = k.rec.TypeADC ? k.rec.SizeBufferDAC : k.rec.SizeBufferADC;
    k.out << r << " size=" << size << " mapped=" << (addr != 0 ? 1 : 0);
    if (r == 0 && addr != 0) {
        reinterpret_cast<volatile int16_t*>(uintptr_t(addr))[size - 1] = 1;
        k.recordCall("RemBuffer", 0);
    }
}

// Start or Stop of the ADC, or of the DAC with "dac".
void converterCommand(Command& k) {
    k.recordCall("GetData", 0);
    k.rec.TypeADC = k.word(2, "") == "dac" ? 1 : 0;
    k.out << k.recordCall(k.op, 0);
}

struct CommandRow {
    const char* name;
    void (*run)(Command&);
    const char* op;
};
const CommandRow kCommands[] = {
    {"open", openCommand, nullptr},
    {"bind", bindCommand, nullptr},
    {"close", closeCommand, nullptr},
    {"getinfo", readRecord, "GetInfo"},
    {"getdata", readRecord, "GetData"},
    {"putinfo", writeRecord, "PutInfo"},
    {"putdata", writeRecord, "PutData"},
    {"dio", digitalCommand, nullptr},
    {"raw", rawCommand, nullptr},
    {"calib", calibrationCommand, nullptr},
    {"default", defaultCommand, nullptr},
    {"lock", deviceCall, "LockCommands"},
    {"unlock", deviceCall, "UnLockCommands"},
    {"cancel", deviceCall, "CancelOpen"},
    {"getready", deviceCall, "GetReady"},
    {"state", stateCommand, nullptr},
    {"buffer", bufferCommand, nullptr},
    {"start", converterCommand, "Start"},
    {"stop", converterCommand, "Stop"},
};

// Runs one command; false on "quit".
bool run(const Library& lib, const std::vector<std::string>& w) {
    if (w.empty()) return true;
    const std::string& cmd = w[0];
    if (cmd == "quit" || cmd == "exit") return false;
    if (cmd == "sleep") {
        varnik::os::sleepMs(number(w, 1, 0));
        std::cout << "sleep " << number(w, 1, 0) << " = 0" << std::endl;
        return true;
    }
    const uint32_t dev = number(w, 1, 0);
    std::ostringstream out;
    out << cmd << " " << dev << " = ";
    const CommandRow* row = nullptr;
    for (const CommandRow& c : kCommands)
        if (cmd == c.name) row = &c;
    if (row) {
        Command k{lib, w, row->op, dev, out};
        row->run(k);
    } else {
        out << "unknown";
        std::cerr << "knet-cli: unknown command " << cmd << "\n";
        g_unknownCommands = true;
    }
    std::cout << out.str() << std::endl;
    return true;
}

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

} // namespace

bool validLetter(const std::string& letter) {
    return letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'E';
}

int openOnce(const Library& lib, char** argv, int argc) {
    auto f = reinterpret_cast<OpenFn>(lib.find("Open"));
    const uint32_t dev = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    const uint32_t port = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0));
    const uint32_t connect = argc > 6 ? static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 0)) : 3000;
    const uint32_t command = argc > 7 ? static_cast<uint32_t>(std::strtoul(argv[7], nullptr, 0)) : 3000;
    const int32_t r = f ? f(dev, connect, command, argv[4], port) : 0xFF01;
    std::cout << "open " << dev << " = " << r << std::endl;
    if (r != 0) {
        std::cerr << "knet-cli: device " << dev << " at " << argv[4] << ":" << port << " did not open (" << r
                  << ")\n";
        return 1;
    }
    return 0;
}

int watch(const Library& lib, uint32_t dev, uint32_t seconds) {
    auto ready = reinterpret_cast<ReadyExtFn>(lib.find("GetReadyExt"));
    auto data = reinterpret_cast<RecordFn>(lib.find("GetData"));
    if (!ready || !data) {
        std::cerr << "knet-cli: the library lacks GetReadyExt or GetData\n";
        return 1;
    }
    int32_t lastState = -1;
    int lastModify = 0x10000; // no value yet
    const int64_t end = varnik::os::perfCounter() / 1'000'000 + int64_t(seconds) * 1000;
    while (varnik::os::perfCounter() / 1'000'000 < end) {
        char text[16] = {};
        uint32_t port = 0;
        const int32_t state = ready(dev, text, &port);
        if (state != lastState) {
            std::cout << "state " << state << std::endl;
            lastState = state;
        }
        _ADC_INFO_EXT rec{};
        data(dev, 0, &rec);
        const int modify = static_cast<int16_t>(rec.ModifyCode);
        if (rec.BitsADC != 0 && modify != lastModify) {
            std::cout << "modify " << modify << std::endl;
            lastModify = modify;
        }
        varnik::os::sleepMs(20);
    }
    return 0;
}

// Follows a device's ADC ring (stream.cpp).
int streamCommand(const std::function<void*(const char*)>& find, int argc, char** argv);

int main(int argc, char** argv) {
    Library lib;
    lib.letter = "C";
    if (argc > 3 && std::strcmp(argv[1], "stream") == 0 && validLetter(argv[2])) {
        lib.letter = argv[2];
        if (!load(lib)) {
            std::cerr << "knet-cli: cannot load libKnet" << lib.letter << ".so: " << dlerror() << "\n";
            return 1;
        }
        return streamCommand([&](const char* op) { return lib.find(op); }, argc, argv);
    }
    if (argc > 3 && (std::strcmp(argv[1], "open") == 0 || std::strcmp(argv[1], "watch") == 0) &&
        validLetter(argv[2])) {
        lib.letter = argv[2];
        const bool isOpen = argv[1][0] == 'o';
        if (isOpen && argc < 6) {
            std::cerr << "knet-cli: open FAMILY N ADDRESS PORT [CONNECT-MS COMMAND-MS]\n";
            return 2;
        }
        if (!load(lib)) {
            std::cerr << "knet-cli: cannot load libKnet" << lib.letter << ".so: " << dlerror() << "\n";
            return 1;
        }
        if (isOpen) return openOnce(lib, argv, argc);
        const uint32_t seconds = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)) : 30;
        return watch(lib, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)), seconds);
    }
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-f") == 0) {
        lib.letter = argv[i + 1];
        i += 2;
    }
    if (!validLetter(lib.letter)) {
        std::cerr << "knet-cli: family must be one of A, B, C, D, E\n";
        return 2;
    }
    if (!load(lib)) {
        std::cerr << "knet-cli: cannot load libKnet" << lib.letter << ".so: " << dlerror() << "\n";
        return 1;
    }
    if (i < argc) {
        std::vector<std::string> words;
        for (; i <= argc; ++i) {
            if (i == argc || std::strcmp(argv[i], ";") == 0) {
                if (!run(lib, words)) break;
                words.clear();
            } else {
                words.emplace_back(argv[i]);
            }
        }
        return g_unknownCommands ? 2 : 0;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);)
        if (!run(lib, split(line))) break;
    return g_unknownCommands ? 2 : 0;
}
