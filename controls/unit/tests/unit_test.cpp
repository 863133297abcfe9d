// The Unit control in a window of this process: as the starter of a real
// unit-demo program from the install directory, and as the started program
// of a starter this test plays itself, writing the block as a peer would
// (a unit2-window process stands for the starter's window).
#include "unit.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "unit2/unit2.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

using namespace varnik::com;
using namespace varnik::unit;

namespace {

// Splits /proc/PID/cmdline, where a zero byte ends each argument: "a", 0, "-x", 0 gives {"a",
// "-x"}. An empty argument stays as an empty string, and a process without a readable command line
// gives an empty list.
std::vector<std::string> commandLine(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::u16string u16(std::string_view s) {
    return varnik::os::utf8ToUtf16(s);
}

// Frees slots whoever holds them, so tests using this must not run at the same time as another
// user of the same table. Without a table it does nothing.
void freeAllSlots() {
    if (UnitSlotTable* t = UnitSlotTable::instance())
        for (std::size_t i = 0; i < kSlotCount; ++i)
            t->release(i);
}

class Host : public ::testing::Test {
protected:
    // Order matters: wxWidgets must run before the frame is made, and the control needs the frame
    // as its parent. The slots are emptied first so that a run cut short earlier leaves nothing
    // for this one to trip over.
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        freeAllSlots();
        frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(200, 100));
        frame->Show();
        ctl = new CUnitCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, 120, 60}), S_OK);
        // The sink gets the control before it is connected, so the pointer is set when the first
        // event arrives.
        events.ctl = ctl;
        ctl->connectionPoint().advise(&events, &cookie);
    }
    // A test may leave the control as a starter, as a program or as neither. Both ends are closed
    // here without asking which, since each call returns 0 when there is nothing to end. close
    // comes before release because it still needs the object.
    void TearDown() override {
        if (ctl) {
            ctl->DisActivate();
            ctl->UnitUnReg(0);
            ctl->close();
            ctl->release();
        }
        frame->Destroy();
        // wxWidgets puts off deleting a top-level window until events are handled, so the frame is
        // really gone only after this pump.
        varnik::ui::pumpWx();
        freeAllSlots();
    }
    // Waits with a limit and returns false when the condition did not come true in time.
    // Conditions on events and timers need this rather than a plain sleep, since the control lives
    // on this thread.
    template <class Pred> bool pumpUntil(Pred done, int ms = 5000) {
        return varnik::ui::waitFor(std::move(done), std::chrono::milliseconds(ms));
    }
    // Compares whole lines, arguments included: a queued record counts under "Ready 0" and a
    // parameter under "Ready 1", and asking for "Ready" alone would find neither.
    std::size_t seen(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.lines.begin(), events.lines.end(), event));
    }
    // Goes through dispatch as a container would, with the arguments in the method's own order,
    // the first one first. A failed invoke is reported with its id, and the result then stays
    // empty.
    Variant call(DispId id, std::vector<Variant> args = {}) {
        Variant r;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, &r), S_OK) << id;
        return r;
    }
    // An id of zero or less counts as ended without asking the system, where such numbers do not
    // name a single process.
    static bool alive(int pid) { return pid > 0 && varnik::os::isProcessAlive(pid); }
    // The buffer has the full 1024 bytes UnitRecFile may fill, terminator included. The marker
    // text for a failure keeps it apart from an empty mailbox, which some tests expect.
    std::string mailbox() {
        char text[kTextBytes];
        return ctl->UnitRecFile(text) == kOk ? std::string(text) : "(failed)";
    }

    wxFrame* frame = nullptr;
    CUnitCtrl* ctl = nullptr;
    varnik::ui::EventLines events;
    uint32_t cookie = 0;
};

// ---- identity and the members that need no peer

// The module's start-up enables control containment, through the component layer.
TEST(Module, StartEnablesControlContainment) {
    // InitInstance is what enables containment, so the module has to be started before the
    // question means anything.
    ASSERT_TRUE(unitApp().ensureStarted());
    EXPECT_TRUE(varnik::com::controlContainerEnabled());
}

TEST_F(Host, IdentityDispatchMembersAndEvents) {
    const TypeLibrary* lib = unitApp().com().typeLibrary();
    ASSERT_NE(lib, nullptr);
    // The module object renames its library after it is built, while the interfaces keep names
    // made from the control's.
    EXPECT_EQ(lib->name, "UNITLib");
    EXPECT_EQ(lib->interfaces.at(0).name, "_DUnit");
    EXPECT_EQ(lib->interfaces.at(1).name, "_DUnitEvents");
    EXPECT_EQ(lib->major, 1);
    EXPECT_EQ(lib->minor, 0);
    std::set<DispId> declared, mapped, wantDeclared, wantMapped;
    for (const TypeMember& m : lib->interfaces.at(0).members)
        declared.insert(m.id);
    for (const DispatchMember& m : ctl->GetDispatchMap().members())
        mapped.insert(m.id);
    // Of the ids 1 to 30, 19 is unused, which leaves 29 served by dispatch. Four of those, 4, 6,
    // 18 and 20, stay out of the type library, so 25 are declared. A new member has to be entered
    // in this loop, and the sets make its position in the map irrelevant.
    for (DispId id = 1; id <= 30; ++id) {
        if (id == 19) continue;
        wantMapped.insert(id);
        if (id != 4 && id != 6 && id != 18 && id != 20) wantDeclared.insert(id);
    }
    EXPECT_EQ(declared, wantDeclared);
    EXPECT_EQ(mapped, wantMapped);
    const std::vector<std::string> names = {"Ready", "Lost", "NotActive", "Load"};
    for (DispId id = 1; id <= 4; ++id)
        EXPECT_EQ(ctl->eventName(id), names[static_cast<std::size_t>(id - 1)]);
    ASSERT_EQ(unitApp().com().classes().size(), 1u);
    EXPECT_EQ(unitApp().com().classes()[0].progId, "UNIT.UnitCtrl.1");
    EXPECT_EQ(unitApp().com().classes()[0].miscStatus, 0x20191u);
}

