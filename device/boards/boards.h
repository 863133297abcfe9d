// The direct-board back-ends (type codes 0 to 9 and 11): one constant table
// per type, the operations of the two driver generations written once over
// those tables, the DSP image loader and the resets. The back-end keeps no
// state of its own besides one low transfer block per slot: the handles are
// the frame's slot tables, the settings live in the driver.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "core.h"
#include "record.h"

namespace varnik::quorin::direct {

struct Table {
    uint16_t code;
    double factor;
};

enum class Generation { Older, Newer };
enum class RateArgument { Divider, Hertz };
enum class AttenKind { None, TwelveBit, Fraction };
enum class ImageFormat { None, Section, Block };
// How GetInfo and PutInfo complete the rates of a board.
enum class Completion {
    Mode,      // types 0-3: the side of the sub-device's mode
    Hertz,     // type 4: the rates are in Hz
    Clock,     // type 5: one clock for both sides, RateDAC follows Rate
    Fixed,     // type 7: two fixed clocks
    PerChannel // type 8: one divider, the ADC rate shared by the enabled channels
};

// The default record of an older board's reset (every field written).
struct OlderDefaults {
    uint16_t enableDac, channelDac, numberOutDac, cycleDac, modaAdc;
    int gainChannels;
    uint16_t gainCode;
    uint16_t prusCode;
    double preFactor;
    int attenChannels;
    uint16_t attenCode;
    double attenFactor;
    std::size_t zero[2][2]; // attenuation bytes cleared, inclusive ranges
    double freqAdc, baseFreqAdc, extOporFreq;
    uint32_t rate;
    double freqDac, extFreqDac;
    uint32_t rateDac;
    double maxFreqAdc, maxFreqDac;
    uint32_t interruptAdc, interruptAdcRev5, interruptDac;
};

// The default record of a newer device's reset.
struct NewerDefaults {
    uint32_t channel;
    uint16_t numberInput;
    bool dac;          // ChannelDAC and NumberOutDAC follow EnableDAC
    bool keepSelector; // Selector and +788 as read
    int gainChannels;  // gain and preamplifier entries written
    uint16_t gainCode;
    uint16_t prusCode;
    int attenChannels;
    uint16_t attenCode;
    double attenFactor;
    std::size_t zero[2][2]; // attenuation bytes cleared, inclusive ranges
    double baseFreqAdc;
    uint32_t rate;
    double freqAdc[2], maxFreqAdc[2]; // by ModaADC 0 / non-zero
    bool dacRates;                    // the DAC rates below are written
    uint32_t rateDac[2];
    double freqDac[2], maxFreqDac[2];
};

// Every per-type value of a direct board.
struct BoardType {
    int32_t code;
    Generation generation;
    int32_t maxIndex;
    bool halves; // two sub-devices per board: handle per index / 2
    ImageFormat image;
    const char* defaultImage;
    const char* revisionImage; // type 1: the image of board revision 6
    // Argument bounds.
    uint32_t maskMin, maskMax; // SetChannelADC
    bool anyMask;              // type 8
    int32_t inputMax, amplifyMax, gainChannels;
    uint32_t dacMaskMax;
    int32_t attenMax; // -1: no SetAttenDAC
    // Clocks.
    double adcClock, dacClock, prescaler;
    bool externalClock;    // the external clock replaces the type's clocks
    bool extZeroFallsBack; // an ExtOporFreq of 0 falls back to the type's clock
    bool tenfold;          // type 9: ModaADC selects a tenfold clock
    double maxFreqAdc, maxFreqDac, maxFreqAdcFast, maxFreqDacFast;
    RateArgument rateArgument;
    uint32_t rateMin, rateMax;
    Completion completion;
    bool rateDacFollows; // PutInfo sets RateDAC := Rate
    bool getInfoGoesOn;  // types 0 and 1: GetInfo completes also with a non-zero ErrorCode
    std::span<const Table> gains;
    bool gainsDescending;
    bool commonGain; // type 8: one gain for all 32 channels
    std::span<const Table> preamps;
    int preampChannels;
    AttenKind atten;
    int attenChannels; // completed by GetInfo/PutInfo
    uint32_t rateMark;
    int32_t typeInterrupt; // SetTypeADC: interrupt size and ADC rate (0: no SetTypeADC)
    double typeRate;
    bool readsRevision; // type 1: the revision chooses image and interrupt size
    double adcFullScale, dacFullScale;
    bool hasDac;
    bool readsDevice; // newer ApplyInfo reads the device first
    uint16_t newerPrus;
    std::span<const double> nextAdc[2], nextDac[2]; // rate lists by ModaADC
    const OlderDefaults* older;
    const NewerDefaults* newer;
};

const BoardType* boardType(int32_t code);

// Fills a board's operations from its type's back-end.
void fillBoardOperations(int32_t code, Board& b);

// The operations of both generations over a type's table.
int32_t getDigitalResolution(const BoardType& t, int32_t index, double* out, bool dac);
int32_t setRate(const BoardType& t, int32_t index, uint32_t rate, bool dac);
int32_t setFreq(const BoardType& t, int32_t index, double request, double* out, bool dac);
int32_t setInterrupt(const BoardType& t, int32_t index, int32_t size, bool dac);
int32_t setChannel(const BoardType& t, int32_t index, uint32_t mask, bool dac);
int32_t getInput(const BoardType& t, int32_t index, int32_t channel, int32_t* out);
int32_t setAmplify(const BoardType& t, int32_t index, int32_t channel, int32_t code);
int32_t setPreAmplify(const BoardType& t, int32_t index, int32_t channel, int32_t code);
int32_t setAtten(const BoardType& t, int32_t index, int32_t channel, int32_t code);
int32_t getInfo(const BoardType& t, int32_t index, void* record);
int32_t putInfo(const BoardType& t, int32_t index, void* record);
int32_t applyInfo(const BoardType& t, int32_t index, void* record);
int32_t getData(const BoardType& t, int32_t index, void* record);
int32_t dspMemory(const BoardType& t, int32_t index, void* words, int32_t count, int32_t address, bool load);
int32_t stopDsp(const BoardType& t, int32_t index);
int32_t setTypeAdc(const BoardType& t, int32_t index);
int32_t getBoardRevision(const BoardType& t, int32_t index, int32_t* out);
int32_t getExtFreq(const BoardType& t, int32_t index, double* out);
int32_t stopSide(const BoardType& t, int32_t index, bool dac);
int32_t closeSlot(const BoardType& t, int32_t index);
int32_t setNextFreq(const BoardType& t, int32_t index, int32_t step, double* out, bool dac);
int32_t initDsp(const BoardType& t, int32_t index, const char* fileName);

// Shared helpers of the operations.
bool indexOk(const BoardType& t, int32_t index);
os::driver::Device* handleOf(const BoardType& t, int32_t index);
// A zeroed request record with the sub-device and the side.
void prepare(const BoardType& t, int32_t index, Local& l, uint16_t side = 0);
// 0x800 for a failed request, else the ErrorCode of the reply.
int32_t send(const BoardType& t, int32_t index, uint32_t code, void* record);
// A block of kTransferWords 32-bit words below 4 GiB, one per slot, kept for the process.
uint32_t* transferBlock(const BoardType& t, int32_t index);
// Held while a transfer uses the slots' blocks.
std::mutex& transferMutex();
inline constexpr std::size_t kTransferWords = 4096;

// Snaps a code to a table (ascending: the first code not below; descending:
// the first code not above; else the last entry).
const Table& snap(std::span<const Table> table, bool descending, uint32_t code);
// The attenuation code rule: the normalised 16-bit code and its factor.
struct Attenuation {
    uint16_t code;
    double factor;
};
Attenuation attenuation(int32_t code);

} // namespace varnik::quorin::direct
