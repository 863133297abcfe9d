// knet-cli stream FAMILY N [--seconds S] [--out FILE] [--start] [--words W]
//                         [--check counter16|counter32] [--address A --port P]
//                         [--dac-sine PERIOD [--dac-ring FILE]]
//
// Follows the ADC ring of device N as any client process does: opens the
// device (as a guest of the family's host, or as its host at A:P), maps the
// ring with the Buffer export, and copies every word between the last
// position it read and the host's, which the host publishes in the ring's
// header; between deliveries it sleeps on that header. When the host got
// more than a ring ahead, the words it wrote over are counted as lost and the
// reading goes on from the oldest word still there. With --start it starts
// the ADC itself and stops it at the end; it stops after S seconds (default
// 5) or W words. --check verifies on the fly that the words form the
// simulator's counter (16-bit words, or 32-bit samples whose counter sits
// above the low byte), taken up again after words were lost. --dac-sine fills
// the DAC ring with a sine of that period in words (amplitude 10000), writes
// the ring to the --dac-ring file, and plays it on the DAC until the end. One
// line "stream N = RESULT words=W samples=S mismatches=M faults=F seconds=T
// mbps=R lost=L from=A to=B" at the end (A and B: the host's totals at the
// first word and after the last word taken or lost); the exit status is 0
// only when no word was lost and the check found no gap and no repeat.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "varnik/knet/ring_header.h"
#include "varnik/os/clock.h"
#include "varnik/quorin/adc_info.h"

namespace {

using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using LimitFn = int32_t (*)(uint32_t, uint32_t);

// Counts the places where a value is not the one before plus 1 (modulo the
// counter's width). Whole runs are checked at a time so that the reader keeps
// up with an unpaced stream.
struct Checker {
    int kind = 0; // 0 none, 1 counter16, 2 counter32
    bool primed = false;
    uint32_t last = 0;
    uint64_t faults = 0;
    uint64_t firstFaultAt = 0;
    uint64_t seen = 0;
    uint16_t low = 0; // the low word of a 32-bit sample whose high word is still to come
    bool haveLow = false;

