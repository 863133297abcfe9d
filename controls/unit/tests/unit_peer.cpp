// unit-peer NAME: leaves a slot and an exchange block with known fields in
// place for an outside reader: prints the block's and the slot table's
// files, then "ready", and holds both until standard input ends.
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "unit_block.h"
#include "varnik/os/names.h"
#include "varnik/os/shm.h"

using namespace varnik::unit;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: unit-peer NAME\n");
        return 2;
    }
    const std::string name = argv[1];
    UnitSlotTable* table = UnitSlotTable::instance();
    std::error_code ec;
    auto shm =
        varnik::os::SharedMemory::open(name, sizeof(UnitExchangeBlock), varnik::os::OpenMode::CreateNew, ec);
    if (!table || !shm) {
        std::fprintf(stderr, "unit-peer: no slot table or block: %s\n", ec.message().c_str());
        return 1;
    }
    table->put(3, 4242, name);
    auto& b = *static_cast<UnitExchangeBlock*>(shm->data());
    b.starterHost = 0x11;
    b.starterControl = 0x22;
    b.programWindow = 0x33;
    b.programControl = 0x44;
    b.notifyProgram = 1;
    setFlag(b, Flag::ParamFree, true);
    b.dataState = kDataReady;
    b.paramKind = kParamWide;
    b.dataParam = -7;
    b.dataCount = 3;
    b.paramNumber = 12;
    b.paramValue = 2.5;
    std::strcpy(b.paramText, "\xEF\xF0\xE8"); // code page 1251
    std::memcpy(b.paramWideText, u"мир", 8);
    std::strcpy(b.dataText, "mail");
    b.dataTextSet = 1;
    b.dataValues[0] = 1.5f;
    b.dataValues[kMaxValues - 1] = -4.0f;
    std::printf("/dev/shm%s\n/dev/shm%s\nready\n", varnik::os::mapObjectName(name).posix.c_str(),
                varnik::os::mapObjectName(UnitSlotTable::kBlockName).posix.c_str());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    table->release(3);
    return 0;
}