// Calls the members by id on a control that neither started a program nor registered as one.
// Members that need the block answer kNoMapping, while the readers of the queues just find them
// empty. A change to one of these codes is visible to containers.
TEST_F(Host, MembersBeforeAnyConnection) {
    int32_t size = 0, param = 0;
    double value = 0;
    float data[4] = {};
    char text[kTextBytes];
    std::u16string wide;
    struct Case {
        const char* what;
        DispId id;
        std::vector<Variant> args;
        double result;
    };
    // The ids run from 1 to 30 without 7, which would start a program, 10, which returns no value
    // and is checked after the loop, and the unused 19.
    const Case cases[] = {
        {"DisActivate", 1, {}, 0},
        {"UnitReg null", 2, {Variant(int32_t{0})}, kNullWindow},
        {"UnitWrite",
         3,
         {Variant(int32_t{1}), Variant(static_cast<const void*>(data)), Variant(int32_t{0})},
         kNoMapping},
        {"UnitRead",
         4,
         {Variant(static_cast<void*>(&size)), Variant(static_cast<void*>(data)), Variant(int32_t{0})},
         kNoData},
        {"Read",
         5,
         {Variant(static_cast<void*>(&size)), Variant(static_cast<void*>(data)),
          Variant(static_cast<void*>(&param))},
         kNoData},
        {"Write",
         6,
         {Variant(int32_t{1}), Variant(static_cast<const void*>(data)), Variant(int32_t{0})},
         kNotServed},
        {"SetParam", 8, {Variant(int32_t{1}), Variant(1.0)}, kNoMapping},
        {"UnitParam",
         9,
         {Variant(static_cast<void*>(&param)), Variant(static_cast<void*>(&value))},
         kNoParam},
        {"SetUSize", 11, {Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0)}, kNoMapping},
        {"ShowUnit", 12, {Variant(int32_t{1})}, kNoMapping},
        {"MoveUnit", 13, {Variant(1.0), Variant(1.0)}, kNoMapping},
        {"GetUnitWidth", 14, {}, kNoMapping},
        {"GetUnitHeight", 15, {}, kNoMapping},
        {"GetUnitLeft", 16, {}, kNoMapping},
        {"GetUnitTop", 17, {}, kNoMapping},
        {"WriteUnitData", 18, {Variant(std::u16string(u"x"))}, kNoMapping},
        {"UnitRecFile", 20, {Variant(static_cast<void*>(text))}, kNoMapping},
        {"InitUnit", 21, {}, 0},
        {"UnitUnReg", 22, {Variant(int32_t{0})}, 0},
        {"SetParamString", 23, {Variant(int32_t{1}), Variant(static_cast<const void*>("x"))}, kNoMapping},
        {"UnitReadString",
         24,
         {Variant(static_cast<void*>(&param)), Variant(static_cast<void*>(text))},
         kNoTextParam},
        {"ReadNet",
         25,
         {Variant(static_cast<void*>(&size)), Variant(int32_t{0}), Variant(static_cast<void*>(&param))},
         0},
        {"WriteNet", 26, {Variant(int32_t{1}), Variant(int32_t{0}), Variant(int32_t{0})}, 0},
        {"IsReady", 27, {}, 0},
        {"SetParamTimeString",
         28,
         {Variant(int32_t{1}), Variant(std::u16string(u"x")), Variant(0.0)},
         kNoMapping},
        {"UnitReadTimeString",
         29,
         {Variant(static_cast<void*>(&param)), Variant(static_cast<void*>(&wide)),
          Variant(static_cast<void*>(&value))},
         kNoTextParam},
        {"IsReadyParam", 30, {}, 0},
    };
    for (const Case& c : cases) {
        const Variant r = call(c.id, c.args);
        // The four measuring members return a double and the others an integer. Both are compared
        // as doubles, which hold the integer codes exactly.
        EXPECT_EQ(r.type() == VarType::R8 ? r.asR8() : static_cast<double>(r.asInt()), c.result) << c.what;
    }
    Variant nothing;
    EXPECT_EQ(ctl->invoke(10, DISPATCH_METHOD, {}, &nothing), S_OK); // IamActive
    EXPECT_EQ(nothing.type(), VarType::Empty);
    // None of the calls above may leave the control half connected; a mode other than None here
    // would mean one of them did.
    EXPECT_EQ(ctl->mode(), CUnitCtrl::Mode::None);
}

// A site whose only ambient property is the user mode.
struct ModeSite final : IClientSite {
    bool userMode = true;
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    // The site is a local of the test, so its counts are fixed and releasing it deletes nothing.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    HRESULT getAmbient(DispId id, Variant* value) override {
        // Other ambient properties fail, so the control has to fall back to its own defaults for
        // them.
        if (id != DISPID_AMBIENT_USERMODE || !value) return E_FAIL;
        *value = Variant::fromBool(userMode);
        return S_OK;
    }
};