    // Words were lost: the counter is taken up again at the next word.
    void restart() {
        primed = false;
        haveLow = false;
    }
    void value(uint32_t v, uint32_t mask) {
        if (primed && v != ((last + 1) & mask) && faults++ == 0) firstFaultAt = seen;
        primed = true;
        last = v;
        ++seen;
    }
    template <typename T> void run(const T* v, std::size_t n, int shift, uint32_t mask) {
        if (n == 0) return;
        value(uint32_t(v[0]) >> shift, mask);
        uint32_t bad = 0; // a run is at most a ring
        for (std::size_t i = 1; i < n; ++i)
            bad += ((((uint32_t(v[i]) >> shift) - (uint32_t(v[i - 1]) >> shift)) & mask) != 1) ? 1u : 0u;
        if (bad && faults == 0) {
            for (std::size_t i = 1; i < n; ++i)
                if ((((uint32_t(v[i]) >> shift) - (uint32_t(v[i - 1]) >> shift)) & mask) != 1) {
                    firstFaultAt = seen + i - 1;
                    break;
                }
        }
        faults += bad;
        seen += n - 1;
        last = uint32_t(v[n - 1]) >> shift;
    }
    void words(const uint16_t* w, std::size_t n) {
        if (kind == 1) {
            run(w, n, 0, 0xFFFF);
            return;
        }
        if (kind != 2 || n == 0) return;
        if (haveLow) {
            value(((uint32_t(w[0]) << 16) | low) >> 8, 0xFFFFFF);
            haveLow = false;
            ++w;
            --n;
        }
        const std::size_t whole = n / 2;
        if (reinterpret_cast<uintptr_t>(w) % 4 == 0) {
            run(reinterpret_cast<const uint32_t*>(w), whole, 8, 0xFFFFFF);
        } else {
            for (std::size_t i = 0; i < whole; ++i)
                value(((uint32_t(w[2 * i + 1]) << 16) | w[2 * i]) >> 8, 0xFFFFFF);
        }
        if (n % 2) {
            low = w[n - 1];
            haveLow = true;
        }
    }
};

// The host writes a whole delivery (at most 64 blocks of 504 words) into the
// ring before it publishes its position: a word is only safe to read while
// the published total plus one delivery stays within a ring of it.
constexpr uint64_t kInFlight = 64 * 504;
// The words copied out of the ring at a time, and how often a sleeping
// follower looks whether its host still serves it.
constexpr std::size_t kChunk = 1 << 18;
constexpr int32_t kStatusEveryMs = 50;

int fail(const std::string& why) {
    std::fprintf(stderr, "knet-cli: %s\n", why.c_str());
    return 1;
}

struct Options {
    double seconds = 5;
    uint64_t wordLimit = 0;
    const char* outPath = nullptr;
    bool start = false;
    std::string address = "127.0.0.1";
    uint32_t port = 5000;
    int check = 0; // the Checker's kind
    uint32_t dacPeriod = 0;
    const char* dacRingPath = nullptr;
};

// One row per option: whether it takes a value, and what it sets (false: the
// value is not one the option takes).
struct OptionRow {
    const char* name;
    bool takesValue;
    bool (*apply)(Options&, const char* value);
};
const OptionRow kOptions[] = {
    {"--start", false, [](Options& o, const char*) { return o.start = true; }},
    {"--seconds", true, [](Options& o, const char* v) { return o.seconds = std::strtod(v, nullptr), true; }},
    {"--out", true, [](Options& o, const char* v) { return o.outPath = v, true; }},
    {"--words", true,
     [](Options& o, const char* v) { return o.wordLimit = std::strtoull(v, nullptr, 0), true; }},
    {"--address", true, [](Options& o, const char* v) { return o.address = v, true; }},
    {"--port", true,
     [](Options& o, const char* v) {
         return o.port = static_cast<uint32_t>(std::strtoul(v, nullptr, 0)), true;
     }},
    {"--dac-sine", true,
     [](Options& o, const char* v) {
         return o.dacPeriod = static_cast<uint32_t>(std::strtoul(v, nullptr, 0)), true;
     }},
    {"--dac-ring", true, [](Options& o, const char* v) { return o.dacRingPath = v, true; }},
    {"--check", true,
     [](Options& o, const char* v) {
         const int kind = std::strcmp(v, "counter16") == 0 ? 1 : std::strcmp(v, "counter32") == 0 ? 2 : 0;
         if (kind) o.check = kind;
         return kind != 0;
     }},
};

// The options after "stream FAMILY N"; an empty text when they all hold.
std::string parseOptions(int argc, char** argv, Options& o) {
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        const OptionRow* row = nullptr;
        for (const OptionRow& r : kOptions)
            if (a == r.name) row = &r;
        if (row && !row->takesValue) {
            row->apply(o, nullptr);
            continue;
        }
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return "missing value of " + a;
        ++i;
        if (!row || !row->apply(o, v)) return "unknown argument " + a + " " + v;
    }
    return {};
}

// The library's exports the stream uses.
struct Exports {
    OpenFn open;
    RecordFn data, buffer, remBuffer, start, stop;
    LimitFn close;
    RecordFn info;
    int32_t (*ready)(uint32_t);

    explicit Exports(const std::function<void*(const char*)>& find)
        : open(reinterpret_cast<OpenFn>(find("Open"))), data(reinterpret_cast<RecordFn>(find("GetData"))),
          buffer(reinterpret_cast<RecordFn>(find("Buffer"))),
          remBuffer(reinterpret_cast<RecordFn>(find("RemBuffer"))),
          start(reinterpret_cast<RecordFn>(find("Start"))), stop(reinterpret_cast<RecordFn>(find("Stop"))),
          close(reinterpret_cast<LimitFn>(find("Close"))), info(reinterpret_cast<RecordFn>(find("GetInfo"))),
          ready(reinterpret_cast<int32_t (*)(uint32_t)>(find("GetReady"))) {}
    bool complete() const { return open && data && buffer && remBuffer && start && stop && close; }
};

// One follower of device `dev`'s ADC ring, from the open to the last line.
class StreamRun {
public:
    StreamRun(const Exports& x, uint32_t dev, const Options& o) : x_(x), dev_(dev), o_(o) {
        check_.kind = o.check;
    }
    ~StreamRun() {
        if (out_) std::fclose(out_);
    }
    int run();

private:
    int mapRing();
    int playDacSine();
    int startAdc();
    void follow();
    // What the host published is behind what was taken: the stream began again.
    void restarted();
    // Nothing new: false when the follower is to end (quiet too long, or the host lost).
    bool waitForWords(bool published, int64_t& idleSince, int64_t& lastStatus);
    void takeWords(uint64_t ahead);
    void writeWords(const uint16_t* words, std::size_t count);
    int finish();
    int abandon(const std::string& why) {
        varnik::knet::releaseReader(*header_, readerSlot_);
        x_.close(dev_, 0);
        return fail(why);
    }

