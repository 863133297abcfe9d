// The frame of the device interface on the simulated drivers: every export
// checked and dispatched, type and index rules, open and close of every type,
// exclusive use in one process, the access primitives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access.h"
#include "core.h"
#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

// Tests the K calls, and the slot and lock helpers beneath them, against simulated boards in one
// process. The fixture registers the simulated provider before each test body. A test then bends a
// board through SimControl (unplugs it, makes a request fail, rewrites record bytes), makes the
// calls and compares status codes. Many tests also read the slot tables directly, because a wrong
// open count or a leaked handle does not show in a status. Those counts are absolute, so they hold
// only when the slot starts unopened. The lock tests probe from a second thread, since a thread
// that owns a lock can take it again.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;

class Frame : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
};

constexpr int32_t kUnknownType = 21;

// One row per export. The name labels failures and selects the exceptions to the general rule; the
// call gets the canary buffer, whose bytes are examined after it returns.
struct ExportCall {
    const char* name;
    int32_t (*call)(void* canary);
};
const ExportCall kEveryExport[] = {
#include "every_export.inc"
};

TEST_F(Frame, UnknownTypeAnswersNotSupportedFromEveryExportAndTouchesNothing) {
    // Aligned to 8 so that a pointer into it suits records with 8-byte members. It is refilled
    // before each call, so a changed byte is charged to the export just called.
    alignas(8) unsigned char canary[8192];
    for (const auto& e : kEveryExport) {
        std::memset(canary, 0xA5, sizeof canary);
        int32_t expected = std::string(e.name) == "KnetPing" ? 1 : 0xFF00;
        EXPECT_EQ(e.call(canary), expected) << e.name;
        // The current-name size and presence getters copy their local, which starts at 0;
        // KReadFile leaves no length behind on any refusal.
        static const std::set<std::string> zeroing = {"KGetInterruptADC",
                                                      "KGetInterruptDAC",
                                                      "KGetMaxInterruptADC",
                                                      "KGetMaxInterruptDAC",
                                                      "KGetEnableADC",
                                                      "KGetEnableDAC",
                                                      "KReadFile"};
        // For the exports in the set the first four bytes must have become 0, so the scan for 0xA5
        // starts at 4; for the others it starts at 0.
        std::size_t from = 0;
        if (zeroing.count(e.name)) {
            int32_t v;
            std::memcpy(&v, canary, sizeof v);
            EXPECT_EQ(v, 0) << e.name;
            from = sizeof v;
        }
        bool untouched = true;
        // The result is gathered over the whole buffer and checked once, so a stray write gives
        // one failure with the export's name instead of one per byte.
        for (std::size_t i = from; i < sizeof canary; ++i)
            untouched = untouched && canary[i] == 0xA5;
        EXPECT_TRUE(untouched) << e.name;
    }
}

TEST_F(Frame, TypeMinusOneIsKnownToOpenOnly) {
    EXPECT_EQ(KOpen(-1, 0), 0xA00); // nothing to report
    EXPECT_EQ(KOpen(-1, 8), 0x100);
    EXPECT_EQ(KClose(-1, 0), 0xFF00);
    // The 7 is a marker: a refused call must leave the caller's variable as it was.
    int32_t v = 7;
    EXPECT_EQ(KGetError(-1, 0, &v), 0xFF00);
    EXPECT_EQ(v, 7);
}

struct IndexCase {
    int32_t type, index, status;
};
class IndexRule : public Frame, public ::testing::WithParamInterface<IndexCase> {};
TEST_P(IndexRule, OpenChecksTheIndexOfItsType) {
    const auto& c = GetParam();
    EXPECT_EQ(KOpen(c.type, c.index), c.status) << c.type << "/" << c.index;
}
// The cases sit on the edges. Type 4106 refuses index 137 with 0x100, while 136 passes the index
// check and fails later with 0xA00 for want of a device. Type 0 likewise refuses 8 but accepts 7,
// which falls on board 3 because two indexes share a board.
INSTANTIATE_TEST_SUITE_P(Types, IndexRule,
                         ::testing::Values(IndexCase{10, 137, 0x100}, IndexCase{4106, 137, 0x100},
                                           IndexCase{0, 8, 0x100}, IndexCase{3, -1, 0x100},
                                           IndexCase{4, 5, 0x100}, IndexCase{9, 137, 0x100},
                                           IndexCase{12, 8, 0x100}, IndexCase{13, 5, 0x100},
                                           IndexCase{19, 137, 0x100}, IndexCase{20, 137, 0x100},
                                           IndexCase{4106, 136, 0xA00},
                                           IndexCase{0, 7, 0xA00} /* board 3 absent */));