TEST_F(Host, DrawsItsNameInDesignModeAndNothingAtRunTime) {
    constexpr int kW = 120, kH = 60;
    ModeSite site;
    // The same site serves both cases: the control is not told of the change of mode, so it has to
    // ask for the user mode when it draws.
    ASSERT_EQ(ctl->setClientSite(&site), S_OK);
    struct Case {
        bool userMode;
        bool drawn;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        site.userMode = c.userMode;
        wxBitmap bmp(kW, kH, 24);
        {
            // The device context lives only in this inner block, because the bitmap has to be
            // released from it before its pixels are read.
            wxMemoryDC mdc(bmp);
            // On a black ground an untouched bitmap has not one white pixel, so a single one is
            // enough to show that something was drawn at run time.
            mdc.SetBackground(*wxBLACK_BRUSH);
            mdc.Clear();
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, kW, kH));
        }
        const wxImage img = bmp.ConvertToImage();
        // top and left start just outside the bitmap, so a face without any dark pixel fails the
        // checks below 8 instead of passing by default.
        int white = 0, top = kH, left = kW;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int sum = img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y);
                white += sum == 3 * 255;
                // The sum runs from 0 to 765, so this keeps pixels darker than about half. A grey
                // edge of a letter at 100, 100, 100 gives 300 and counts; one at 200, 200, 200
                // gives 600 and does not.
                if (sum < 384) { // the text, when the face is drawn
                    top = std::min(top, y);
                    left = std::min(left, x);
                }
            }
        if (c.drawn) {
            // More than 3600 of the 7200 pixels have to be white, which leaves room for the text
            // and a border.
            EXPECT_GT(white, kW * kH / 2); // the white face
            EXPECT_LT(top, 8);             // "Unit" at the top left corner
            EXPECT_LT(left, 8);
        } else {
            EXPECT_EQ(white, 0); // nothing at all
        }
    }
    // The site goes out of scope at the end of this test, but the control lives until TearDown;
    // left set, it would be a dangling pointer when the control is closed.
    ctl->setClientSite(nullptr);
}

// ---- the starter with a real program

TEST_F(Host, ProgramNamesBecomeArgumentVectorsInsideTheInstallDirectory) {
    const std::string demo = (varnik::os::installDir() / "bin" / "unit-demo").string();
    struct Case {
        const char* name;
        int32_t code;
        std::vector<std::string> argv;
    };
    // A slash divides the program's name from its arguments, which are split at spaces without
    // empty ones, and ".exe" is dropped from the name. A name that tries to leave the program
    // directory or name a path starts nothing. kNotStarted and kNotRegistered differ in that the
    // second had a process.
    const Case cases[] = {
        {"unit-demo/-x 5", kOk, {demo, "-x", "5"}},
        {"unit-demo", kOk, {demo}},
        {"unit-demo.exe", kOk, {demo}},
        {"unit-demo/  a  b ", kOk, {demo, "a", "b"}},
        {"../unit-demo", kNotStarted, {}},
        {"bin/unit-demo", kNotStarted, {}},
        {"/bin/sh", kNotStarted, {}},
        {"", kNotStarted, {}},
        {"no-such-program", kNotStarted, {}},
        {"kyt-time", kNotRegistered, {}}, // starts, ends, never registers
    };
    for (const Case& c : cases) {
        // The cases share one control and one sink, so the count of Load has to start from nothing
        // for each.
        events.lines.clear();
        EXPECT_EQ(call(7, {Variant(u16(c.name))}).asInt(), c.code) << c.name;
        if (c.code == kOk) {
            // Read while the program still runs, since the system gives no command line for a
            // process that has ended.
            EXPECT_EQ(commandLine(ctl->startedProcessId()), c.argv) << c.name;
            EXPECT_EQ(seen("Load"), 1u) << c.name;
        } else {
            EXPECT_EQ(seen("Load"), 0u) << c.name;
        }
        // Kept before DisActivate because the wait below has to follow this case's program,
        // whatever the control reports once it has let go of it.
        const int pid = ctl->startedProcessId();
        // Ending succeeds after a failed start as well, so a caller need not remember whether
        // Activate worked.
        EXPECT_EQ(ctl->DisActivate(), kOk);
        EXPECT_TRUE(pumpUntil([&] { return !alive(pid); })) << c.name << ": the program did not close";
        // No slot is left held, whatever the outcome.
        for (const UnitSlot& s : UnitSlotTable::instance()->snapshot().slots)
            EXPECT_EQ(s.processId, 0u) << c.name;
    }
}

TEST_F(Host, AFullSlotTableRefusesUntilASlotsProcessHasEnded) {
    UnitSlotTable* table = UnitSlotTable::instance();
    const uint32_t self = static_cast<uint32_t>(varnik::os::currentProcessId());
    // The holder is this test itself, a live process, so no slot may be taken back and Activate
    // has to fail before it starts anything.
    for (std::size_t i = 0; i < kSlotCount; ++i)
        table->put(i, self, "abc");
    EXPECT_EQ(ctl->Activate(u"unit-demo"), kNoSlot);
    EXPECT_EQ(ctl->mode(), CUnitCtrl::Mode::None);
    std::error_code ec;
    varnik::os::Child gone = varnik::os::spawn({"/bin/true"}, ec);
    ASSERT_FALSE(ec);
    varnik::os::waitChild(gone);
    varnik::os::closeChild(gone);
    // Slot 5 now names a process that has ended, the one entry that may be given back. The others
    // stay held, so success proves the reclaim.
    table->put(5, static_cast<uint32_t>(gone.pid), "abc");
    EXPECT_EQ(ctl->Activate(u"unit-demo"), kOk);
    // The program freed the reclaimed slot when it registered.
    EXPECT_EQ(table->snapshot().slots[5].processId, 0u);
    // A second Activate ends the first program and starts another.
    const int first = ctl->startedProcessId();
    // The first program freed slot 5 when it registered. Filling it again with the ended process
    // makes the second Activate reclaim it too.
    table->put(5, static_cast<uint32_t>(gone.pid), "abc");
    EXPECT_EQ(ctl->Activate(u"unit-demo"), kOk);
    EXPECT_NE(ctl->startedProcessId(), first);
    // The old program closes in its own time, possibly after the second Activate has returned, so
    // its end is waited for.
    EXPECT_TRUE(pumpUntil([&] { return !alive(first); }));
}