    const Exports& x_;
    const uint32_t dev_;
    const Options& o_;
    FILE* out_ = nullptr;
    _ADC_INFO_EXT rec_{};
    int32_t result_ = 0;
    const uint16_t* ring_ = nullptr;
    uint32_t size_ = 0;
    varnik::knet::RingHeader* header_ = nullptr;
    int readerSlot_ = -1;
    uint16_t* dac_ = nullptr;
    varnik::knet::RingProgress now_;
    uint64_t baseSamples_ = 0; // the host's total when reading began
    uint32_t position_ = 0;
    uint64_t taken_ = 0;   // words read
    uint64_t dropped_ = 0; // words the host overwrote before this process read them
    int32_t hostLost_ = 0; // GetData's status once the device (or its host) went away
    Checker check_;
    std::vector<uint16_t> chunk_ = std::vector<uint16_t>(kChunk);
    int64_t begin_ = 0;
};

int StreamRun::run() {
    if (o_.outPath && !(out_ = std::fopen(o_.outPath, "wb")))
        return fail(std::string("cannot write ") + o_.outPath);
    if (const int32_t r = x_.open(dev_, 3000, 3000, o_.address.c_str(), o_.port); r != 0)
        return fail("device " + std::to_string(dev_) + " did not open (" + std::to_string(r) + ")");
    if (const int r = mapRing()) return r;
    if (o_.dacPeriod)
        if (const int r = playDacSine()) return r;
    if (o_.start)
        if (const int r = startAdc()) return r;
    x_.data(dev_, 0, &rec_);
    std::printf("stream %u following size=%u dac-packet=%u\n", dev_, size_, unsigned(rec_.SizePacketDAC));
    std::fflush(stdout);
    follow();
    return finish();
}

int StreamRun::mapRing() {
    rec_.TypeADC = 0;
    result_ = x_.buffer(dev_, 0, &rec_);
    ring_ = reinterpret_cast<const uint16_t*>(uintptr_t(rec_.BufferADC));
    size_ = rec_.SizeBufferADC;
    if (result_ != 0 || !ring_ || size_ == 0) {
        x_.close(dev_, 0);
        return fail("the ADC ring of device " + std::to_string(dev_) + " cannot be mapped (" +
                    std::to_string(result_) + ")");
    }
    // Every page of the ring mapped now, not while the host is a ring ahead.
    uint64_t sum = 0;
    for (uint64_t k = 0; k < size_; k += 2048)
        sum += static_cast<const volatile uint16_t*>(ring_)[k];
    (void)sum;
    // The host publishes its position in the ring's header; between
    // deliveries this process sleeps on it.
    header_ = varnik::knet::ringHeaderOf(const_cast<uint16_t*>(ring_), size_);
    if (varnik::knet::readRing(*header_, now_)) {
        baseSamples_ = now_.samples;
        position_ = now_.position;
    }
    // Registered, the host waits a while for this process rather than write
    // over words it has not taken: before any start, and before the line
    // that tells others it follows.
    readerSlot_ = varnik::knet::registerReader(*header_, baseSamples_);
    return 0;
}

int StreamRun::playDacSine() {
    // The DAC ring gets a sine over its whole length and the DAC plays it.
    rec_.TypeADC = 1;
    result_ = x_.buffer(dev_, 0, &rec_);
    dac_ = reinterpret_cast<uint16_t*>(uintptr_t(rec_.BufferDAC));
    const uint32_t dacSize = rec_.SizeBufferDAC;
    if (result_ != 0 || !dac_ || dacSize == 0)
        return abandon("the DAC ring cannot be mapped (" + std::to_string(result_) + ")");
    for (uint32_t k = 0; k < dacSize; ++k)
        dac_[k] = uint16_t(int16_t(std::lround(10000 * std::sin(2 * M_PI * double(k) / o_.dacPeriod))));
    if (o_.dacRingPath) {
        FILE* f = std::fopen(o_.dacRingPath, "wb");
        const bool written = f && std::fwrite(dac_, 2, dacSize, f) == dacSize;
        if (f && std::fclose(f) != 0) f = nullptr;
        if (!f || !written) {
            varnik::knet::releaseReader(*header_, readerSlot_);
            return fail(std::string("cannot write ") + o_.dacRingPath);
        }
    }
    x_.data(dev_, 0, &rec_);
    rec_.TypeADC = 1;
    if ((result_ = x_.start(dev_, 5000, &rec_)) != 0)
        return abandon("the DAC did not start (" + std::to_string(result_) + ")");
    return 0;
}

