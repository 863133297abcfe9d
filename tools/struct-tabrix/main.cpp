// tabrix-cli: the logger-service client from the command line.
//
//   tabrix-cli [--signal DIR] [--compressed DIR] write TYPE DEVICE MODULE PROCESS CHANNEL SECONDS
//              [--count N] [--step S] [--size BYTES]
//   tabrix-cli [...] parts START END MODE            (START, END: seconds since 1970, UTC)
//   tabrix-cli [...] read START END MODE TYPE DEVICE MODULE PROCESS CHANNEL   (bytes to stdout)
//   tabrix-cli [...] def-save FILE [DEVICE MODULE PROCESS CHANNEL]
//   tabrix-cli [...] def-load TYPE [DEVICE MODULE PROCESS CHANNEL]            (bytes to stdout)
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tabrix/tabrix.h"
#include "varnik/os/text.h"
#include "venmor/KytHeader.h"

namespace {

// A number of the command line (decimal, 0x hexadecimal or 0 octal); anything
// else ends the program with a message.
uint64_t Num(const std::string& s) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would make
    // a good number look bad.
    errno = 0;
    // A leading minus is refused up front, because strtoull would accept it and wrap the value to
    // a huge one. Base 0 picks the radix from the prefix: "10" is 10, "010" is 8 and "0x10" is 16.
    unsigned long long v = s.empty() || s[0] == '-' ? 0 : std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || s[0] == '-' || errno != 0 || !end || *end != '\0') {
        std::cerr << "tabrix-cli: \"" << s << "\" is not a number\n";
        std::exit(2);
    }
    return v;
}

// Writes the raw bytes with no newline, so that redirected output holds exactly the data; a null
// pointer or zero size writes nothing.
void Out(const uint8_t* bytes, uint32_t size) {
    if (bytes && size) std::fwrite(bytes, 1, size, stdout);
}

int Usage() {
    std::cerr
        << "usage: tabrix-cli [--signal DIR] [--compressed DIR] write|parts|read|def-save|def-load ...\n";
    return 2;
}

// Takes device, module, process and channel from a[at] on. With fewer than four arguments left it
// returns a default id, ignoring those that are there.
STabrelStructureId IdFrom(const std::vector<std::string>& a, size_t at) {
    if (a.size() < at + 4) return {};
    return STabrelStructureId(Num(a[at]), uint32_t(Num(a[at + 1])), uint16_t(Num(a[at + 2])),
                              uint16_t(Num(a[at + 3])));
}