TEST_F(Host, RecordsFromTheProgramQueueReadAndOverflow) {
    ASSERT_EQ(ctl->Activate(u"unit-demo"), kOk);
    // unit-demo answers a numeric parameter N V with V values numbered N.
    ASSERT_EQ(ctl->SetParam(7, 300000), kOk);
    ASSERT_TRUE(pumpUntil([&] { return ctl->IsReady() == 1; }));
    // The event is waited for apart from IsReady: the queue can already hold the record when its
    // event has not yet been delivered.
    EXPECT_TRUE(pumpUntil([&] { return seen("Ready 0") == 1; }));
    int32_t size = 0, param = 0;
    EXPECT_EQ(ctl->Read(&size, nullptr, &param), kOk); // a size query
    EXPECT_EQ(size, 200000);
    EXPECT_EQ(param, 7);
    EXPECT_EQ(ctl->IsReady(), 1);
    std::vector<float> values(200000);
    // UnitRead hands over the oldest record only if its number is the one asked for. Here it is 7,
    // so asking for 8 is refused and the record stays. Without a buffer UnitRead refuses as well,
    // where Read would answer with the size; only the third call removes the record.
    EXPECT_EQ(ctl->UnitRead(&size, values.data(), 8), kOtherParam);
    EXPECT_EQ(ctl->UnitRead(&size, nullptr, 7), kNullData);
    EXPECT_EQ(ctl->UnitRead(&size, values.data(), 7), kOk);
    // The last value is half its index, 199999 / 2, which a float holds exactly.
    EXPECT_EQ(values[199999], 99999.5f);
    EXPECT_EQ(ctl->Read(&size, values.data(), &param), kNoData);
    EXPECT_EQ(ctl->IsReady(), 0);

    // 501 unread records: the oldest is dropped.
    events.lines.clear();
    // n runs from 0 to 500, one more than the queue keeps, so record 0 is dropped and 1 to 500
    // remain. Nothing is read in between, as that would make room and no record would be lost.
    for (int32_t n = 0; n <= 500; ++n)
        ASSERT_EQ(ctl->SetParam(n, 1), kOk) << n;
    // The dropped record still had its event, so a container sees 501 events but can read only 500
    // records.
    ASSERT_TRUE(pumpUntil([&] { return seen("Ready 0") == 501; }, 20000)) << seen("Ready 0");
    std::vector<int32_t> params;
    float one = 0;
    // One float is room enough because each of these records was asked for with a single value.
    while (ctl->Read(&size, &one, &param) == kOk)
        params.push_back(param);
    ASSERT_EQ(params.size(), 500u);
    EXPECT_EQ(params.front(), 1);
    EXPECT_EQ(params.back(), 500);
}

TEST_F(Host, APeersRecordOfTooManyValuesIsDroppedAndItsTokenFreed) {
    ASSERT_EQ(ctl->Activate(u"unit-demo"), kOk);
    // This test writes into the block as a misbehaving program would.
    std::error_code ec;
    // Opens the memory the control made, under the name it reports, so a write here is seen by the
    // control at once.
    auto shm = varnik::os::SharedMemory::open(ctl->blockName(), 0, varnik::os::OpenMode::OpenExisting, ec);
    auto event = varnik::os::NamedEvent::open("EventResult_" + ctl->blockName(), false, false, ec);
    // Opening an event by name makes it when it is missing. created() being false proves this is
    // the control's own event and not a new one that nobody waits on.
    ASSERT_TRUE(shm && event && !event->created());
    auto& b = *static_cast<UnitExchangeBlock*>(shm->data());
    struct Case {
        int32_t count;
        bool queued;
    };
    // Each round follows the program's side of the exchange: take the token, fill the fields, mark
    // them ready, set the event. The bad counts come first, so the good record at the end also
    // shows that the starter still works after them.
    for (const Case& c : {Case{300000, false}, Case{-1, false}, Case{0, false}, Case{2, true}}) {
        ASSERT_TRUE(takeToken(b, Flag::DataFree, 5000)) << c.count;
        b.dataCount = c.count;
        b.dataParam = 3;
        // The state is stored last, because it tells the starter that count and number are
        // complete; stored earlier, it could let a half-written record be read.
        storeWord(b.dataState, kDataReady);
        event->set();
        // The starter frees the token whether or not it kept the record.
        ASSERT_TRUE(takeToken(b, Flag::DataFree, 5000)) << c.count;
        // The test holds the token again after the check above and has to give it back, or the
        // next round would wait 5 s and fail.
        setFlag(b, Flag::DataFree, true);
        // No waiting is needed: the token came back only after the starter was done with the
        // record, so the queue already shows the outcome.
        EXPECT_EQ(ctl->IsReady(), c.queued ? 1 : 0) << c.count;
    }
    int32_t size = 0, param = 0;
    EXPECT_EQ(ctl->Read(&size, nullptr, &param), kOk);
    // The record found has the 2 values of the last case, so the refused ones left nothing in
    // front of it.
    EXPECT_EQ(size, 2);
}