int StreamRun::startAdc() {
    x_.data(dev_, 0, &rec_);
    rec_.TypeADC = 0;
    if ((result_ = x_.start(dev_, 5000, &rec_)) != 0)
        return abandon("the ADC did not start (" + std::to_string(result_) + ")");
    return 0;
}

void StreamRun::restarted() {
    baseSamples_ = now_.samples;
    taken_ = dropped_ = 0;
    position_ = now_.position;
    check_.restart();
    varnik::knet::updateReader(*header_, readerSlot_, baseSamples_);
}

bool StreamRun::waitForWords(bool published, int64_t& idleSince, int64_t& lastStatus) {
    // A word limit that is never reached ends after a quiet second.
    const int64_t t = varnik::os::perfCounter();
    if (o_.wordLimit && t - idleSince > 1'000'000'000) return false;
    const bool woken = varnik::knet::waitRing(*header_, published ? now_.sequence : 0, kStatusEveryMs);
    // A host that died publishes nothing more: its loss shows in the record.
    if (!woken || t - lastStatus > int64_t(kStatusEveryMs) * 1'000'000) {
        lastStatus = t;
        if (const int32_t r = x_.data(dev_, 0, &rec_); r != 0) {
            hostLost_ = r;
            return false;
        }
    }
    return true;
}

void StreamRun::follow() {
    begin_ = varnik::os::perfCounter();
    const int64_t end = begin_ + int64_t(o_.seconds * 1e9);
    int64_t idleSince = begin_;
    int64_t lastStatus = begin_;
    while (varnik::os::perfCounter() < end && (o_.wordLimit == 0 || taken_ < o_.wordLimit)) {
        const bool published = varnik::knet::readRing(*header_, now_);
        const uint64_t consumed = taken_ + dropped_;
        if (published && now_.samples < baseSamples_ + consumed) {
            restarted();
            continue;
        }
        if (!published || now_.samples == baseSamples_ + consumed) {
            if (!waitForWords(published, idleSince, lastStatus)) break;
            continue;
        }
        idleSince = varnik::os::perfCounter();
        takeWords(now_.samples - baseSamples_ - consumed);
    }
    varnik::knet::releaseReader(*header_, readerSlot_);
}

void StreamRun::takeWords(uint64_t ahead) {
    if (ahead + kInFlight > size_) {
        // More than a ring behind: what the host wrote over is lost, counted.
        const uint64_t skip = (ahead + kInFlight - size_ + 1) & ~uint64_t(1);
        dropped_ += skip;
        position_ = uint32_t((position_ + skip) % size_);
        ahead -= std::min(skip, ahead);
        check_.restart();
    }
    if (o_.wordLimit && taken_ + ahead > o_.wordLimit) ahead = o_.wordLimit - taken_;
    const uint32_t n = uint32_t(std::min<uint64_t>(ahead, chunk_.size()));
    if (n == 0) return;
    const uint32_t first = std::min(n, size_ - position_);
    const uint32_t at = position_;
    // Words going to a file are copied out first; words only checked are
    // checked where they lie (the check is taken back when some of them
    // turn out to have been written over meanwhile).
    const Checker before = check_;
    if (out_) {
        std::memcpy(chunk_.data(), ring_ + at, std::size_t(first) * 2);
        std::memcpy(chunk_.data() + first, ring_, std::size_t(n - first) * 2);
    } else {
        check_.words(ring_ + at, first);
        check_.words(ring_, n - first);
    }
    position_ = uint32_t((uint64_t(position_) + n) % size_);
    // The words are only good where the host was still within a ring of
    // them after the copy; the ones it may have passed are lost too.
    varnik::knet::RingProgress after = now_;
    varnik::knet::readRing(*header_, after);
    const uint64_t from = taken_ + dropped_; // relative to baseSamples
    const uint64_t reach = after.samples - baseSamples_ + kInFlight;
    uint64_t bad = reach > from + size_ ? std::min<uint64_t>(n, reach - from - size_) : 0;
    if (bad) {
        bad = std::min<uint64_t>(n, (bad + 1) & ~uint64_t(1));
        dropped_ += bad;
        check_ = before;
        check_.restart();
    }
    const std::size_t count = n - bad;
    if (out_) {
        writeWords(chunk_.data() + bad, count);
    } else if (bad) {
        const uint32_t goodAt = uint32_t((uint64_t(at) + bad) % size_);
        const uint32_t goodFirst = uint32_t(std::min<uint64_t>(count, size_ - goodAt));
        check_.words(ring_ + goodAt, goodFirst);
        check_.words(ring_, count - goodFirst);
    }
    taken_ += count;
    varnik::knet::updateReader(*header_, readerSlot_, baseSamples_ + taken_ + dropped_);
}

void StreamRun::writeWords(const uint16_t* good, std::size_t count) {
    if (count && std::fwrite(good, 2, count, out_) != count) {
        std::fclose(out_);
        out_ = nullptr;
        result_ = 1;
        std::fprintf(stderr, "knet-cli: cannot write %s\n", o_.outPath);
    }
    check_.words(good, count);
}

int StreamRun::finish() {
    const bool overrun = dropped_ != 0;
    const double elapsed = double(varnik::os::perfCounter() - begin_) / 1e9;
    // The mismatch count travels with the record, not with the positions: a
    // state read brings the host's record.
    if (!hostLost_ && (!x_.info || x_.info(dev_, 3000, &rec_) != 0)) x_.data(dev_, 0, &rec_);
    const uint32_t mismatches = rec_.FlagMismatches;
    // The state the library reports for the device once it was lost (1: closed).
    int32_t lostState = -1;
    if (hostLost_ && x_.ready) lostState = x_.ready(dev_);
    if (o_.start) {
        rec_.TypeADC = 0;
        x_.stop(dev_, 5000, &rec_);
    }
    if (dac_) {
        rec_.TypeADC = 1;
        x_.stop(dev_, 5000, &rec_);
        x_.remBuffer(dev_, 0, &rec_);
    }
    rec_.TypeADC = 0;
    x_.remBuffer(dev_, 0, &rec_);
    x_.close(dev_, 0);
    if (out_ && std::fclose(out_) != 0) result_ = 1;
    out_ = nullptr;
    std::printf("stream %u = %d words=%llu samples=%llu mismatches=%u faults=%llu seconds=%.3f mbps=%.1f "
                "lost=%llu from=%llu to=%llu\n",
                dev_,
                hostLost_ ? hostLost_
                : overrun ? -1
                          : result_,
                static_cast<unsigned long long>(taken_), static_cast<unsigned long long>(rec_.SamplesADC),
                mismatches, static_cast<unsigned long long>(check_.faults), elapsed,
                elapsed > 0 ? double(taken_) * 2 / 1e6 / elapsed : 0.0,
                static_cast<unsigned long long>(dropped_), static_cast<unsigned long long>(baseSamples_),
                static_cast<unsigned long long>(baseSamples_ + taken_ + dropped_));
    std::fflush(stdout);
    if (hostLost_)
        return fail("the host of device " + std::to_string(dev_) +
                    " was lost and the stream with it (GetData " + std::to_string(hostLost_) + ", state " +
                    std::to_string(lostState) + ") after " + std::to_string(taken_) + " words");
    if (overrun)
        return fail("overrun: the host got more than a ring ahead of the reader, " +
                    std::to_string(dropped_) + " samples lost");
    if (check_.faults)
        return fail("the counter has " + std::to_string(check_.faults) +
                    " gaps or repeats, the first after " + std::to_string(check_.firstFaultAt) + " values");
    if (o_.wordLimit && taken_ < o_.wordLimit)
        return fail("the stream ended before " + std::to_string(o_.wordLimit) + " words");
    return result_ == 0 ? 0 : 1;
}

} // namespace

int streamCommand(const std::function<void*(const char*)>& find, int argc, char** argv) {
    // argv: knet-cli stream FAMILY N [options]
    if (argc < 4)
        return fail("stream FAMILY N [--seconds S] [--out FILE] [--start] [--words W] [--check KIND]");
    const uint32_t dev = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    Options o;
    if (const std::string error = parseOptions(argc, argv, o); !error.empty()) return fail(error);
    const Exports x(find);
    if (!x.complete()) return fail("the library lacks the stream's exports");
    StreamRun run(x, dev, o);
    return run.run();
}
