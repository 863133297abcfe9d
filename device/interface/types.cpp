// The table of device types with the families' and the boards' operation
// tables, and the table of default device names: the only place where a type
// code stands beside what it means. The rate and channel tables (rates.cpp,
// channels.cpp) are keyed by a type row's tag, and their per-type state by
// the row's place in this table.
//
// Adding a back-end: write its operations in device/families/<tag>/ with a
// `FamilyRow` (family_row.h) where its record setters are the shared ones,
// and a fill function there (as fillOscOperations) that sets the entries of
// its Family; call it from the family's row below and set the columns it
// needs; give it rows of its tag in rates.cpp and channels.cpp; then give it
// a case table of its exports in device/tests/, as the oscilloscope family
// has in table_test.cpp. An entry left null keeps its exports at 0xFF00; the
// walk of the table in table_test.cpp checks both.
#include <array>
#include <map>
#include <string>

#include "boards.h"
#include "core.h"
#include "dispatch.h"
#include "file_ops.h"
#include "network.h"
#include "ports.h"
#include "rates.h"

namespace varnik::quorin {

// The fill functions of the back-ends in device/families/.
void fillFamAOperations(Family& f);
void fillFamEOperations(Family& f);
void fillFamFOperations(Family& f);
void fillFamCOperations(Family& f);
void fillFamDOperations(Family& f);
void fillFamBOperations(Family& f);
Operations& kdsOperations(); // the device-server guest's (device/server)
// The guest's row: its operations, with packet getters that answer its interrupt sizes.
Operations& kdsRow() {
    static Operations* o = [] {
        rates::fillRateOperations("Kds",
                                  kdsOperations()); // presence getters, before the packet rules read them
        guestWithNetwork();                         // readiness and the calibration store
        fillInterruptPackets<kdsOperations>(kdsOperations());
        kdsOperations().findSoftAtten = guestSoftAtten;
        return &kdsOperations();
    }();
    return *o;
}

namespace {
constexpr const char* kLockG = "Global\\Varnik.Driver.FamG.Lock.";
constexpr const char* kLockH = "Global\\Varnik.Driver.FamH.Lock.";
constexpr const char* kLockOsc = "Global\\Varnik.Driver.FamOsc.Lock.";
constexpr const char* kLockA = "Global\\Varnik.Driver.FamA.Lock.";
constexpr const char* kLockE = "Global\\Varnik.Driver.FamE.Lock.";
constexpr const char* kLockC = "Global\\Varnik.Driver.FamC.Lock.";
constexpr const char* kLockD = "Global\\Varnik.Driver.FamD.Lock.";
constexpr const char* kLockB = "Global\\Varnik.Driver.FamB.Lock.";

conn::Internal::Dll* transportA() {
    return &conn::objects().a;
}
conn::Internal::Dll* transportE() {
    return &conn::objects().e;
}
conn::Internal::Dll* transportC() {
    return &conn::objects().c;
}
conn::Internal::Dll* transportD() {
    return &conn::objects().d;
}
conn::Internal::Dll* transportF() {
    return &conn::objects().f;
}
conn::Internal::Dll* transportB() {
    return &conn::objects().b;
}
conn::Internal::Dll* transportG() {
    return &conn::objects().g;
}
conn::Internal::Dll* transportOsc() {
    return &conn::objects().osc;
}
HoldWords* holdsOsc() {
    return &oscHolds();
}
HoldWords* holdsG() {
    return &famGHolds();
}

template <Family& (*F)()>
Family* makeFamily(const char* tag, int32_t type, int32_t maxSlot, uint32_t recordSize, const char* prefix,
                   LockRule lock, int32_t flag, conn::Internal::Dll* (*transport)(), HoldWords* (*holds)()) {
    auto* f = new Family; // kept for the process: handles may be used during exit
    f->tag = tag;
    f->type = type;
    f->maxSlot = maxSlot;
    f->recordSize = recordSize;
    f->lockPrefix = prefix;
    f->lock = lock;
    f->flag = flag;
    f->transport = transport;
    f->holds = holds;
    f->slots.resize(size_t(maxSlot) + 1);
    f->open = frameOpen<F>;
    f->close = frameClose<F>;
    f->getData = frameGetData<F>;
    f->putData = framePutData<F>;
    return f;
}

// Board entries that the frame runs inline, bound to their row's type.
template <int32_t T> int32_t boardHalt(int32_t index) {
    return olderBoardHalt(*traitsOf(T), index);
}
template <int32_t T, bool UnlockAgain> int32_t boardReset(int32_t index) {
    return driverBoardReset(*traitsOf(T), index, UnlockAgain);
}
// DSP memory of the single-slot older boards: a count of 32-bit words at a DSP address.
template <int32_t T> int32_t boardLoad(int32_t index, void* data, int32_t count, int32_t address) {
    return direct::dspMemory(*direct::boardType(T), index, data, count, address, true);
}
template <int32_t T> int32_t boardUnload(int32_t index, void* data, int32_t count, int32_t address) {
    return direct::dspMemory(*direct::boardType(T), index, data, count, address, false);
}

// The guest's operations with the presence entries the interface serves.
Board* makeBoard(int32_t interrupt = 0, int32_t interruptRev5 = 0, double rate = 0) {
    auto* b = new Board;
    b->halfInterrupt = interrupt;
    b->halfInterruptRev5 = interruptRev5;
    b->halfRate = rate;
    return b;
}
template <int32_t T> Board* olderBoard() {
    Board* b = makeBoard();
    b->stopDSP = boardHalt<T>;
    b->loadDSP = boardLoad<T>;
    b->unloadDSP = boardUnload<T>;
    return b;
}
template <int32_t T, bool UnlockAgain> Board* newerBoard() {
    Board* b = makeBoard();
    b->stopDSP = boardReset<T, UnlockAgain>;
    return b;
}
} // namespace

Family& famOsc() {
    static Family* f = [] {
        Family* o = makeFamily<famOsc>("Osc", 13, 4, 1176, kLockOsc, LockRule::UsbOnly, kBluetooth,
                                       transportOsc, holdsOsc);
        o->closesLock = true;
        o->libraryLock = false; // its Bluetooth path takes no lock
        o->refuseAnyHold = true;
        fillOscOperations(*o);
        rates::fillRateOperations(o->tag, *o); // the rate operations the interface serves inline
        fillPortOperations<famOsc>(*o, {.setSizeDAC = false, .setQuantityDAC = false, .packetDAC = false});
        fillNetworkOperations(*o);
        return o;
    }();
    return *f;
}
Family& famG() {
    static Family* f = [] {
        Family* g = makeFamily<famG>("FamG", 10, 273, 1176, kLockG, LockRule::UsbOnly, kBluetooth, transportG,
                                     holdsG);
        g->secondRange = 137;
        g->secondType = 4106;
        g->closesLock = true;
        g->stopDSP = frameStopDSP<famG>;
        fillFamGOperations(*g);
        rates::fillRateOperations(g->tag, *g); // the rate operations the interface serves inline
        fillPortOperations<famG>(*g, {.digitalMode = PortRules::Mode::Modes,
                                      .pwm = true,
                                      .defaultInfo = true,
                                      .defaultByLibrary = false});
        fillFileOperations(*g, {});
        fillNetworkOperations(*g);
        return g;
    }();
    return *f;
}
Family& famH() {
    static Family* f = [] {
        Family* h = makeFamily<famH>("FamH", 12, 7, 2048, kLockH, LockRule::WithHandle, 0, nullptr, nullptr);
        h->closesLock = true;
        h->stopDSP = frameStopDSP<famH>;
        fillFamHOperations(*h);
        rates::fillRateOperations(h->tag, *h); // the rate operations the interface serves inline
        fillPortOperations<famH>(
            *h, {.setSizeDAC = false, .setQuantityDAC = false, .packetDAC = false, .digitalPort = false});
        fillNetworkOperations(*h);
        return h;
    }();
    return *f;
}
Family& famA() {
    static Family* f = [] {
        Family* a =
            makeFamily<famA>("FamA", 14, 136, 2048, kLockA, LockRule::Always, kEthernet, transportA, nullptr);
        a->infoSize = 2048;
        a->stopDSP = frameStopDSP<famA>;
        fillFamAOperations(*a);
        rates::fillRateOperations(a->tag, *a); // the rate operations the interface serves inline
        fillPortOperations<famA>(*a, {.setSizeADC = false,
                                      .setSizeDAC = false,
                                      .clearsModify = true,
                                      .optionsA = true,
                                      .dspMinimum = 4096,
                                      .softAtten = true,
                                      .defaultInfo = true});
        fillFileOperations(*a, {.memoryTargets = true, .rawEntries = true, .process = true});
        fillNetworkOperations(*a);
        return a;
    }();
    return *f;
}
Family& famE() {
    static Family* f = [] {
        Family* e = makeFamily<famE>("FamE", 15, 136, 2048, kLockE, LockRule::UsbOnly, kEthernet, transportE,
                                     nullptr);
        e->putInfoMerges = true;
        e->putInfoClearsModify = true;
        e->stopDSP = frameStopDSP<famE>;
        fillFamEOperations(*e);
        rates::fillRateOperations(e->tag, *e); // the rate operations the interface serves inline
        fillPortOperations<famE>(
            *e, {.clearsModify = true, .dspMinimum = 128, .softAtten = true, .defaultInfo = true});
        fillFileOperations(*e, {.save = false, .rawEntries = true});
        fillNetworkOperations(*e);
        return e;
    }();
    return *f;
}
Family& famC() {
    static Family* f = [] {
        Family* c = makeFamily<famC>("FamC", 16, 136, 2048, kLockC, LockRule::UsbOnly, kEthernet, transportC,
                                     nullptr);
        c->putInfoMerges = true;
        c->closesLock = true;
        fillFamCOperations(*c);
        rates::fillRateOperations(c->tag, *c); // the rate operations the interface serves inline
        fillPortOperations<famC>(
            *c, {.digitalMode = PortRules::Mode::FlagOnly, .dspMinimum = 128, .defaultInfo = true});
        fillFileOperations(*c, {.rawEntries = true});
        fillNetworkOperations(*c);
        return c;
    }();
    return *f;
}
Family& famD() {
    static Family* f = [] {
        Family* d = makeFamily<famD>("FamD", 17, 136, 2048, kLockD, LockRule::UsbOnly, kEthernet, transportD,
                                     nullptr);
        d->putInfoMerges = true;
        d->closesLock = true;
        fillFamDOperations(*d);
        rates::fillRateOperations(d->tag, *d); // the rate operations the interface serves inline
        fillPortOperations<famD>(*d, {.dspMinimum = 128, .defaultInfo = true});
        fillFileOperations(*d, {.rawEntries = true});
        fillNetworkOperations(*d);
        return d;
    }();
    return *f;
}
Family& famF() {
    static Family* f = [] {
        Family* x = makeFamily<famF>("FamF", 18, 136, 2048, nullptr, LockRule::DriverRequest, kEthernet,
                                     transportF, nullptr);
        x->putInfoMerges = true;
        x->stopDSP = frameStopDSP<famF>;
        fillFamFOperations(*x);
        rates::fillRateOperations(x->tag, *x); // the rate operations the interface serves inline
        fillPortOperations<famF>(*x, {.dspMinimum = 128});
        fillNetworkOperations(*x);
        return x;
    }();
    return *f;
}
Family& famB() {
    static Family* f = [] {
        Family* b =
            makeFamily<famB>("FamB", 19, 136, 2048, kLockB, LockRule::Always, kEthernet, transportB, nullptr);
        b->putInfoMerges = true;
        fillFamBOperations(*b);
        rates::fillRateOperations(b->tag, *b); // the rate operations the interface serves inline
        fillPortOperations<famB>(*b, {.digitalMode = PortRules::Mode::FlagOnly,
                                      .label = true,
                                      .dspMinimum = 128,
                                      .defaultInfo = true});
        fillFileOperations(*b, {.memoryTargets = true, .rawEntries = true, .process = true});
        fillNetworkOperations(*b);
        return b;
    }();
    return *f;
}

namespace {
// The serving column of the rows: a board's operations or a family's.
struct Boards {
    Board* b[12] = {};
};
Boards& boards() {
    static Boards* s = [] {
        auto* x = new Boards;
        x->b[0] = makeBoard(640, 0, 25'000.0);
        x->b[1] = makeBoard(640, 1280, 25'000.0);
        x->b[2] = makeBoard(1920, 0, 125'000.0);
        x->b[3] = makeBoard(1920, 0, 250'000.0);
        x->b[4] = olderBoard<4>();
        x->b[5] = olderBoard<5>();
        x->b[6] = newerBoard<6, false>();
        x->b[7] = olderBoard<7>();
        x->b[8] = olderBoard<8>();
        x->b[9] = newerBoard<9, false>();
        x->b[11] = newerBoard<11, true>(); // releases the driver lock once more when the reset fails
        for (int32_t c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
            varnik::quorin::direct::fillBoardOperations(c, *x->b[c]);
            rates::fillRateOperations(("Usb" + std::to_string(c)).c_str(), *x->b[c]);
        }
        // Packets answer the interrupt sizes; capabilities and soft attenuation where the board has them.
        fillBoardPortOperations<0>(*x->b[0], {.quantityOne = true, .softAtten = true});
        fillBoardPortOperations<1>(*x->b[1], {.quantityOne = true, .softAtten = true});
        fillBoardPortOperations<2>(*x->b[2], {.quantityOne = true});
        fillBoardPortOperations<3>(*x->b[3], {.quantityOne = true});
        fillBoardPortOperations<4>(*x->b[4], {.quantityOne = true});
        fillBoardPortOperations<5>(*x->b[5], {.quantityOne = true});
        fillBoardPortOperations<6>(*x->b[6], {.quantityOne = true, .capabilities = true});
        fillBoardPortOperations<7>(*x->b[7], {.quantityOne = true});
        fillBoardPortOperations<8>(*x->b[8], {.quantityOne = true});
        fillBoardPortOperations<9>(*x->b[9], {.quantityOne = true, .capabilities = true});
        fillBoardPortOperations<11>(*x->b[11], {});
        return x;
    }();
    return *s;
}
} // namespace

const TypeTraits* typeTable(std::size_t* count) {
    using L = LockRule;
    constexpr uint32_t kNewerBoard = kBoardRead | kVersionOnFailure;
    constexpr uint32_t kFamily = kSerial | kVersionOnFailure | kTestWords;
    auto board = [](int32_t t) { return boards().b[t]; };
    // code, tag, served, max index, slot base, record, identity, older, halves, lock, prefix, family, board,
    // operations, traits, connection
    static const TypeTraits table[] = {
        {0, "Usb0", Served::Board, 7, 0, 1176, 0x40008, true, true, L::None, nullptr, nullptr, board(0),
         board(0), kVersionHalf | kPointerKeepsOutput, 1},
        {1, "Usb1", Served::Board, 7, 0, 1176, 0x40009, true, true, L::None, nullptr, nullptr, board(1),
         board(1), kVersionHalf | kWordRequests | kTestWords, 1},
        {2, "Usb2", Served::Board, 7, 0, 1176, 0x40006, true, true, L::None, nullptr, nullptr, board(2),
         board(2), kVersionHalf, 1},
        {3, "Usb3", Served::Board, 7, 0, 1176, 0x40007, true, true, L::None, nullptr, nullptr, board(3),
         board(3), kVersionHalf, 1},
        {4, "Usb4", Served::Board, 4, 0, 1176, 0x40006, true, false, L::None, nullptr, nullptr, board(4),
         board(4), kVersionHalf, 1},
        {5, "Usb5", Served::Board, 4, 0, 1176, 0x40007, true, false, L::None, nullptr, nullptr, board(5),
         board(5), kErrorHalf, 1},
        {6, "Usb6", Served::Board, 4, 0, 1176, 0x40007, false, false, L::DriverRequest, nullptr, nullptr,
         board(6), board(6), kNewerBoard | kSerial | kSerialEleven, 2},
        {7, "Usb7", Served::Board, 4, 0, 1176, 0x40006, true, false, L::None, nullptr, nullptr, board(7),
         board(7), kVersionHalf | kVersionOnFailure, 1},
        {8, "Usb8", Served::Board, 4, 0, 1176, 0x40006, true, false, L::None, nullptr, nullptr, board(8),
         board(8), kVersionHalf | kVersionOnFailure, 1},
        {9, "Usb9", Served::Board, 136, 0, 1176, 0x4000B, false, false, L::DriverRequest, nullptr, nullptr,
         board(9), board(9), kNewerBoard | kSerial | kTestWords | kPidMap, 2},
        {10, "FamG", Served::Family, 136, 0, 1176, 0x4000B, false, false, L::UsbOnly, kLockG, &famG(),
         nullptr, &famG(), kFamily | kFrontIndex | kZeroConnectionIsUsb | kPidMap, 0},
        {4106, "FamG", Served::Family, 136, 137, 1176, 0x4000B, false, false, L::UsbOnly, kLockG, &famG(),
         nullptr, &famG(), kFamily | kFrontIndex | kZeroConnectionIsUsb | kPidMap, 0},
        {11, "Usb11", Served::Board, 4, 0, 1176, 0x40005, false, false, L::DriverRequest, nullptr, nullptr,
         board(11), board(11), kNewerBoard | kNoDac | kTestWords, 2},
        {12, "FamH", Served::Family, 7, 0, 2048, 0x4000B, false, false, L::WithHandle, kLockH, &famH(),
         nullptr, &famH(),
         kFamily | kBoardRead | kNoDac | kRawRevision | kInfoStart | kUnlockedBufferSize | kPidMap, 0},
        {13, "Osc", Served::Family, 4, 0, 1176, 0x4000B, false, false, L::UsbOnly, kLockOsc, &famOsc(),
         nullptr, &famOsc(), kFamily | kNoDac | kRawRevision | kZeroConnectionIsUsb | kPidMap, 0},
        {14, "FamA", Served::Family, 136, 0, 2048, 0x4000B, false, false, L::Always, kLockA, &famA(), nullptr,
         &famA(), kFamily | kLongSerial | kPidMap | kVersionNumbers, 0},
        {15, "FamE", Served::Family, 136, 0, 2048, 0x4000B, false, false, L::UsbOnly, kLockE, &famE(),
         nullptr, &famE(), kFamily | kPidMap, 0},
        {16, "FamC", Served::Family, 136, 0, 2048, 0x4000B, false, false, L::UsbOnly, kLockC, &famC(),
         nullptr, &famC(), kFamily | kPidMap, 0},
        {17, "FamD", Served::Family, 136, 0, 2048, 0x4000B, false, false, L::UsbOnly, kLockD, &famD(),
         nullptr, &famD(), kFamily | kPidMap, 0},
        {18, "FamF", Served::Family, 136, 0, 2048, 0x4000B, false, false, L::DriverRequest, nullptr, &famF(),
         nullptr, &famF(), kFamily, 0},
        {19, "FamB", Served::Family, 136, 0, 2048, 0x4000B, false, false, L::Always, kLockB, &famB(), nullptr,
         &famB(), kFamily | kPidMap | kVersionNumbers, 0},
        {20, "Kds", Served::Guest, 136, 0, 2048, 0, false, false, L::None, nullptr, nullptr, nullptr,
         &kdsRow(), kSerial | kVersionNumbers, 0},
        {-1, "", Served::Diagnosis, 7, 0, 0, 0, false, false, L::None, nullptr, nullptr, nullptr, nullptr, 0,
         0},
    };
    static_assert(std::size(table) <= kTypeRows);
    if (count) *count = std::size(table);
    return table;
}

std::size_t typePosition(const TypeTraits& t) {
    return std::size_t(&t - typeTable(nullptr));
}

const TypeTraits* traitsOf(int32_t type) {
    std::size_t n;
    const TypeTraits* table = typeTable(&n);
    for (std::size_t i = 0; i < n; ++i)
        if (table[i].code == type) return &table[i];
    return nullptr;
}

const DefaultName& defaultNameOf(int32_t type) {
    static const std::map<int32_t, DefaultName> names = {
        {0, {Naming::BoardRole, "LQ34", "LW38"}},
        {1, {Naming::BoardRole, "LU89", "LY89"}},
        {2, {Naming::BoardRole, "LN38", "LW38"}},
        {3, {Naming::BoardRole, "LN39", "LW38"}},
        {4, {Naming::Fixed, "LR4", nullptr}},
        {5, {Naming::Fixed, "LT9", nullptr}},
        {6, {Naming::BoardRead, "MA3X", nullptr}},
        {9, {Naming::BoardRead, "ME3P", "ME6P"}},
        {12, {Naming::BoardRead, "KytMH6", nullptr}},
        {10, {Naming::FamilyRead, "KytMG4", nullptr}},
        {4106, {Naming::FamilyRead, "KytMG4", nullptr}},
        {13, {Naming::FamilyRead, "KytMQ4", nullptr}},
        {14, {Naming::BackEnd, nullptr, nullptr}},
        {15, {Naming::BackEnd, nullptr, nullptr}},
        {16, {Naming::Revised, "KytMC6", nullptr}},
        {17, {Naming::Revised, "KytMD7", nullptr}},
        {18, {Naming::Revised, "KytMD7", nullptr}},
        {19, {Naming::Revised, "KytMB9", nullptr}},
        {20, {Naming::Guest, nullptr, nullptr}},
    };
    static const DefaultName none{Naming::None, nullptr, nullptr};
    auto it = names.find(type);
    return it == names.end() ? none : it->second;
}

} // namespace varnik::quorin