int Write(CTabrix& client, const std::vector<std::string>& a) {
    if (a.size() < 7) return Usage();
    uint32_t count = 1, size = 64;
    uint64_t step = 1;
    // a[0] is the command and a[1] to a[6] are the fixed arguments, so the option pairs start at
    // 7.
    for (size_t i = 7; i + 1 < a.size(); i += 2) {
        if (a[i] == "--count")
            count = uint32_t(Num(a[i + 1]));
        else if (a[i] == "--step")
            step = Num(a[i + 1]);
        else if (a[i] == "--size")
            size = uint32_t(Num(a[i + 1]));
        else
            return Usage();
    }
    // 40 bytes before the payload and 8 after it make 48, so 49 is the smallest size with a
    // payload byte.
    if (size < 49 || size > 16383) {
        std::cerr << "tabrix-cli: size must be 49..16383\n";
        return 2;
    }
    // Words of 64 bits give the header its alignment; the size is rounded up, so 49 bytes take 7
    // words.
    std::vector<uint64_t> storage((size + 7) / 8);
    auto* h = reinterpret_cast<KytHeader*>(storage.data());
    uint32_t written = 0;
    for (uint32_t n = 0; n < count; ++n) {
        // The same storage serves each structure in turn, so the header is opened anew every time.
        if (int32_t rc = ktOpenStructure(h, uint32_t(Num(a[1])), size); rc != 0) {
            std::cerr << "tabrix-cli: no structure of type " << a[1] << " can be made (" << rc << ")\n";
            return 2;
        }
        h->device_id = Num(a[2]);
        h->module_id = uint32_t(Num(a[3]));
        h->process_id = uint16_t(Num(a[4]));
        h->channel_id = uint16_t(Num(a[5]));
        // With SECONDS 100 and step 10 the times are 100, 110, 120. The nanoseconds count up as
        // well, so neighbours differ even with step 0, and the remainder keeps them below one
        // second.
        h->seconds = Num(a[6]) + n * step;
        h->nanoseconds = n % 1000000000u;
        auto* payload = reinterpret_cast<uint8_t*>(h) + 40;
        // Stops 8 bytes short of the end: size 64 fills bytes 40 to 55. The pattern starts 31
        // higher for each structure, so payload[3] of structure 2 is 65.
        for (uint32_t i = 0; i + 48 < size; ++i)
            payload[i] = uint8_t(n * 31 + i);
        ktCloseStructure(h);
        int32_t r;
        // Starts again for each structure, which may thus wait about 10 seconds (2000 sleeps of 5
        // ms). A result still 0 after that leaves the structure uncounted, and the loop goes on
        // with the next.
        int waits = 0;
        // A full ring drops the structure: wait for the service to read.
        while ((r = client.writeStructureToBuff(h)) == 0 && waits++ < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A negative result is not retried and ends the command at once, without printing a count.
        if (r < 0) {
            std::cerr << "tabrix-cli: no stream buffer for structure " << n << "\n";
            return 1;
        }
        if (r > 0) ++written;
    }
    std::cout << written << "\n";
    if (written == count) return 0;
    // Sends the count out first, so that it precedes the message where both streams share a
    // terminal.
    std::cout.flush();
    std::cerr << "tabrix-cli: " << count - written << " of " << count
              << " structures were dropped: their ring stayed full\n";
    return 1;
}

// Puts a backslash before quotes and backslashes, so a\b comes out as "a\\b".
std::string Quote(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    std::u16string signal, compressed;
    bool folders = false;
    // Removes the folder options from the front, in either order, so that a[0] is the command and
    // the fixed positions below hold. An option without its value stays in a[0], matches no
    // command and ends in Usage.
    while (a.size() >= 2 && (a[0] == "--signal" || a[0] == "--compressed")) {
        (a[0] == "--signal" ? signal : compressed) = varnik::os::utf8ToUtf16(a[1]);
        folders = true;
        a.erase(a.begin(), a.begin() + 2);
    }
    if (a.empty()) return Usage();
    const bool writer = a[0] == "write";
    // Both arms create a CTabrix, so client is built in place without a copy or move. The flag is
    // false for "write" alone.
    CTabrix client = folders ? CTabrix(signal, compressed, !writer) : CTabrix(!writer);
    if (writer) return Write(client, a);
    if (a[0] == "parts" || a[0] == "read") {
        if (a.size() < 4) return Usage();
        // END counts as a whole second: 100 to 100 spans 100.000000000 to 100.999999999. For
        // "read" this is the only call that passes the span and mode, so it has to precede
        // openReadStructuresFromFiles, which gets just the type and stream.
        client.readStructuresParts(CKytTime(Num(a[1]), 0), CKytTime(Num(a[2]), 999999999), int32_t(Num(a[3])),
                                   nullptr);
        if (a[0] == "parts") {
            std::vector<STabrelReadPart> parts;
            std::vector<uint32_t> types;
            client.readStructuresParts(&parts, &types, CKytTime(Num(a[1]), 0), CKytTime(Num(a[2]), 999999999),
                                       int32_t(Num(a[3])), nullptr);
            for (const auto& p : parts)
                std::cout << "{\"type\":" << p.type << ",\"device_id\":" << p.device_id
                          << ",\"module_id\":" << p.module_id << ",\"process_id\":" << p.process_id
                          << ",\"channel_id\":" << p.channel_id
                          << ",\"path\":" << Quote(varnik::os::utf16ToUtf8(p.path))
                          << ",\"start\":" << p.start_offset << ",\"end\":" << p.end_offset << "}\n";
            return 0;
        }
        if (a.size() < 9) return Usage();
        client.openReadStructuresFromFiles(uint32_t(Num(a[4])), IdFrom(a, 5));
        Out(client.getStructuresFromFiles(), client.getStructuresFromFilesSz());
        return 0;
    }
    if (a[0] == "def-save") {
        if (a.size() < 2) return Usage();
        // Opening at the end makes tellg give the length. A file that cannot be opened counts as
        // length 0 and is refused with the same message.
        std::ifstream f(a[1], std::ios::binary | std::ios::ate);
        std::streamoff length = f ? std::streamoff(f.tellg()) : 0;
        if (length < 48 || length > 65535) {
            std::cerr << "tabrix-cli: not a descriptor\n";
            return 2;
        }
        std::vector<uint64_t> storage(size_t(length + 7) / 8);
        // The stream still stands at the end after measuring, so it is moved back before the read.
        f.seekg(0);
        f.read(reinterpret_cast<char*>(storage.data()), length);
        auto* h = reinterpret_cast<const KytHeader*>(storage.data());
        // The size field comes from the file itself, so it is checked against the bytes read
        // before the client gets the pointer. A file longer than its descriptor is accepted.
        if (h->size > uint64_t(length)) {
            std::cerr << "tabrix-cli: the descriptor is longer than its file\n";
            return 2;
        }
        int32_t r = client.saveStructureDefinition(h, IdFrom(a, 2));
        // The result code goes to standard output on success and failure alike; 0 means saved.
        std::cout << r << "\n";
        if (r == 0) return 0;
        std::cout.flush();
        std::cerr << "tabrix-cli: the definition was not saved (" << r << ")\n";
        return 1;
    }
    if (a[0] == "def-load") {
        if (a.size() < 2) return Usage();
        client.openReadStructureDefinition(uint32_t(Num(a[1])), IdFrom(a, 2));
        Out(client.getReadStructureDefinition(), client.getReadStructureDefinitionSz());
        // Size 0 means that nothing was found, and Out has then written nothing.
        if (client.getReadStructureDefinitionSz()) return 0;
        std::cerr << "tabrix-cli: no definition of type " << a[1] << " for that stream\n";
        return 1;
    }
    return Usage();
}