TEST_F(Host, TextParametersAndTheMailbox) {
    // Before the program registers (kyt-time never does), numbers are refused
    // and a text waits in the block, holding the token.
    ASSERT_EQ(ctl->Activate(u"kyt-time"), kNotRegistered);
    EXPECT_EQ(ctl->SetParam(1, 1), kLost);
    EXPECT_EQ(ctl->SetParamString(1, "early"), kOk);
    EXPECT_EQ(ctl->SetParamString(2, "later"), kTokenBusy);
    // The token is still busy, yet the answer is about the null text, so the argument is checked
    // before the token is asked for.
    EXPECT_EQ(ctl->SetParamString(2, nullptr), kNullData);
    ctl->DisActivate();

    ASSERT_EQ(ctl->Activate(u"unit-demo"), kOk);
    // unit-demo puts each text parameter it reads into the mailbox.
    const std::string cp1251 = varnik::os::utf8ToCp1251("привет");
    struct Case {
        const char* what;
        std::function<int32_t()> send;
        int32_t code;
        std::string mailbox;
    };
    // 1024 bytes is one too many for a field that also holds a terminator; the 1023 of the second
    // case just fit.
    const std::string longText(1024, 'a');
    // A text that is too long is still sent, but empty, and the codes differ: the 8-bit call
    // returns kOk, the wide one kWideTooLong. The normal cases in between show that an empty text
    // does not block the next one.
    const Case cases[] = {
        {"8-bit", [&] { return ctl->SetParamString(3, cp1251.c_str()); }, kOk, cp1251},
        {"1023 bytes", [&] { return ctl->SetParamString(3, longText.substr(0, 1023).c_str()); }, kOk,
         longText.substr(0, 1023)},
        {"wide", [&] { return ctl->SetParamTimeString(4, u"мир", 1.5); }, kOk,
         varnik::os::utf8ToCp1251("мир")},
        {"1024 bytes go empty", [&] { return ctl->SetParamString(3, longText.c_str()); }, kOk, ""},
        {"wide again", [&] { return ctl->SetParamTimeString(4, u"x", 0); }, kOk, "x"},
        {"1024 units go empty", [&] { return ctl->SetParamTimeString(4, std::u16string(1024, u'b'), 0); },
         kWideTooLong, ""},
    };
    for (const Case& c : cases) {
        // Resets the mailbox to a text no case expects, so a match below has to come from this
        // case and cannot be left over from the one before.
        ASSERT_EQ(ctl->WriteUnitData(u"-"), kOk);
        EXPECT_EQ(c.send(), c.code) << c.what;
        // The answer takes a round trip through the other process, so the mailbox is read again
        // until it matches.
        EXPECT_TRUE(pumpUntil([&] { return mailbox() == c.mailbox; })) << c.what << ": " << mailbox();
    }
    // A text that is too long does not leave the old one in place: the mailbox is emptied, as the
    // next line shows.
    EXPECT_EQ(ctl->WriteUnitData(std::u16string(1024, u'c')), kTextTooLong);
    EXPECT_EQ(mailbox(), "");
    EXPECT_EQ(ctl->WriteUnitData(std::u16string(1023, u'c')), kOk);
    EXPECT_EQ(mailbox(), std::string(1023, 'c'));
}

TEST_F(Host, TheProgramsWindowIsMovedSizedAndMeasured) {
    ASSERT_EQ(ctl->Activate(u"unit-demo"), kOk);
    // The arguments are left, top, width and height. The fraction is cut, not rounded: 100.7 is
    // read back below as 100, not 101.
    EXPECT_EQ(call(11, {Variant(100.7), Variant(100.0), Variant(400.0), Variant(300.0)}).asInt(), kOk);
    struct Case {
        DispId id;
        double value;
    };
    for (const Case& c : {Case{14, 400}, Case{15, 300}, Case{16, 100}, Case{17, 100}})
        EXPECT_EQ(call(c.id).asR8(), c.value) << c.id;
    // Only the position may change; width and height are measured again to show that they stay.
    EXPECT_EQ(ctl->MoveUnit(50, 60), kOk);
    for (const Case& c : {Case{14, 400}, Case{15, 300}, Case{16, 50}, Case{17, 60}})
        EXPECT_EQ(call(c.id).asR8(), c.value) << c.id;
    // Only the low 16 bits of the view count: 0x10000 hides, 0x10001 shows.
    for (int32_t view : {0x10000, 0x10001, 2, 7})
        EXPECT_EQ(call(12, {Variant(view)}).asInt(), kOk) << view;
}