// Types 10 and 4106 share one slot table. Index 0 of type 4106 lands in slot 137, just past slot
// 136, the last that type 10 can reach, so opening one must not count for the other.
TEST_F(Frame, TheSecondRangeOfFamilyGTakesSlotsFrom137) {
    ASSERT_EQ(KOpen(4106, 0), 0);
    EXPECT_EQ(famG().slots[137].count, 1);
    EXPECT_EQ(famG().slots[0].count, 0);
    ASSERT_EQ(KOpen(10, 0), 0);
    EXPECT_EQ(famG().slots[0].count, 1);
}

// Indexes 6 and 7 are the two halves of board 3 (6/2 and 7/2 both give 3). The count is set to 4
// before the first open so that board 3 exists.
TEST_F(Frame, HalvesOfABoardShareOneCountAndOneIdentification) {
    varnik::os::settings::setDword(varnik::os::Root::Machine,
                                   std::string(varnik::sim::kSimKey) + "/" + std::string(interfaceClassOf(0)),
                                   "Count", 4);
    ASSERT_EQ(KOpen(0, 6), 0);
    // Taken after the first open, so an equal figure later proves that the second open sent the
    // board no request.
    uint64_t requests = SimControl::requestCount(0, 3);
    ASSERT_EQ(KOpen(0, 7), 0);
    EXPECT_EQ(SimControl::requestCount(0, 3), requests); // no second identification
    EXPECT_EQ(boardSlots(0)[3].count, 2);
    // The count goes from 2 to 1 here and the handle must survive for the other half; only the
    // close that brings it to 0 drops the handle.
    EXPECT_EQ(KClose(0, 6), 0);
    EXPECT_NE(boardSlots(0)[3].handle, nullptr);
    EXPECT_EQ(KClose(0, 7), 0);
    EXPECT_EQ(boardSlots(0)[3].handle, nullptr);
}

TEST_F(Frame, ARePluggedBoardGetsANewHandle) {
    ASSERT_EQ(KOpen(9, 0), 0);
    // The board is present again by the time of the read, so the 0x800 comes from the outdated
    // handle and not from a missing board.
    SimControl::plug(9, 0, false);
    SimControl::plug(9, 0, true);
    _ADC_INFO rec{};
    EXPECT_EQ(KGetData(9, 0, &rec), 0x800); // the old handle is stale
    EXPECT_EQ(KOpen(9, 0), 0);
    EXPECT_EQ(KGetData(9, 0, &rec), 0);
    EXPECT_EQ(boardSlots(9)[0].count, 1); // the stale open was released once
}

// The failures come at successively later stages: no board (0xA00), a failed record request
// (0xB00), a record with an unacceptable value (0xC00). In the last two a handle has already been
// obtained, so the open must give it up as well.
TEST_F(Frame, OpenFailuresTakeTheirCountBack) {
    SimControl::plug(5, 0, false);
    EXPECT_EQ(KOpen(5, 0), 0xA00);
    EXPECT_EQ(boardSlots(5)[0].count, 0);

    SimControl::failNext(4, 0, req::kOldGetData);
    EXPECT_EQ(KOpen(4, 0), 0xB00);
    EXPECT_EQ(boardSlots(4)[0].count, 0);
    EXPECT_EQ(boardSlots(4)[0].handle, nullptr);

    uint32_t wrong = 0x40001;
    SimControl::setRecordBytes(6, 0, 1112, &wrong, 4);
    EXPECT_EQ(KOpen(6, 0), 0xC00);
    EXPECT_EQ(boardSlots(6)[0].handle, nullptr);

    // Closing a slot that has no open is answered with 0, not with an error.
    EXPECT_EQ(KClose(7, 0), 0); // never opened
    EXPECT_EQ(KClose(9, 3), 0);
}

