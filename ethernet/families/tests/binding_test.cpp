// The device library's transport binding loads the built driver libraries by
// name and binds their exports by name; calls through the binding reach the
// driver core with the argument layout the device library uses.
#include <gtest/gtest.h>

#include <cstring>

#include "transport.h"
#include "varnik/quorin/adc_info.h"

namespace conn = Varnik::Driver::Connection;

namespace {
// The calls that each family's library must export. Subscribe, the resolution calls and Scan are
// left out because at least one library lacks them; the tests below check those by family.
const conn::Op kCommon[] = {conn::Op::LockCommands,
                            conn::Op::UnLockCommands,
                            conn::Op::Open,
                            conn::Op::Close,
                            conn::Op::GetReady,
                            conn::Op::GetReadyExt,
                            conn::Op::StopDSP,
                            conn::Op::SetDefaultInfo,
                            conn::Op::SendCommand,
                            conn::Op::ReceiveCommand,
                            conn::Op::GetData,
                            conn::Op::PutData,
                            conn::Op::GetInfo,
                            conn::Op::PutInfo,
                            conn::Op::BufferSize,
                            conn::Op::Buffer,
                            conn::Op::RemBuffer,
                            conn::Op::Start,
                            conn::Op::Stop,
                            conn::Op::Flag,
                            conn::Op::SetDigOutEnable,
                            conn::Op::GetDigInput,
                            conn::Op::SetDigOutput,
                            conn::Op::ProcessCommand,
                            conn::Op::CancelOpen,
                            conn::Op::Bind};
} // namespace

// The parameter is the family letter, which completes the library's name, as in libKnetA.so.
class CommonBinding : public ::testing::TestWithParam<const char*> {};
TEST_P(CommonBinding, EveryCommonExportIsBound) {
    conn::Ethernet e(GetParam());
    // Fatal, because the look-ups below say something about single exports only once the library
    // itself is bound.
    ASSERT_TRUE(e.live()) << "libKnet" << GetParam() << ".so not bound";
    for (conn::Op op : kCommon)
        EXPECT_NE(e.entry(op), nullptr) << conn::opName(op);
}
INSTANTIATE_TEST_SUITE_P(Families, CommonBinding, ::testing::Values("A", "B", "C", "D", "E"));

TEST(Binding, FamilyAObjectBindsItsExtras) {
    conn::EthernetA a;
    ASSERT_TRUE(a.live());
    for (conn::Op op : {conn::Op::GetDataDACMUX, conn::Op::GetResolution, conn::Op::SetResolution,
                        conn::Op::SaveResolution, conn::Op::Subscribe})
        EXPECT_NE(a.entry(op), nullptr) << conn::opName(op);
    EXPECT_EQ(a.entry(conn::Op::Scan), nullptr); // no driver library exports a scan
}

// An export that a family lacks leaves a null entry and does not stop the object from being live,
// so a caller has to check the entry of an optional call first.
TEST(Binding, FamilyEHasNoSubscriber) {
    conn::Ethernet e("E");
    ASSERT_TRUE(e.live());
    EXPECT_EQ(e.entry(conn::Op::Subscribe), nullptr);
}

TEST(Binding, CallsThroughTheBindingReachTheDevice) {
    conn::EthernetA a;
    ASSERT_TRUE(a.live());
    EXPECT_EQ(conn::call(a, conn::Op::Open, 4u, 3000u, 3000u, "127.0.0.1", 5000u), 0);
    _ADC_INFO_EXT r{};
    EXPECT_EQ(conn::call(a, conn::Op::GetInfo, 4u, intptr_t(0), static_cast<void*>(&r)), 0);
    // The record starts zeroed, so 1004 can only have been written by the call. It shows that the
    // record pointer arrived in its proper argument place.
    EXPECT_EQ(r.SerialNumberDSP, 1004);
    // Sixteen bytes hold the longest dotted IPv4 address, 15 characters, and its terminating zero.
    char text[16] = {};
    uint32_t port = 0;
    EXPECT_EQ(conn::call(a, conn::Op::GetReadyExt, 4u, text, &port), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, 5000u);
    EXPECT_EQ(conn::call(a, conn::Op::StopDSP, 4u, intptr_t(0)), 0);
    EXPECT_EQ(conn::call(a, conn::Op::Close, 4u, intptr_t(0)), 0);
    EXPECT_EQ(conn::call(a, conn::Op::GetReady, 4u), 1);
}
