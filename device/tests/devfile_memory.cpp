// The memory-target path of the file transfer over a family's own
// operations, for the outside check while a family with memory targets has
// no command operations: `devfile_memory put|get TYPE INDEX NAME FILE`
// transfers as devfile does, with the family's table allowed memory targets.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core.h"
#include "devfile.h"
#include "varnik/os/driver.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

using namespace varnik::quorin;

int main(int argc, char** argv) {
    if (argc != 6) return std::fprintf(stderr, "usage: devfile_memory put|get TYPE INDEX NAME FILE\n"), 2;
    varnik::os::driver::registerProvider(varnik_driver_provider());
    const std::string cmd = argv[1];
    const int32_t type = std::stoi(argv[2]), index = std::stoi(argv[3]);
    const TypeTraits* t = traitsOf(type);
    if (!t || !t->family) return std::fprintf(stderr, "devfile_memory: no family of type %d\n", type), 2;
    Family& f = *t->family;
    if (KOpen(type, index) != 0) return std::fprintf(stderr, "devfile_memory: KOpen failed\n"), 1;
    TransferTable table;
    table.lock = f.lockCommands;
    table.unlock = f.unLockCommands;
    table.getData = f.getData;
    table.sendCommand = f.sendCommand;
    table.receiveCommand = f.receiveCommand;
    table.memoryTargets = 1;
    const int32_t slot = t->slotBase + index;
    int32_t r;
    if (cmd == "put") {
        std::ifstream in(argv[5], std::ios::binary);
        std::vector<char> data(std::istreambuf_iterator<char>(in), {});
        r = DevFile_SaveFile(table, slot, argv[4], data.data(), uint32_t(data.size()));
    } else {
        std::vector<char> data(65536);
        uint32_t n = uint32_t(data.size());
        r = DevFile_ReadFile(table, slot, argv[4], data.data(), &n);
        if (r == 0) std::ofstream(argv[5], std::ios::binary).write(data.data(), n);
    }
    KClose(type, index);
    if (r != 0) return std::fprintf(stderr, "devfile_memory: 0x%X\n", unsigned(r)), 1;
    return 0;
}
