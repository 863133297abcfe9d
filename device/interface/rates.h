// The sample-rate model of every device type and the operations the device
// interface runs itself on it: the clock rules (base clock, prescaler,
// external reference, dividers), the standard rate lists and the stepping
// through them, the rate nearest a request, the interrupt sizes and the
// converter presence. Each type is one row of the rate table; the row says
// how its record is read, how a divider becomes a rate, which list it offers
// and which of these operations the interface serves inline. The fill
// function puts the inline operations into the entries a back-end left empty,
// so the exports keep dispatching through the operation tables.
//
// The list getters keep one cursor per type and direction for the whole
// process (atomics, so concurrent calls are no data race); two walks of one
// type and direction must not interleave, or they disturb each other's walk.
#pragma once

#include <cstdint>
#include <span>

#include "core.h"

namespace varnik::quorin::rates {

// Where a clock takes the external reference `ExtOporFreq` when `EnaExtFreq` is set.
enum class Ext : uint8_t {
    None,    // never
    Always,  // always, even at 0 Hz: an external clock of 0 is refused with 0x200
    NonZero, // only when it is not 0; otherwise the built-in clock
};
// How a record's NumberInput divides the ADC rate.
enum class Inputs : uint8_t { None, IfNonZero, ZeroIsOne };

// The clock before the divider: (external or base) x 10 when tenfold and
// ModaADC is not 0, divided by the prescaler and by the inputs; when bit 6 of
// the mode byte is set and slowBase is not 0, slowBase instead, undivided.
struct Clock {
    double base = 0;
    double pre = 1;
    Ext ext = Ext::None;
    bool tenfold = false;
    Inputs inputs = Inputs::None;
    double slowBase = 0;
    bool baseFromRecord = false; // BaseFreqADC after the rate computation
};

// How a side's rate follows from its record.
enum class Model : uint8_t {
    None,    // no such converter: 0xFF00
    Divider, // clock / D(divider)
    Hertz,   // the divider field is the rate in hertz
    Recalc,  // FreqADC / FreqDAC after the back-end's rate computation
    Mode,    // the rate-mode rule of the low byte of ModaADC
    Back,    // the back-end answers (its own entry)
};
// How a list is found from the record.
struct ListView {
    std::span<const double> values{}; // hertz, or divider values stored into a copy (store != null)
    double divisor = 1;               // entries answered divided by it
    int32_t start = 0;                // the position a call with entry 0 answers
    bool cut = false;                 // external clock: entries after the first answer 0x300
    bool endless = false;             // no list: 0x200 from the first entry
    void (*store)(_ADC_INFO_EXT& r, double value) = nullptr;
};
enum class Step : uint8_t { Back, Divider, Hertz, Index };
enum class Nearest : uint8_t { Back, Divider, DividerHalf, Hertz, SlowClock, Table, Search, Single };
enum class Interrupt : uint8_t { Back, BoardMax, FamilyMax, Accept, None };
enum class Read : uint8_t { None, Older, Newer, Family, Guest };

// One converter of a type.
struct Side {
    Model model = Model::None;
    Clock clock{};
    std::span<const double> list[2]{}; // by ModaADC 0 / not 0
    ListView (*listOf)(const _ADC_INFO_EXT& r) = nullptr;
    Read listRead = Read::None; // the list depends on the record read this way
    int32_t listFail = kFailed; // a failed driver read of the list; OR mask of a failed back-end read
    Step step = Step::Back;
    Nearest nearest = Nearest::Back;
    Read nearestRead = Read::None;
    Interrupt interrupt = Interrupt::None;
    bool inlineDivider = false; // the divider setter runs inline (read, store, apply under the lock)
    bool dividerRange = false;  // the inline divider setter refuses a divider outside 1..65535
};

struct Row {
    const char* tag;            // the type row's tag whose rates these are
    Read read;                  // how the getters read the record
    int32_t freqFail = kFailed; // a failed driver read in the rate getters
    Side adc, dac;
    uint32_t extRequest = 0;       // driver request that sets the external reference (older boards)
    bool extInline = false;        // the external reference is set inline (read, store, apply)
    bool modifyCode = false;       // inline writes clear ModifyCode
    bool maxStatusIsError = false; // the largest-size getter answers the reply's ErrorCode
    bool dacCap = false;           // the inline DAC divider of a 24-bit device keeps below the ADC
};

const Row* rowOf(int32_t type);

// Fills the entries of `ops` that the interface serves inline for the type
// rows of `tag` and that their back-end left empty.
void fillRateOperations(const char* tag, Operations& ops);

// A divider from a quotient: truncated, 0 as 1, above 65535 (or negative) as 65535.
uint32_t clampDivider(double quotient);
// A divider field as the clock rules use it: limited to 1..65535.
uint32_t dividerOf(uint32_t field);

} // namespace varnik::quorin::rates