TEST_F(Host, AStoppedProgramIsNotActiveAndAKilledOneIsLostEveryPeriod) {
    ASSERT_EQ(ctl->Activate(u"unit-demo"), kOk);
    const int pid = ctl->startedProcessId();
    EXPECT_EQ(ctl->CheckPeer(), kOk);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // A stopped process still exists but cannot answer. Five checks in a row are forgiven, and the
    // sixth reports it, so a program that is merely busy for a moment raises no event.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(ctl->CheckPeer(), kOk) << i;
    EXPECT_EQ(ctl->CheckPeer(), kNotActive);
    EXPECT_EQ(seen("NotActive"), 1u);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // One answer makes the program active again. The resumed process needs a moment to give it, so
    // the check is repeated.
    EXPECT_TRUE(pumpUntil([&] { return ctl->CheckPeer() == kOk; }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(pumpUntil([&] { return !alive(pid); }));
    EXPECT_EQ(ctl->CheckPeer(), kLost);
    // The timer keeps reporting it until DisActivate.
    EXPECT_TRUE(pumpUntil([&] { return seen("Lost") >= 3; }));
    EXPECT_EQ(ctl->SetParam(1, 1), kLost);
    EXPECT_EQ(ctl->DisActivate(), kOk);
    // Counted after DisActivate, so events raised before it do not matter; from here on the number
    // must stand still.
    const std::size_t lost = seen("Lost");
    EXPECT_EQ(ctl->CheckPeer(), kNoMapping);
    // The condition never holds, so this just lets 700 ms go by with events handled. A timer left
    // running would add a Lost in that time.
    pumpUntil([] { return false; }, 700);
    EXPECT_EQ(seen("Lost"), lost);
}

// The starter has to be a process of its own here, since SIGKILL gives it no chance to close the
// program; the program must notice on its own.
TEST_F(Host, AProgramWhoseStarterIsKilledClosesItself) {
    varnik::os::SpawnOptions o;
    o.input = varnik::os::StreamMode::Pipe;
    o.output = varnik::os::StreamMode::Pipe;
    std::error_code ec;
    varnik::os::Child starter = varnik::os::spawn(
        {(varnik::os::installDir() / "bin" / "unit-demo").string(), "--start", "unit-demo"}, ec, o);
    ASSERT_FALSE(ec);
    bool activated = false;
    // Reads until the starter reports that its Activate returned 0. When the output ends, or no
    // line comes within 10 s, the loop stops with activated still false.
    while (auto line = varnik::os::readLine(starter, 10000))
        if ((activated = *line == "Activate 0")) break;
    ASSERT_TRUE(activated);
    // The kernel lists here the children of the starter's main thread, whose id equals the process
    // id. It has to be read before the kill, because an orphan is handed to another parent and
    // drops out of the list.
    std::ifstream children("/proc/" + std::to_string(starter.pid) + "/task/" + std::to_string(starter.pid) +
                           "/children");
    int program = 0;
    children >> program;
    ASSERT_TRUE(alive(program));
    varnik::os::signalChild(starter, SIGKILL);
    varnik::os::waitChild(starter, 3000);
    varnik::os::closeChild(starter);
    EXPECT_TRUE(pumpUntil([&] { return !alive(program); }, 5000)) << "the program kept running";
}

// ---- the started program, with this test as its starter

class StarterWindow {
public:
    // The helper prints its window's handle as a decimal number on its first line. If it cannot be
    // started or stays silent for 5 s, the handle stays 0, which the fixture's SetUp refuses.
    StarterWindow() {
        varnik::os::SpawnOptions o;
        o.input = varnik::os::StreamMode::Pipe;
        o.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        const char* dir = std::getenv("VARNIK_TESTS");
        child = varnik::os::spawn({std::string(dir ? dir : ".") + "/unit2-window"}, ec, o);
        if (!ec)
            handle = static_cast<uint32_t>(
                std::strtoul(varnik::os::readLine(child, 5000).value_or("0").c_str(), nullptr, 10));
    }
    // A test may leave the helper stopped, and a stopped process cannot notice that its input has
    // ended, so it is resumed first. If it is still there after 3 s it is terminated.
    ~StarterWindow() {
        varnik::os::signalChild(child, SIGCONT);
        varnik::os::closeInput(child);
        if (varnik::os::waitChild(child, 3000) < 0) varnik::os::terminateChild(child);
        varnik::os::closeChild(child);
    }
    varnik::os::Child child;
    uint32_t handle = 0;
};

class Program : public Host {
protected:
    void SetUp() override {
        // Has to come first: it empties the slot table, which would also remove the slot taken
        // further down, and it starts wxWidgets for the frame.
        Host::SetUp();
        ASSERT_NE(starter.handle, 0u);
        name = *varnik::unit2::newBlockName();
        std::error_code ec;
        shm = varnik::os::SharedMemory::open(name, sizeof(UnitExchangeBlock), varnik::os::OpenMode::CreateNew,
                                             ec);
        ASSERT_TRUE(shm);
        b = static_cast<UnitExchangeBlock*>(shm->data());
        paramEvent = varnik::os::NamedEvent::open("Event_" + name, false, false, ec);
        resultEvent = varnik::os::NamedEvent::open("EventResult_" + name, false, false, ec);
        ASSERT_TRUE(paramEvent && resultEvent);
        // Whoever makes the block hands out the tokens. Until they are set free they count as
        // taken, and the first send would wait 5 s and fail.
        setFlag(*b, Flag::ParamFree, true);
        setFlag(*b, Flag::DataFree, true);
        setFlag(*b, Flag::NotifyProgram, true);
        b->starterHost = starter.handle;
        // The slot carries this process's id because the control that will register runs in this
        // same process. The table was just emptied, so it is slot 0, which the registration test
        // relies on.
        ASSERT_TRUE(
            UnitSlotTable::instance()->take(name, static_cast<uint32_t>(varnik::os::currentProcessId())));
        window = new wxFrame(nullptr, wxID_ANY, "program", wxPoint(0, 0), wxSize(200, 100));
        window->Show();
        // The handler does not skip the event, so wxWidgets does not destroy the window; the
        // request is only noted, and TearDown still has a window to destroy.
        window->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { closeAsked = true; });
        handle = static_cast<int32_t>(varnik::ui::registerWindow(window));
    }
    void TearDown() override {
        // The control lets go first, while its window and the block still exist. The memory and
        // the events go later, with the fixture's members.
        Host::TearDown();
        window->Destroy();
        varnik::ui::pumpWx();
    }
    // Writes a parameter as the starter does and waits for the program to take it.
    void send(uint32_t kind, int32_t number, double value, std::string_view text = {},
              std::u16string_view wide = {}) {
        // The token comes back when the program has taken the previous parameter, so calls in a
        // row cannot overwrite each other. The texts have to leave room for the terminators
        // written below.
        ASSERT_TRUE(takeToken(*b, Flag::ParamFree, 5000));
        b->paramNumber = number;
        b->paramValue = value;
        std::memcpy(b->paramText, text.data(), text.size());
        b->paramText[text.size()] = 0;
        std::memcpy(b->paramWideText, wide.data(), wide.size() * 2);
        b->paramWideText[wide.size()] = 0;
        // The kind goes in last, as the mark that the other fields are complete, and only then is
        // the program woken.
        storeWord(b->paramKind, kind);
        paramEvent->set();
    }
    // Getting the token proves that the program has taken the last parameter, so the queue can be
    // counted without a delay. It is put back at once for the next send.
    void settle() {
        ASSERT_TRUE(takeToken(*b, Flag::ParamFree, 5000));
        setFlag(*b, Flag::ParamFree, true);
    }

    StarterWindow starter;
    std::string name;
    std::unique_ptr<varnik::os::SharedMemory> shm;
    std::unique_ptr<varnik::os::NamedEvent> paramEvent, resultEvent;
    UnitExchangeBlock* b = nullptr;
    wxFrame* window = nullptr;
    int32_t handle = 0;
    bool closeAsked = false;
};

TEST_F(Program, RegistrationCodes) {
    struct Case {
        const char* what;
        int32_t hw;
        int32_t code;
    };
    // The second window is real but belongs to the helper, and the slot was left for this process,
    // so no slot is found for it and the slot is not used up.
    const Case cases[] = {
        {"null", 0, kNullWindow},
        {"another process's window", static_cast<int32_t>(starter.handle), kNoSlot},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctl->UnitReg(c.hw), c.code) << c.what;
    EXPECT_EQ(UnitSlotTable::instance()->snapshot().slots[0].processId,
              static_cast<uint32_t>(varnik::os::currentProcessId())); // still there
    // A slot whose objects nobody made.
    UnitSlotTable::instance()->put(0, static_cast<uint32_t>(varnik::os::currentProcessId()), "abcdef12");
    // The slot is found, but the name in it leads to no objects; the missing parameter event is
    // the first thing reported.
    EXPECT_EQ(ctl->UnitReg(handle), kNoParamEvent);
    UnitSlotTable::instance()->put(0, static_cast<uint32_t>(varnik::os::currentProcessId()), name);
    // Set by hand so that the check after registering shows that it clears an old mailbox mark.
    b->dataTextSet = 1;
    EXPECT_EQ(ctl->UnitReg(handle), kOk);
    EXPECT_EQ(ctl->mode(), CUnitCtrl::Mode::Program);
    EXPECT_EQ(UnitSlotTable::instance()->snapshot().slots[0].processId, 0u); // freed
    EXPECT_EQ(b->programWindow, static_cast<uint32_t>(handle));
    EXPECT_NE(b->programControl, 0u);
    EXPECT_EQ(b->dataTextSet, 0u);
    EXPECT_EQ(ctl->UnitUnReg(0), kOk);
    EXPECT_EQ(ctl->mode(), CUnitCtrl::Mode::None);
}

TEST_F(Program, ParametersInOrderTextsLeftForTheirReaders) {
    // A parameter written before registration is taken once the thread starts.
    send(kParamNumber, 1, 2.5);
    ASSERT_EQ(ctl->UnitReg(handle), kOk);
    send(kParamText, 2, 0, "\xEF\xF0\xE8");
    send(kParamWide, 3, 0, {}, u"мир");
    send(kParamNumber, 4, -1);
    // Without this the last parameter might still be in the block when the queue is counted.
    settle();
    EXPECT_EQ(ctl->queuedParams(), 4u);
    EXPECT_TRUE(pumpUntil([&] { return seen("Ready 1") == 4; }));
    // A text field filled to its end without a terminator comes as 1023
    // bytes; the caller's 1024-byte buffer is not overrun.
    ASSERT_TRUE(takeToken(*b, Flag::ParamFree, 5000));
    std::memset(b->paramText, 'w', sizeof b->paramText);
    // Written field by field because send would add a terminator, and its absence is the point
    // here.
    b->paramNumber = 5;
    storeWord(b->paramKind, kParamText);
    paramEvent->set();
    settle();
    int32_t n = 0;
    double v = 0;
    char text[kTextBytes];
    std::u16string wide;
    EXPECT_EQ(ctl->UnitParam(&n, &v), kOk);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(v, 2.5);
    for (int i = 0; i < 2; ++i) { // a text oldest: its number and 0, and it stays
        // v starts at 9 so that the 0 expected below must have been written by the call. Reading
        // twice shows that UnitParam leaves a text in the queue for its own reader.
        v = 9;
        EXPECT_EQ(ctl->UnitParam(&n, &v), kOk);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(v, 0);
    }
    // Each text reader looks for the oldest parameter of its own kind, so the wide text 3 can be
    // read past the waiting 8-bit text 2. The null pointer shows that the time may be left out.
    EXPECT_EQ(ctl->UnitReadTimeString(&n, &wide, nullptr), kOk); // the wide one may be read first
    EXPECT_EQ(n, 3);
    EXPECT_EQ(wide, u"мир");
    EXPECT_EQ(ctl->UnitReadString(&n, text), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(text, "\xEF\xF0\xE8");
    // With both texts gone, number 4 is the oldest, and UnitParam gives its real value again.
    EXPECT_EQ(ctl->UnitParam(&n, &v), kOk);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(v, -1);
    auto buffer = std::make_unique<char[]>(kTextBytes); // the sanitizer sees a byte past it
    EXPECT_EQ(ctl->UnitReadString(&n, buffer.get()), kOk);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::string(buffer.get()), std::string(1023, 'w'));
    EXPECT_EQ(ctl->UnitParam(&n, &v), kNoParam);
    EXPECT_EQ(ctl->UnitReadString(&n, text), kNoTextParam);
    EXPECT_EQ(ctl->UnitReadTimeString(&n, &wide, nullptr), kNoTextParam);
    EXPECT_EQ(ctl->IsReadyParam(), 0);

    // An unknown kind is left in the block, its token held.
    storeWord(b->paramKind, 9);
    // settle left the token free, so it is taken by hand to look like a parameter in transit. A
    // program that took the unknown kind would free it.
    setFlag(*b, Flag::ParamFree, false);
    paramEvent->set();
    // Nothing visible happens when the parameter is ignored, so the reading thread is simply given
    // time to do it wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ctl->IsReadyParam(), 0);
    EXPECT_EQ(b->paramKind, 9u);
    EXPECT_FALSE(flag(*b, Flag::ParamFree));
}

TEST_F(Program, TwoThousandTextsKeepTheNewestThousandAndReadToNone) {
    ASSERT_EQ(ctl->UnitReg(handle), kOk);
    // Each send waits for the token, so 2000 parameters really reach the queue. It keeps 1000, so
    // numbers 0 to 999 are dropped and the first one read is 1000.
    for (int32_t i = 0; i < 2000; ++i)
        send(kParamText, i, 0, std::to_string(i));
    settle();
    EXPECT_EQ(ctl->queuedParams(), 1000u);
    int32_t n = -1, first = -1, count = 0;
    char text[kTextBytes];
    while (ctl->UnitReadString(&n, text) == kOk) {
        if (first < 0) first = n;
        // The text is the number in digits, so a number and a text from different parameters would
        // not match after the drops.
        EXPECT_EQ(std::to_string(n), text);
        ++count;
    }
    EXPECT_EQ(first, 1000);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(ctl->queuedParams(), 0u);
    EXPECT_EQ(ctl->IsReadyParam(), 0);
}

TEST_F(Program, WritesRecordsAndNoticesTheStarterGone) {
    ASSERT_EQ(ctl->UnitReg(handle), kOk);
    // Longer than a record may be: the write is cut to 200000 values and still returns kOk, so the
    // caller is not told of the cut.
    std::vector<float> values(300000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
    struct Case {
        const char* what;
        int32_t size;
        const float* data;
        int32_t code;
    };
    const Case refused[] = {
        {"null", 5, nullptr, kNullData},
        {"no values", 0, values.data(), kNoValues},
        {"negative", -3, values.data(), kNoValues},
    };
    for (const Case& c : refused)
        EXPECT_EQ(ctl->UnitWrite(c.size, c.data, 1), c.code) << c.what;
    EXPECT_EQ(ctl->UnitWrite(300000, values.data(), 6), kOk);
    // The test waits on the event as the starter would, and only then looks at the block.
    EXPECT_EQ(resultEvent->wait(1000), varnik::os::WaitResult::Acquired);
    EXPECT_EQ(b->dataState, kDataReady);
    EXPECT_EQ(b->dataCount, 200000);
    EXPECT_EQ(b->dataParam, 6);
    EXPECT_EQ(b->dataValues[199999], 199999.0f);
    // The token is still taken: the next write waits it out, and the
    // starter's window still answers, so nothing is sent and 0 comes back.
    b->dataCount = 1;
    EXPECT_EQ(ctl->UnitWrite(3, values.data(), 7), kOk);
    EXPECT_EQ(b->dataCount, 1);
    EXPECT_EQ(b->dataParam, 6);
    EXPECT_FALSE(closeAsked);
    // A stopped starter is only waited for.
    varnik::os::signalChild(starter.child, SIGSTOP);
    EXPECT_EQ(ctl->CheckPeer(), kOk);
    varnik::os::signalChild(starter.child, SIGKILL);
    varnik::os::waitChild(starter.child, 3000);
    // The token is still taken, so the write first waits for it and then finds the starter's
    // window gone. The program's own window is then asked to close, which arrives as an event and
    // needs the pump below.
    EXPECT_EQ(ctl->UnitWrite(3, values.data(), 7), kStarterGone);
    EXPECT_TRUE(pumpUntil([&] { return closeAsked; }));
}

TEST_F(Program, TheMailboxIsBoundedBothWays) {
    ASSERT_EQ(ctl->UnitReg(handle), kOk);
    EXPECT_EQ(ctl->WriteUnitData(u"привет"), kOk);
    EXPECT_STREQ(b->dataText, varnik::os::utf8ToCp1251("привет").c_str());
    EXPECT_EQ(b->dataTextSet, 1u);
    // A refused text empties the mailbox and clears its mark, so the other side does not take the
    // old text for a new one.
    EXPECT_EQ(ctl->WriteUnitData(std::u16string(1024, u'x')), kTextTooLong);
    EXPECT_EQ(b->dataText[0], 0);
    EXPECT_EQ(b->dataTextSet, 0u);
    // A peer's text without a terminator: 1023 bytes and our own 0, nothing past the caller's 1024.
    std::memset(b->dataText, 'q', sizeof b->dataText);
    // One byte more than the caller's buffer is meant to have; the '#' in it changes if the copy
    // runs past 1024 bytes.
    char out[kTextBytes + 1];
    out[kTextBytes] = '#';
    EXPECT_EQ(ctl->UnitRecFile(out), kOk);
    EXPECT_EQ(std::string(out), std::string(1023, 'q'));
    EXPECT_EQ(out[kTextBytes], '#');
    // A null buffer gets the same code as a text that is too long, so the code alone does not tell
    // a caller which of the two it was.
    EXPECT_EQ(ctl->UnitRecFile(nullptr), kTextTooLong);
}

} // namespace