TEST_F(Frame, FamiliesOpenOnTheirUsbPath) {
    for (int32_t type : {10, 12, 13, 14, 15, 16, 17, 18, 19}) {
        EXPECT_EQ(KOpen(type, 0), 0) << type;
        EXPECT_EQ(KClose(type, 0), 0) << type;
    }
    // Without a USB device and without the transport library.
    for (int32_t type : {12, 14, 15, 16, 17, 18, 19})
        EXPECT_EQ(KOpen(type, 1), 0xA00) << type;
    EXPECT_EQ(KOpen(20, 0), 0x800); // the device-server guest is not connected
}

TEST_F(Frame, ExclusiveOpenRefusedByTheRecordFlagKeepsTheCount) {
    // Bit 0x100 of the mode word at offset 720 marks a kind 1 hold. Setting it in the record
    // imitates a holder elsewhere; the exclusive open is refused and takes back only its own
    // count, leaving the 1 from KOpen.
    uint16_t moda = 0x100;
    SimControl::setRecordBytes(19, 0, 720, &moda, 2);
    ASSERT_EQ(KOpen(19, 0), 0);
    EXPECT_EQ(KExclusive1Open(19, 0), 0x200);
    EXPECT_EQ(famB().slots[0].count, 1);
}

// An exclusive open adds an open of its own and its close gives that one back, so the count is 1
// before the hold and 1 after it.
TEST_F(Frame, ExclusiveUseOfTheOscilloscope) {
    ASSERT_EQ(KOpen(13, 0), 0);
    EXPECT_EQ(KExclusive2Close(13, 0), 0x200); // no hold: nothing changes
    EXPECT_EQ(famOsc().slots[0].count, 1);
    ASSERT_EQ(KExclusive2Open(13, 0), 0);
    EXPECT_EQ(oscHolds().shared(0), 2);
    EXPECT_EQ(KExclusive2Open(13, 0), 0x800); // held, by this process too
    EXPECT_EQ(KExclusive1Open(13, 0), 0x800);
    uint16_t moda = 0;
    SimControl::getRecordBytes(13, 0, 720, &moda, 2);
    // The high byte of the mode word carries the kind of hold, 0x200 for kind 2; the mask keeps
    // the low byte out of the comparison.
    EXPECT_EQ(moda & 0xFF00, 0x200);
    // The word at offset 884 is read while the hold stands, so the step of one belongs to the
    // release alone. The cast keeps the comparison right when 65535 wraps to 0.
    uint16_t modify = 0;
    SimControl::getRecordBytes(13, 0, 884, &modify, 2);
    ASSERT_EQ(KExclusive2Close(13, 0), 0);
    uint16_t after = 0;
    SimControl::getRecordBytes(13, 0, 884, &after, 2);
    EXPECT_EQ(after, uint16_t(modify + 1));
    SimControl::getRecordBytes(13, 0, 720, &moda, 2);
    EXPECT_EQ(moda & 0xFF00, 0);
    EXPECT_EQ(oscHolds().shared(0), 0);
    EXPECT_EQ(famOsc().slots[0].count, 1);
    EXPECT_EQ(KExclusive2Open(10, 0), 0);
    EXPECT_EQ(KExclusive2Open(14, 0), 0xFF00);
    EXPECT_EQ(KExclusive1Open(14, 0), 0);
    EXPECT_EQ(KExclusive1Close(14, 0), 0);
}

// No KOpen comes first: the exclusive open opens the device by itself.
TEST_F(Frame, ResetEndsTheOscilloscopeHold) {
    ASSERT_EQ(KExclusive2Open(13, 0), 0);
    EXPECT_EQ(KResetDSP(13, 0), 0);
    EXPECT_EQ(oscHolds().shared(0), 0);
    // Starts with all bits set, so a read that delivers nothing cannot pass for a cleared hold.
    uint16_t moda = 0xFFFF;
    SimControl::getRecordBytes(13, 0, 720, &moda, 2);
    EXPECT_EQ(moda & 0xFF00, 0);
}

