// The producer thread of the simulated boards' started converters.
#include "producer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <pthread.h>
#include <thread>
#include <vector>

#include "record.h"
#include "shared_block.h"
#include "signal.h"
#include "types.h"
#include "varnik/os/clock.h"

namespace varnik::sim::drivers {
namespace {

// One channel's tone as a table of whole periods: sample k of a run is
// table[k % size]. The table holds the fewest samples that end on a whole
// number of periods at the run's rate, computed once per start with the
// expression the samples stand for, so stepping through it gives exactly the
// samples of the clock. Empty when the rate and the tone share no such
// length within kMaxToneTable samples.
constexpr uint64_t kMaxToneTable = uint64_t(1) << 21;

// A sample value rounded and clipped at the converter's full scale.
int16_t clipped(double v) {
    return int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

std::vector<int16_t> toneTable(double rate, double tone, double amplitude) {
    // rate = p / q with a small whole q (the boards divide a whole base clock),
    // and a whole tone: the phase of sample k is tone·q·k / p cycles.
    uint64_t p = 0, q = 0;
    for (uint64_t d = 1; d <= 65536 && !q; ++d) {
        const double scaled = rate * double(d);
        if (scaled < 1e15 && std::fabs(scaled - std::round(scaled)) < 1e-6 * double(d)) {
            p = uint64_t(std::llround(scaled));
            q = d;
        }
    }
    if (!q || p == 0 || tone < 0 || tone != std::floor(tone) || tone > 1e9) return {};
    const uint64_t step = uint64_t(tone) * q % p; // cycles·p per sample, modulo whole cycles
    const uint64_t length = p / std::gcd(p, step);
    if (length > kMaxToneTable) return {};
    std::vector<int16_t> table(length);
    for (uint64_t k = 0; k < length; ++k)
        table[k] = clipped(amplitude * std::sin(2 * M_PI * std::fmod(tone * double(k) / rate, 1.0)));
    return table;
}

// Sample k of a channel without a table: the same expression, one at a time.
int16_t toneSample(double rate, double tone, double amplitude, uint64_t k) {
    return clipped(amplitude * std::sin(2 * M_PI * std::fmod(tone * double(k) / rate, 1.0)));
}

// The producer of a running ADC: writes frames of the enabled channels at
// FreqADC into the node's ring and publishes the position after the samples.
// Paced by the monotonic clock; a producer that falls more than half a ring
// behind it (a thread held off the processor, a rate its tables cannot
// serve) drops the frames it missed, so what follows stays on the clock, and
// sets the record's Overflow, which readers of the record see (0x900) until
// the next start. A sweep board writes whole sweeps one after the other and
// drops time, never samples of a sweep, so its sweeps stay where the reader
// expects them in the ring.
class Producer {
public:
    Producer(std::shared_ptr<Node> n, uint32_t runId, const Tones& tones)
        : n_(std::move(n)), runId_(runId), tone_{tones.hz[0], tones.hz[1]}, amplitude_(tones.amplitude),
          freeRunning_(tones.freeRunning) {
        readRecord(tones);
    }

    // Runs until the run ends, is stopped or the node quits; nothing when the ring cannot be opened.
    void run() {
        std::error_code ec;
        auto ring = openSharedBlock(ringName(*n_, size_), size_t(size_) * 2, os::OpenMode::CreateOrOpen, ec);
        if (!ring) return;
        samples_ = static_cast<int16_t*>(ring->data());
        prepareTables();
        loop();
    }

private:
    // What the record asks at the start of the run, read under the node's lock.
    void readRecord(const Tones& tones) {
        {
            NodeLock l(*n_);
            sweeps_ = n_->type->sweeps && (n_->state->fixedDivider > 0 || inputsRanged(n_->state->record));
            size_ = n_->state->ringSize;
            rate_ = n_->record()->FreqADC;
            mask_ = n_->record()->Channel & 3u;
            for (int c = 0; c < 2; ++c)
                gain_[c] = gainFactor(*n_->type, n_->record()->KodAmplify[c]);
            if (sweeps_) sweepRun_ = planRun(*n_->record(), tones, gain_);
        }
        if (mask_ == 0) mask_ = 1;
        channels_ = uint32_t(std::popcount(mask_));
        if (mask_ == 2) chanOf_[0] = 1;
        if (rate_ <= 0) rate_ = 1'000'000.0;
    }

    void prepareTables() {
        if (!sweeps_)
            for (uint32_t c = 0; c < channels_; ++c)
                tables_[c] = toneTable(rate_, tone_[chanOf_[c]], amplitude_ * gain_[chanOf_[c]]);
        tabled_ = !sweeps_ && !tables_[0].empty() && (channels_ == 1 || !tables_[1].empty());
        if (tabled_) interleaveTones();
        sweepFrames_ = uint64_t(sweepRun_.sweep.divider) * signal::kCycle;
        noisy_ = sweeps_ && (sweepRun_.wave[0].noise > 0 || sweepRun_.wave[1].noise > 0);
        if (sweeps_) prepareSweep();
    }

    // The channels' tables interleaved into one of whole frames, at least 64 Ki
    // of them, when their common length is small enough: the ring is then
    // filled by long copies.
    void interleaveTones() {
        uint64_t common = tables_[0].size();
        if (channels_ == 2) common = std::lcm(common, uint64_t(tables_[1].size()));
        const uint64_t length = common * ((65536 + common - 1) / common);
        if (length > kMaxToneTable) return;
        interleaved_.resize(size_t(length * channels_));
        for (uint64_t f = 0; f < length; ++f)
            for (uint32_t c = 0; c < channels_; ++c)
                interleaved_[size_t(f * channels_ + c)] = tables_[c][f % tables_[c].size()];
    }

    // A triggered sweep board's table is one sweep: frame f of a sweep is
    // point j * keep + i of cycle j (i < keep); the rest of each cycle belongs
    // to no sweep and reads 0. Without noise it is copied as it is.
    void prepareSweep() {
        if (sweepRun_.start) {
            sweepValues_.resize(size_t(sweepFrames_ * channels_));
            for (uint64_t f = 0; f < sweepFrames_; ++f) {
                double t;
                const bool kept = sweepTime(f, t);
                for (uint32_t c = 0; c < channels_; ++c)
                    sweepValues_[size_t(f * channels_ + c)] =
                        kept ? float(signal::value(sweepRun_.wave[chanOf_[c]], *sweepRun_.start + t)) : 0.0f;
            }
            if (!noisy_) {
                interleaved_.resize(sweepValues_.size());
                for (std::size_t i = 0; i < sweepValues_.size(); ++i)
                    interleaved_[i] = signal::clip(sweepValues_[i]);
            }
        }
        if (noisy_) noise_ = signal::noiseTable(runId_, kNoiseLength);
    }

    bool sweepTime(uint64_t f, double& t) const {
        const uint64_t j = f / signal::kCycle, i = f % signal::kCycle;
        if (i >= sweepRun_.sweep.keep) return false;
        t = double(j * sweepRun_.sweep.keep + i) * sweepRun_.sweep.interval;
        return true;
    }

    // Sample of channel slot c in frame k of the run of a sweep board.
    int16_t sweepSample(uint64_t k, uint32_t c) const {
        const uint64_t f = k % sweepFrames_;
        double v;
        if (sweepRun_.start) {
            v = sweepValues_[size_t(f * channels_ + c)];
        } else {
            // No crossing to trigger on: the sweeps follow each other freely.
            double t;
            if (!sweepTime(f, t)) return int16_t(0);
            const double period = sweepRun_.sweep.interval * sweepRun_.sweep.divider * sweepRun_.sweep.keep;
            v = signal::value(sweepRun_.wave[chanOf_[c]], double(k / sweepFrames_) * period + t);
        }
        if (noisy_ && (!sweepRun_.start || f % signal::kCycle < sweepRun_.sweep.keep))
            v += sweepRun_.wave[chanOf_[c]].noise * noise_[size_t((k * channels_ + c) % kNoiseLength)];
        return signal::clip(v);
    }

    // Frames of channels interleaved into the ring from frame k on, up to its end at most.
    void write(uint64_t k, uint64_t frames) {
        if (!interleaved_.empty()) return copyInterleaved(k, frames);
        if (sweeps_) {
            for (; frames; --frames, ++k)
                for (uint32_t c = 0; c < channels_; ++c) {
                    samples_[w_] = sweepSample(k, c);
                    if (++w_ == size_) w_ = 0;
                }
            return;
        }
        writeTones(k, frames);
    }

    void copyInterleaved(uint64_t k, uint64_t frames) {
        uint64_t left = frames * channels_;
        uint64_t at = (k * channels_) % interleaved_.size();
        while (left) {
            uint64_t m = std::min<uint64_t>({left, uint64_t(size_ - w_), interleaved_.size() - at});
            std::memcpy(samples_ + w_, interleaved_.data() + at, size_t(m) * 2);
            left -= m;
            w_ = uint32_t((w_ + m) % size_);
            at = (at + m) % interleaved_.size();
        }
    }

    // The tones from their own tables (or computed, without one).
    void writeTones(uint64_t k, uint64_t frames) {
        while (frames) {
            if (!tabled_ || uint64_t(size_ - w_) < channels_) { // a frame across the end, or no table
                for (uint32_t c = 0; c < channels_; ++c) {
                    samples_[w_] =
                        tabled_ ? tables_[c][k % tables_[c].size()]
                                : toneSample(rate_, tone_[chanOf_[c]], amplitude_ * gain_[chanOf_[c]], k);
                    if (++w_ == size_) w_ = 0;
                }
                ++k;
                --frames;
                continue;
            }
            const uint64_t i0 = k % tables_[0].size();
            uint64_t m = std::min<uint64_t>({frames, (size_ - w_) / channels_, tables_[0].size() - i0});
            int16_t* out = samples_ + w_;
            const int16_t* a = tables_[0].data() + i0;
            if (channels_ == 1) {
                std::memcpy(out, a, size_t(m) * 2);
            } else {
                const uint64_t i1 = k % tables_[1].size();
                m = std::min<uint64_t>(m, tables_[1].size() - i1);
                const int16_t* b = tables_[1].data() + i1;
                for (uint64_t j = 0; j < m; ++j) {
                    out[2 * j] = a[j];
                    out[2 * j + 1] = b[j];
                }
            }
            w_ = uint32_t((w_ + m * channels_) % size_);
            k += m;
            frames -= m;
        }
    }

    void loop() {
        std::atomic_ref<uint32_t> pos = n_->pointer();
        std::atomic_ref<uint32_t> overflow(n_->record()->Overflow);
        w_ = pos.load(std::memory_order_acquire) % size_;
        uint64_t produced = 0; // frames of the run so far by the clock, written or dropped
        uint64_t written = 0;  // frames written
        const int64_t t0 = os::perfCounter();
        std::atomic_ref<uint32_t> run(n_->state->runId);
        std::atomic_ref<uint32_t> running(n_->state->running);
        const uint64_t maxFrames = std::max<uint64_t>(1, (size_ / 2) / channels_);
        while (run.load(std::memory_order_acquire) == runId_ && running.load(std::memory_order_acquire) &&
               !n_->quit.load(std::memory_order_acquire)) {
            uint64_t due;
            if (freeRunning_) {
                due = produced + std::max<uint32_t>(1, size_ / 4 / channels_);
            } else {
                double elapsed = double(os::perfCounter() - t0) / double(os::perfFrequency());
                due = uint64_t(elapsed * rate_);
            }
            uint64_t frames = due - produced;
            if (frames > maxFrames) {
                if (!freeRunning_) {
                    // Fallen behind the clock: the frames it cannot write in time are lost.
                    produced = due - maxFrames;
                    overflow.store(1, std::memory_order_release);
                }
                frames = maxFrames;
            }
            // A tone keeps its phase on the clock; a sweep board's sweeps follow
            // the frames written.
            write(sweeps_ ? written : produced, frames);
            produced += frames;
            written += frames;
            // A run that has ended (or was stopped) leaves the position to the
            // next one: checked under the node's lock, which a stop or a new
            // configuration holds.
            if (frames) {
                NodeLock l(*n_);
                if (run.load(std::memory_order_acquire) == runId_ && running.load(std::memory_order_acquire))
                    pos.store(w_, std::memory_order_release);
            }
            if (!freeRunning_)
                os::sleepMs(1);
            else
                std::this_thread::yield();
        }
    }

    static constexpr std::size_t kNoiseLength = 65521; // prime: no beat with a sweep's length

    std::shared_ptr<Node> n_;
    const uint32_t runId_;
    const double tone_[2];
    const double amplitude_;
    const bool freeRunning_;
    uint32_t size_ = 0;
    double rate_ = 0;
    uint32_t mask_ = 0;
    double gain_[2] = {1, 1}; // each channel's signal is scaled by its gain, clipped at full scale
    SweepRun sweepRun_;
    bool sweeps_ = false;
    uint32_t channels_ = 0;
    int chanOf_[2] = {0, 1};
    int16_t* samples_ = nullptr;
    uint32_t w_ = 0; // where the next sample goes in the ring
    std::vector<int16_t> tables_[2];
    bool tabled_ = false;
    std::vector<int16_t> interleaved_;
    uint64_t sweepFrames_ = 0;
    bool noisy_ = false;
    std::vector<float> sweepValues_; // one triggered sweep, before noise and clipping
    std::vector<float> noise_;
};

} // namespace

void producer(std::shared_ptr<Node> n, uint32_t runId, Tones tones) {
    pthread_setname_np(pthread_self(), "sim-producer");
    Producer(std::move(n), runId, tones).run();
}

} // namespace varnik::sim::drivers
