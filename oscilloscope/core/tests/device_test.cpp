// Device discovery and control against the simulated type-13 board: the
// device list, the record fields the front panel writes, the geometry read
// back, the error texts, and an open that fails half-way leaving nothing held.
#include <cmath>
#include <cstring>

#include "fixture.h"
#include "varnik/os/process.h"

namespace quillmar::test {
namespace {

using varnik::sim::SimControl;
namespace req = varnik::quorin::req;

// Asks for an exclusive open from a second process, because a hold by this process can only be
// seen from outside it. The answer is the first line the helper prints, with "0x0" meaning the
// open succeeded. Output without a newline comes back whole, since substr takes npos as the rest
// of the string.
std::string exclusiveOnceElsewhere() {
    const char* bin = std::getenv("VARNIK_BIN");
    varnik::os::RunOptions opt;
    opt.timeoutMs = 20000;
    auto r =
        varnik::os::runProgram({std::string(bin ? bin : ".") + "/qdev", "exclusive-once", "13", "0"}, opt);
    EXPECT_TRUE(r.succeeded()) << r.errorOutput;
    return r.output.substr(0, r.output.find('\n'));
}

// The Bluetooth stand-in serves the slots no USB device answers: off here.
void noBluetooth() {
    // Slots 0 to 4 are the indices the library serves for this type, so after this just the USB
    // boards counted under the settings key can answer.
    for (uint32_t slot = 0; slot < 5; ++slot)
        SimControl::plug(kDeviceType, varnik::sim::kBluetoothBase + slot, false);
}

TEST_F(Board, NoDeviceAnswers) {
    varnik::os::settings::setDword(varnik::os::Root::Machine, simKey(), "Count", 0);
    noBluetooth();
    EXPECT_EQ(engine.EnumerateDevices(), -1);
    EXPECT_TRUE(state.m_SerialTexts.empty());
    ASSERT_EQ(state.m_Devices.size(), 30u);
    for (const auto& d : state.m_Devices)
        EXPECT_EQ(d.m_nType, -1);
    engine.ReportDeviceError(kNotFound, false);
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Устройство не найдено"});
    // With automation on, the same report reaches the result sink as result 2, with the error code
    // 4 as its value.
    state.m_bAutomation = true;
    engine.ReportDeviceError(kNotFound, false);
    ASSERT_EQ(results.singles.size(), 1u);
    EXPECT_EQ(results.singles[0], std::make_pair(2, 4.0f));
}

TEST_F(Board, TheFirstPresentSlotIsChosen) {
    // Four boards fill slots 0 to 3. With 0 and 2 silenced, 1 and 3 remain, which gives the
    // serials 1131 and 1133.
    varnik::os::settings::setDword(varnik::os::Root::Machine, simKey(), "Count", 4);
    noBluetooth();
    // Boards that do not answer at slots 0 and 2.
    ASSERT_TRUE(SimControl::failNext(kDeviceType, 0, 0, 1000));
    ASSERT_TRUE(SimControl::failNext(kDeviceType, 2, 0, 1000));
    EXPECT_EQ(KOpen(kDeviceType, 5), 0x100); // the library serves indices 0..4 of this type
    // The return value is the chosen slot and not a count: two boards answer here, yet the result
    // is 1. Slot 0 is therefore a success, and -1 means that none was found.
    EXPECT_EQ(engine.EnumerateDevices(), 1);
    EXPECT_EQ(state.m_SerialTexts, (std::vector<std::string>{"1131", "1133"}));
    EXPECT_EQ(state.m_Device.m_nNumber, 1);
    EXPECT_EQ(state.m_Device.m_dwSerial, 1131u);
    // The device list is indexed by slot, so silent boards leave gaps of type -1 and later entries
    // do not move up.
    EXPECT_EQ(state.m_Devices[3].m_nType, kDeviceType);
    EXPECT_EQ(state.m_Devices[0].m_nType, -1);
    EXPECT_EQ(state.m_Devices[2].m_nType, -1);
}

TEST_F(Board, ErrorTexts) {
    const std::vector<std::pair<int, std::string>> cases = {{0, "Нет ошибок"},
                                                            {1, "Невозможно подключиться к устройству"},
                                                            {2, "Невозможно получить данные от устройства"},
                                                            {3, "Невозможно запустить устройство"},
                                                            {4, "Устройство не найдено"},
                                                            {5, "Неизвестная ошибка"},
                                                            {-1, "Неизвестная ошибка"}};
    // Codes outside 0 to 4 share the text of code 5, so an unexpected code, even a negative one,
    // still yields a message.
    for (const auto& [code, text] : cases)
        EXPECT_EQ(DeviceErrorText(code), text) << code;
}

// The record the device library fills is the 1176-byte one: bytes past it stay as they were.
TEST_F(Board, RecordFieldsFromThePanelReachTheBoard) {
    // Enumeration and opening are called separately here, not through openFirst(), so that the
    // record pointer can be swapped between them.
    ASSERT_GE(engine.EnumerateDevices(), 0);
    alignas(8) uint8_t guarded[2048];
    // A non-zero fill makes stray writes visible, zeros included, when the tail is compared at the
    // end of the test.
    std::memset(guarded, 0xA5, sizeof guarded);
    state.m_Device.m_pInfo = reinterpret_cast<_ADC_INFO*>(guarded);
    ASSERT_TRUE(engine.OpenDevice());
    panel.texts[ctl::kVoltsPerDiv1] = "20.0 мВ";
    panel.indices[ctl::kProbe1] = 0;
    panel.texts[ctl::kVoltsPerDiv2] = "2.00 В";
    panel.indices[ctl::kProbe2] = 1;
    panel.indices[ctl::kCoupling2] = 1;
    panel.indices[ctl::kTriggerEdge] = 1;
    panel.indices[ctl::kTriggerSource] = 1;
    panel.indices[ctl::kTriggerMode] = 1;
    panel.indices[ctl::kAcquisitionMode] = 2;
    panel.values[ctl::kDelayPosition] = -0.5;
    setTimeBase("1.00 мс");

    // Five divisions are full scale: 4.99 / 5 x 32768 = 32702.46, stored as 32702. At +5 the
    // product is 32768, one more than a signed 16-bit value holds, so it is held at 0x7FFF. Levels
    // beyond either end are clamped too and do not wrap to the opposite sign.
    struct Level {
        double l;
        uint16_t code;
    };
    for (const Level& c : {Level{4.99, 32702}, Level{-5, 0x8000}, Level{5, 0x7FFF}, Level{12, 0x7FFF},
                           Level{-4.99, uint16_t(-32702)}, Level{0, 0}, Level{-7, 0x8000}}) {
        panel.values[ctl::kTriggerLevel] = c.l;
        engine.ApplyTriggerLevel();
        EXPECT_EQ(record<uint16_t>(376), c.code) << c.l;
    }
    // List index i stands for 4 << i averages: 4, 8, 16, 32, 64. The loop leaves the index at 4,
    // which is why the board is later expected to hold 64.
    for (int i = 0; i < 5; ++i) {
        panel.indices[ctl::kAverages] = i;
        engine.ApplyAverages();
        EXPECT_EQ(record<uint16_t>(396), 4 << i) << i;
    }
    // The level loop ended at -7, so the level is put back before the whole panel is applied and
    // the board's copy is compared with 32702.
    panel.values[ctl::kTriggerLevel] = 4.99;
    engine.ApplyPanel();
    state.m_nRunState = 1;
    state.m_bGeometryChanged = true;
    ASSERT_TRUE(engine.ConfigureAndStart());
    // The range is ten divisions: 0.02 V x 10 = 0.2 V. On channel 2 the tenfold probe divides it
    // again: 2 V x 10 / 10 = 2 V.
    EXPECT_FLOAT_EQ(board<float>(60), 0.2f);
    EXPECT_FLOAT_EQ(board<float>(64), 2.0f); // 10x probe
    EXPECT_EQ(board<uint16_t>(352), 0);
    EXPECT_EQ(board<uint16_t>(354), 1);
    // The board covers at least the duration asked, in whole 126-sample cycles.
    const float asked = float(0.001f * 1.15 * 10);
    // The request is ten divisions of 1 ms with 15 % to spare, 11.5 ms. Rounding up to whole
    // cycles may add less than one cycle, 126 / FreqADC seconds.
    EXPECT_GE(board<float>(372), asked);
    EXPECT_LT(board<float>(372), asked + 126 / board<double>(offsetof(_ADC_INFO, FreqADC)));
    EXPECT_EQ(board<uint16_t>(376), 32702);
    EXPECT_EQ(board<uint16_t>(378), 1);
    EXPECT_EQ(board<uint16_t>(380), 2);
    EXPECT_EQ(board<uint16_t>(382), 1);
    // The marker position is scaled by the time base: -0.5 x 1 ms = -0.0005 s.
    EXPECT_FLOAT_EQ(board<float>(384), -0.0005f);
    EXPECT_EQ(board<uint16_t>(392), 2);
    EXPECT_EQ(board<uint16_t>(396), 64);
    for (std::size_t i = sizeof(_ADC_INFO); i < sizeof guarded; ++i)
        ASSERT_EQ(guarded[i], 0xA5) << "byte " << i << " written past the record";
    KStopADC(kDeviceType, state.m_Device.m_nNumber);
}

TEST_F(Board, SweepSlotsFromTheSampleInterval) {
    ASSERT_TRUE(openFirst());
    state.m_nRunState = 1;
    struct Case {
        int divider, keep;
        float duration;
        int slots;
    };
    // The slot count turns on the time per kept sample, duration / (divider x keep). At 25 ns one
    // slot is enough, at 24 ns ten are used, and 0.01 s / 200 = 50 µs is far on the slow side.
    for (const Case& c : {Case{1, 126, float(2.5e-8f * 126), 1}, Case{1, 126, float(2.4e-8f * 126), 10},
                          Case{2, 100, 0.01f, 1}}) {
        ASSERT_TRUE(SimControl::fixSweep(kDeviceType, 0, c.divider, uint16_t(c.keep)));
        // Fetching the record brings in the pinned divider and keep. The duration has to be
        // written after this call, because the fetch fills the same record.
        ASSERT_EQ(KGetData(kDeviceType, 0, state.m_Device.m_pInfo), 0);
        putRecord<float>(372, c.duration);
        state.m_bGeometryChanged = true;
        ASSERT_TRUE(engine.ConfigureAndStart());
        EXPECT_EQ(state.m_nSweepSlots, c.slots) << c.duration;
        // Points count what is kept, while the block counts what the board delivers: divider 2
        // with keep 100 gives 200 points out of a block of 252.
        EXPECT_EQ(state.m_nSweepPoints, c.divider * c.keep);
        EXPECT_EQ(state.m_nBlockSize, c.divider * 126);
        EXPECT_EQ(state.g_Sweeps[1].size(), std::size_t(c.slots));
        EXPECT_EQ(state.g_RawSweeps[2].size(), std::size_t(c.slots));
        EXPECT_EQ(state.g_Display[1].size(), std::size_t(state.m_nSweepLength));
        // Half the sweep plus one value, for even and odd lengths alike: 200 gives ceil(100.3) =
        // 101, and 201 gives ceil(100.8) = 101.
        EXPECT_EQ(state.g_SpectrumInputs[1].size(), std::size_t(std::ceil(state.m_nSweepLength * 0.5 + 0.3)));
        KStopADC(kDeviceType, 0);
    }
}

// The geometry comes from the device: one the ring cannot hold, or a cycle
// of more than 126 samples, fails the configuration instead of sizing buffers.
TEST_F(Board, ARecordWithAnImpossibleGeometryFailsTheConfiguration) {
    ASSERT_TRUE(openFirst());
    state.m_nRunState = 1;
    struct Case {
        int32_t divider;
        uint16_t keep;
        bool ok;
    };
    // The accepted cases are the two ends of the range: 4096 x 126 = 516096 frames in a block, and
    // a single sample kept of a single cycle.
    for (const Case& c :
         {Case{100000, 126, false}, Case{1, 127, false}, Case{4096, 126, true}, Case{1, 1, true}}) {
        ASSERT_TRUE(SimControl::fixSweep(kDeviceType, 0, c.divider, c.keep));
        ASSERT_EQ(KGetData(kDeviceType, 0, state.m_Device.m_pInfo), 0);
        state.m_bGeometryChanged = true;
        EXPECT_EQ(engine.ConfigureAndStart(), c.ok) << c.divider << " " << c.keep;
        // The flag is cleared only by a configuration that succeeds. After a failure it stays set,
        // so the geometry is still marked as not taken over.
        EXPECT_EQ(state.m_bGeometryChanged, !c.ok);
        KStopADC(kDeviceType, 0);
    }
}

TEST_F(Board, AFailedOpenLeavesTheDeviceFreeForAnotherProcess) {
    ASSERT_EQ(engine.EnumerateDevices(), 0);
    // The fault hits the ring mapping, a late step of the open, so the engine already has
    // something to give back when it fails. It is used up by that attempt, and the second open
    // below goes through.
    ASSERT_TRUE(SimControl::failNext(kDeviceType, 0, req::kMapRing));
    EXPECT_FALSE(engine.OpenDevice());
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Невозможно подключиться к устройству"});
    EXPECT_FALSE(state.m_bDeviceOpen);
    EXPECT_EQ(exclusiveOnceElsewhere(), "0x0");
    // An open that completes holds the device until it is closed.
    ASSERT_TRUE(engine.OpenDevice());
    EXPECT_NE(exclusiveOnceElsewhere(), "0x0");
    engine.Close();
    EXPECT_EQ(exclusiveOnceElsewhere(), "0x0");
    // Closing also drops the ring pointer, so nothing can read through a mapping that is gone.
    EXPECT_EQ(state.m_Device.m_pRing, nullptr);
}

} // namespace
} // namespace quillmar::test