struct DiagnosisCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> nodes;
    int32_t status;
};
class Diagnosis : public Frame, public ::testing::WithParamInterface<DiagnosisCase> {};
TEST_P(Diagnosis, ReportsTheFirstProblemInOrder) {
    for (const auto& [id, problem] : GetParam().nodes)
        SimControl::addExtraNode(id, problem);
    // The table holds what KOpen(-1, 0) answers. With no problem found that is 0xA00, while the
    // direct call gives 0, hence the translation.
    EXPECT_EQ(DiagnoseUsbDrivers(), GetParam().status == 0xA00 ? 0 : GetParam().status);
    EXPECT_EQ(KOpen(-1, 0), GetParam().status);
}
// The rank of a problem decides, not its place in the list: in startBeforeUnsigned the node with
// 52 is added first, yet 10 wins with 0x501. A 2F1A node with a problem also goes before a
// VID_0000 node. The lower-case id shows that letter case is ignored, and ids without a PID part
// are skipped.
INSTANTIATE_TEST_SUITE_P(
    Problems, Diagnosis,
    ::testing::Values(DiagnosisCase{"start", {{"USB\\VID_2F1A&PID_0001\\1", 10}}, 0x501},
                      DiagnosisCase{"install", {{"USB\\VID_2F1A&PID_0001\\1", 28}}, 0x502},
                      DiagnosisCase{"unsigned", {{"usb\\vid_2f1a&pid_0001\\1", 52}}, 0x503},
                      DiagnosisCase{"other", {{"USB\\VID_2F1A&PID_0001\\1", 31}}, 0x504},
                      DiagnosisCase{"vendor0000", {{"USB\\VID_0000&PID_0000\\1", 0}}, 0x500},
                      DiagnosisCase{"makerBeforeUnknown",
                                    {{"USB\\VID_0000&PID_0000\\1", 0}, {"USB\\VID_2F1A&PID_1\\2", 52}},
                                    0x503},
                      DiagnosisCase{"startBeforeUnsigned",
                                    {{"USB\\VID_2F1A&PID_1\\2", 52}, {"USB\\VID_2F1A&PID_1\\3", 10}},
                                    0x501},
                      DiagnosisCase{"shortIdIgnored", {{"USB\\VID_0000", 0}, {"USB\\VID_2F1A", 10}}, 0xA00},
                      DiagnosisCase{"otherVendor", {{"USB\\VID_1234&PID_1\\1", 10}}, 0xA00},
                      DiagnosisCase{"noProblem", {}, 0xA00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, CommandLockIsRecursiveForItsThread) {
    auto m = CreateDeviceMutex("Global\\Varnik.Driver.FamOsc.Lock.", 3);
    ASSERT_NE(m, nullptr);
    // A timeout of 0 makes this a poll, so a lock that refused its own thread would fail at once
    // instead of hanging the test.
    EXPECT_EQ(m->lock(0), varnik::os::WaitResult::Acquired);
    EXPECT_EQ(m->lock(0), varnik::os::WaitResult::Acquired);
    EXPECT_TRUE(m->unlock());
    EXPECT_TRUE(m->unlock());
    EXPECT_FALSE(m->unlock()); // a release without the lock does nothing
}

// A close drops the slot's cell while another thread is inside a command:
// the command's lock keeps the mutex, the hold stays until the command ends,
// and its release touches a live object.
TEST_F(Frame, CommandLockOutlivesTheSlotsCell) {
    const char* prefix = "Global\\Varnik.Driver.FamOsc.Lock.";
    LockHandle cell = CreateDeviceMutex(prefix, 4);
    ASSERT_NE(cell, nullptr);
    auto lock = std::make_unique<CommandLock>(cell);
    cell.reset();
    // Starts at the failing value: an ASSERT inside the lambda leaves only the lambda, and the
    // check after the join must then still fail. takenAfter starts false for the same reason.
    bool takenMeanwhile = true;
    std::thread([&] {
        auto other = CreateDeviceMutex(prefix, 4);
        ASSERT_NE(other, nullptr);
        takenMeanwhile = other->lock(0) != varnik::os::WaitResult::Timeout;
    }).join();
    EXPECT_FALSE(takenMeanwhile);
    lock.reset();
    bool takenAfter = false;
    std::thread([&] {
        auto other = CreateDeviceMutex(prefix, 4);
        ASSERT_NE(other, nullptr);
        takenAfter = other->lock(0) == varnik::os::WaitResult::Acquired;
        other->unlock();
    }).join();
    EXPECT_TRUE(takenAfter);
}

// LockCommands, Close, then UnLockCommands: the release after the close
// gives back the named lock this thread holds, on every family that takes
// one over USB, whether or not its close drops the slot's lock handle. A
// second pair before the close shows the holds are counted.
TEST_F(Frame, UnlockAfterCloseReleasesTheNamedLock) {
    for (int32_t type : {10, 14, 15, 16, 17, 19}) {
        SCOPED_TRACE(type);
        const TypeTraits* t = traitsOf(type);
        ASSERT_TRUE(t && t->family && t->family->lockCommands && t->family->unLockCommands);
        Family& f = *t->family;
        // The lock functions take a slot, not an index; index 0 of a type sits at its slotBase.
        const int32_t slot = t->slotBase;
        ASSERT_EQ(KOpen(type, 0), 0);
        EXPECT_EQ(f.lockCommands(slot), 0);
        EXPECT_EQ(f.lockCommands(slot), 0);
        EXPECT_EQ(f.unLockCommands(slot), 0);
        // Opens the same named lock on a fresh thread, because this thread would get it even while
        // holding it. A lock that is obtained is released again, so probing does not change the
        // outcome. The holds run 2, then 1 after the first release, still 1 after the close, and 0
        // after the next release.
        auto freeElsewhere = [&] {
            bool acquired = false;
            std::thread([&] {
                auto other = CreateDeviceMutex(f.lockPrefix, slot);
                ASSERT_NE(other, nullptr);
                acquired = other->lock(0) == varnik::os::WaitResult::Acquired;
                if (acquired) other->unlock();
            }).join();
            return acquired;
        };
        EXPECT_FALSE(freeElsewhere()) << "still held once";
        ASSERT_EQ(KClose(type, 0), 0);
        EXPECT_FALSE(freeElsewhere()) << "the close does not end the hold";
        EXPECT_EQ(f.unLockCommands(slot), 0);
        EXPECT_TRUE(freeElsewhere()) << "the release after the close";
        EXPECT_EQ(f.unLockCommands(slot), 0) << "one release too many does nothing";
        EXPECT_TRUE(freeElsewhere());
    }
}

TEST_F(Frame, CommandBlockBuilderAndReplyCheck) {
    CommandBlockData b = makeCommand(command::kReadLabel, 44);
    EXPECT_EQ(b.code, 23);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.length, 44u);
    for (uint8_t byte : b.payload)
        ASSERT_EQ(byte, 0);
    // Starts at -1 so that the later values prove checkReply wrote them: 0x900 for a reply to
    // another command, or the device's own status, such as 5, when the code matches. A reply code
    // of 0 means no answer has arrived yet and is not a failure.
    int32_t r = -1;
    CommandBlockData reply = makeCommand(0);
    EXPECT_EQ(checkReply(reply, 23, r), ReplyState::NothingYet);
    reply.code = 24;
    EXPECT_EQ(checkReply(reply, 23, r), ReplyState::Failed);
    EXPECT_EQ(r, 0x900);
    reply.code = 23;
    reply.status = 5;
    EXPECT_EQ(checkReply(reply, 23, r), ReplyState::Failed);
    EXPECT_EQ(r, 5);
    reply.status = 0;
    EXPECT_EQ(checkReply(reply, 23, r), ReplyState::Done);
}

} // namespace
