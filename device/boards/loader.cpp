// DSP image load and reset of the direct boards. The older boards get their
// image word by word, each word read back, then the type's default record;
// the newer devices carry their own firmware and only take the defaults.
// Images are found in the firmware directory: $VARNIK_FIRMWARE_DIR, else the
// settings store's value, else share/varnik/firmware under the install
// directory. A caller's file name must be a plain name inside it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "boards.h"
#include "image.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"

namespace varnik::quorin::direct {
namespace {

constexpr uint32_t kWriteDsp = 0x222060, kReadDsp = 0x222064, kHaltDsp = 0x222068, kRead = 0x22206C,
                   kDefaults = 0x222074, kSetInterrupt = 0x222014;
constexpr uint32_t kControlWord = 0x8000;
// Marks an ErrorCode that came from the defaults request: 0x12 is returned as 0x6012.
constexpr int32_t kDefaultsMark = 0x6000;
constexpr std::size_t kMaxPath = 4095;

std::filesystem::path firmwareDir() {
    // A variable or setting that is present but empty counts as unset, and the next source is
    // tried.
    if (const char* e = std::getenv("VARNIK_FIRMWARE_DIR"); e && *e) return e;
    if (auto v = os::settings::getString(os::Root::Machine, "SOFTWARE/KYT/Varnik", "DirFirmware");
        v && !v->empty())
        return *v;
    return os::installDir() / "share" / "varnik" / "firmware";
}

// Refuses a slash and the two directory names, so the joined path names an entry directly in the
// firmware directory.
bool plainName(std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos;
}

// One word through the slot's low block: written, then (when asked) read back.
bool transferWord(const BoardType& t, int32_t index, uint32_t* block, uint32_t address, uint32_t value,
                  bool verify) {
    Local l;
    prepare(t, index, l);
    Rec r = l.rec();
    block[0] = value;
    r.set<uint32_t>(off::DspBuffer, os::lowAddress(block));
    r.set<uint32_t>(off::DspCount, 1);
    r.set<uint32_t>(off::DspAddress, address);
    driverRequest(handleOf(t, index), kWriteDsp, l.bytes, kRecordSize);
    if (!verify) return true;
    // The record has been through the write exchange, so it is zeroed and filled again; r still
    // views the same bytes.
    prepare(t, index, l);
    r.set<uint32_t>(off::DspBuffer, os::lowAddress(block));
    r.set<uint32_t>(off::DspCount, 1);
    r.set<uint32_t>(off::DspAddress, address);
    driverRequest(handleOf(t, index), kReadDsp, l.bytes,
                  kRecordSize); // a failure leaves the buffer as written
    return block[0] == value;
}

// Clears 32 channels: 64 bytes of 16-bit codes and 256 bytes of doubles, for the gains and again
// for the preamplifiers. Both fill functions call it first, because they then write only the
// leading entries and the rest must be 0.
void clearChannels(Rec r) {
    r.zero(off::KodAmplify, off::KodAmplify + 63);
    r.zero(off::Amplify, off::Amplify + 255);
    r.zero(off::PRUS, off::PRUS + 63);
    r.zero(off::PreAmplify, off::PreAmplify + 255);
}

// One digital step is the full scale over 2^(bits - 1), so 14 bits divide it by 8192. Bit counts
// of 0 or above 33 give no power, and the field then stays as read instead of being divided by 0.
void resolution(const BoardType& t, Rec r) {
    auto power = [](uint16_t bits) -> uint64_t {
        return bits >= 1 && bits <= 33 ? uint64_t(1) << (bits - 1) : 0;
    };
    if (uint64_t p = power(r.u16(off::BitsADC)))
        r.set<double>(off::DigitalResolutionADC, t.adcFullScale / double(p));
    if (uint64_t p = power(r.u16(off::BitsDAC)))
        r.set<double>(off::DigitalResolutionDAC, t.dacFullScale / double(p));
}

// Lays the type's defaults over a record already read from the board, so fields not written here,
// such as the bit counts that resolution uses, keep the board's values. t.older must be set. The
// revision changes only the ADC interrupt size.
void fillOlderDefaults(const BoardType& t, int32_t index, Rec r, int32_t revision) {
    const OlderDefaults& d = *t.older;
    clearChannels(r);
    for (std::size_t o :
         {off::Selector, off::Capabilities, off::Start, off::EnaExtStart, off::EnaExtFreq, off::ModifyCode})
        r.set<uint16_t>(o, 0);
    for (std::size_t o : {off::HCPChannel, off::Channel20, off::PointerADC, off::PointerDAC, off::Word792,
                          off::StartDAC, off::DigitalInput, off::DigitalOutput})
        r.set<uint32_t>(o, 0);
    r.zero(840, 847);
    r.zero(856, 871);
    for (auto& z : d.zero)
        r.zero(z[0], z[1]);
    // On a board with two sub-devices the low bit of the index picks one: index 3 is sub-device 1
    // of the second board.
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    r.set<uint16_t>(off::EnableADC, 1);
    r.set<uint16_t>(off::EnableDAC, d.enableDac);
    r.set<uint32_t>(off::Channel, 1);
    r.set<uint16_t>(off::NumberInput, 1);
    r.set<uint16_t>(off::NumberOutDAC, d.numberOutDac);
    r.set<uint16_t>(off::Cycle716, 1);
    r.set<uint32_t>(off::ChannelDAC, d.channelDac);
    r.set<uint32_t>(off::Cycle1064, d.cycleDac);
    r.set<uint32_t>(off::Cycle1068, d.cycleDac);
    for (int c = 0; c < d.gainChannels; ++c) {
        r.set<uint16_t>(off::KodAmplify, d.gainCode, c);
        r.set<double>(off::Amplify, 1.0, c);
    }
    for (int c = 0; c < 8; ++c) {
        r.set<uint16_t>(off::PRUS, d.prusCode, c);
        r.set<double>(off::PreAmplify, d.preFactor, c);
    }
    for (int c = 0; c < d.attenChannels; ++c) {
        r.set<uint16_t>(off::Atten, d.attenCode, c);
        r.set<double>(off::AttenFactor, d.attenFactor, c);
    }
    r.set<uint16_t>(off::ModaADC, d.modaAdc);
    r.set<double>(off::FreqADC, d.freqAdc);
    r.set<double>(off::BaseFreqADC, d.baseFreqAdc);
    r.set<double>(off::ExtOporFreq, d.extOporFreq);
    r.set<uint32_t>(off::Rate, d.rate);
    r.set<uint32_t>(off::InterruptADC, revision == 5 ? d.interruptAdcRev5 : d.interruptAdc);
    r.set<double>(off::MaxFreqADC, d.maxFreqAdc);
    r.set<uint32_t>(off::InterruptDAC, d.interruptDac);
    r.set<double>(off::FreqDAC, d.freqDac);
    r.set<double>(off::ExtFreqDAC, d.extFreqDac);
    r.set<double>(off::MaxFreqDAC, d.maxFreqDac);
    r.set<uint32_t>(off::RateDAC, d.rateDac);
    r.set<uint32_t>(off::ErrorCode, 0);
    resolution(t, r);
}

// Needs a record that getInfo has filled, because ModaADC, EnableDAC and the maximum interrupt
// sizes are read from it to choose the defaults. t.newer must be set.
void fillNewerDefaults(const BoardType& t, Rec r) {
    const NewerDefaults& d = *t.newer;
    clearChannels(r);
    // Picks the entry of the two-entry rate tables: 1 on a tenfold type with a non-zero ModaADC,
    // else 0.
    const bool f = t.tenfold && r.u16(off::ModaADC) != 0;
    r.set<uint32_t>(off::Channel, d.channel);
    r.set<uint16_t>(off::NumberInput, d.numberInput);
    // One value serves as channel mask and as output count: 1 when the type has d.dac and the DAC
    // is enabled, else 0.
    uint16_t dac = d.dac && r.u16(off::EnableDAC) != 0 ? 1 : 0;
    r.set<uint32_t>(off::ChannelDAC, dac);
    r.set<uint16_t>(off::NumberOutDAC, dac);
    for (std::size_t o : {off::Start, off::EnaExtStart, off::EnaExtFreq, off::ModifyCode})
        r.set<uint16_t>(o, 0);
    for (std::size_t o : {off::StartDAC, off::HCPChannel, off::Channel20, off::ErrorCode, off::DigitalInput,
                          off::DigitalOutput, off::PointerADC, off::Word792})
        r.set<uint32_t>(o, 0);
    r.zero(840, 847);
    r.zero(856, 871);
    if (!d.keepSelector) {
        r.set<uint32_t>(off::PointerDAC, 0);
        r.set<uint16_t>(off::Selector, 0);
    }
    r.set<uint16_t>(off::Cycle716, 1);
    for (auto& z : d.zero)
        r.zero(z[0], z[1]);
    for (int c = 0; c < d.gainChannels; ++c) {
        r.set<uint16_t>(off::KodAmplify, d.gainCode, c);
        r.set<double>(off::Amplify, 1.0, c);
        r.set<uint16_t>(off::PRUS, d.prusCode, c);
        r.set<double>(off::PreAmplify, 1.0, c);
    }
    for (int c = 0; c < d.attenChannels; ++c) {
        r.set<uint16_t>(off::Atten, d.attenCode, c);
        r.set<double>(off::AttenFactor, d.attenFactor, c);
    }
    r.set<double>(off::FreqADC, d.freqAdc[f]);
    r.set<uint32_t>(off::Rate, d.rate);
    r.set<double>(off::BaseFreqADC, d.baseFreqAdc);
    r.set<double>(off::ExtOporFreq, 8000000.0);
    r.set<uint32_t>(off::InterruptADC, r.u32(off::MaxInterruptADC));
    r.set<double>(off::MaxFreqADC, d.maxFreqAdc[f]);
    if (d.dacRates) {
        r.set<double>(off::FreqDAC, d.freqDac[f]);
        r.set<uint32_t>(off::RateDAC, d.rateDac[f]);
        r.set<double>(off::ExtFreqDAC, 8000000.0);
        r.set<double>(off::MaxFreqDAC, d.maxFreqDac[f]);
        r.set<uint32_t>(off::InterruptDAC, r.u32(off::MaxInterruptDAC));
        r.set<uint32_t>(off::Cycle1064, 1);
        r.set<uint32_t>(off::Cycle1068, 1);
    }
}

// Stops the device, reads its record, writes the defaults and applies them. stopSide and getInfo
// take the driver lock themselves, so they run outside the locked exchanges below. kStep1 marks a
// failed read, kStep2 a refused second lock or a failed apply; a failed write returns kFailed or
// the reply's ErrorCode unmarked.
int32_t resetNewer(const BoardType& t, int32_t index) {
    stopSide(t, index, false);
    if (t.hasDac) stopSide(t, index, true);
    Local l;
    int32_t s = getInfo(t, index, l.bytes);
    if (s != 0) return s | kStep1;
    Rec r = l.rec();
    fillNewerDefaults(t, r);
    auto* h = handleOf(t, index);
    driverRequest(h, req::kLock, nullptr, 0);
    bool ok = driverRequest(h, req::kPutData, l.bytes, kRecordSize);
    driverRequest(h, req::kUnlock, nullptr, 0);
    if (!ok) return kFailed;
    if (int32_t e = int32_t(r.u32(off::ErrorCode)); e != 0) return e;
    // applyInfo takes no lock of its own, so it is taken here; a refused take is still followed by
    // the release, as in DriverLock.
    if (!driverRequest(h, req::kLock, nullptr, 0)) {
        driverRequest(h, req::kUnlock, nullptr, 0);
        return kLockRefused | kStep2;
    }
    s = applyInfo(t, index, l.bytes);
    driverRequest(h, req::kUnlock, nullptr, 0);
    return s != 0 ? s | kStep2 : 0;
}

std::optional<std::string> readImage(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[65536];
    // The last block is usually short: read fails but gcount is above 0, so its bytes are still
    // appended and the next turn ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, std::size_t(in.gcount()));
        if (text.size() > kMaxImageBytes) return std::nullopt;
    }
    return text;
}

// The order is fixed: choose and parse the image, write its words, start the program, then send
// the defaults. Because parsing comes first, an unreadable or invalid file ends the load before
// any image word is written.
int32_t loadOlder(const BoardType& t, int32_t index, const char* fileName) {
    int32_t revision = 0;
    if (t.readsRevision) {
        int32_t s = getBoardRevision(t, index, &revision);
        if (s != 0) return s | kStep1;
    }
    std::string name;
    if (fileName && *fileName) {
        if (!plainName(fileName)) return kHeld; // nothing opened
        name = fileName;
    } else {
        // The revision stays 0 unless the type reads it, so other types get the default image.
        name = revision == 6 && t.revisionImage ? t.revisionImage : t.defaultImage;
    }
    std::filesystem::path path = firmwareDir() / name;
    if (path.native().size() > kMaxPath) return kHeld; // never cut: a cut path names another file
    auto text = readImage(path);
    std::optional<ImagePlan> plan;
    if (text) plan = t.image == ImageFormat::Section ? parseSectionImage(*text) : parseBlockImage(*text);
    if (!plan) {
        Local l;
        prepare(t, index, l);
        driverRequest(handleOf(t, index), kHaltDsp, l.bytes, kRecordSize);
        return kHeld;
    }
    // Held to the end of the function, so no call below may take transferMutex again: a std::mutex
    // is not recursive.
    std::lock_guard lock(transferMutex());
    uint32_t* block = transferBlock(t, index);
    if (!block) return kFailed;
    if (t.image == ImageFormat::Section) {
        Local l;
        prepare(t, index, l);
        Rec r = l.rec();
        // A section image needs this zero accepted at kControlWord before its words go out; an
        // error ends the load, marked kStep2.
        block[0] = 0;
        r.set<uint32_t>(off::DspBuffer, os::lowAddress(block));
        r.set<uint32_t>(off::DspCount, 1);
        r.set<uint32_t>(off::DspAddress, kControlWord);
        int32_t s = send(t, index, kWriteDsp, l.bytes);
        if (s != 0) return s | kStep2;
    }
    uint32_t mismatches = 0;
    // A mismatch is counted and loading goes on, so the result can tell how many words differ.
    for (const DspWord& w : plan->words)
        if (!transferWord(t, index, block, w.address, w.value, true)) ++mismatches;
    // Without a held word the start word is the sub-device number on a board with two (index 3
    // gives 1), else 0. It is not read back.
    if (t.image == ImageFormat::Section) // the program starts when its first word arrives
        transferWord(t, index, block, 0, plan->held.value_or(uint32_t(t.halves ? index & 1 : 0)), false);
    Local d;
    // Each branch fetches the board's current record as the base for fillOlderDefaults; types with
    // an interrupt size of their own set it first.
    if (t.typeInterrupt != 0) {
        setTypeAdc(t, index);
        getInfo(t, index, d.bytes);
    } else if (t.image == ImageFormat::Section) {
        prepare(t, index, d);
        driverRequest(handleOf(t, index), kRead, d.bytes, kRecordSize);
    } else {
        getInfo(t, index, d.bytes);
    }
    Rec r = d.rec();
    fillOlderDefaults(t, index, r, revision);
    if (!driverRequest(handleOf(t, index), kDefaults, d.bytes, kRecordSize)) return kFailed;
    if (int32_t e = int32_t(r.u32(off::ErrorCode)); e != 0) return e | kDefaultsMark;
    putInfo(t, index, d.bytes);
    // The interrupt sizes also go out as requests of their own, with the same choice by revision
    // as in fillOlderDefaults.
    setInterrupt(t, index, int32_t(revision == 5 ? t.older->interruptAdcRev5 : t.older->interruptAdc), false);
    if (t.image == ImageFormat::Block) setInterrupt(t, index, int32_t(t.older->interruptDac), true);
    // The low bits carry the mismatch count, capped at 255: 3 bad words give kOverflow | 3, and
    // 300 give kOverflow | 0xFF.
    if (mismatches > 255) return kOverflow | 0xFF;
    return mismatches ? kOverflow | int32_t(mismatches) : 0;
}

} // namespace

// The newer path ignores fileName and leaves the index check to getInfo, so there a bad index
// comes back as kBadIndex with kStep1, while the older path returns plain kBadIndex.
int32_t initDsp(const BoardType& t, int32_t index, const char* fileName) {
    if (t.generation == Generation::Newer) return resetNewer(t, index);
    if (!indexOk(t, index)) return kBadIndex;
    return loadOlder(t, index, fileName);
}

} // namespace varnik::quorin::direct
