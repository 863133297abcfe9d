// The owner's four threads of a device: the command thread (connection,
// greeting, query, defaults, then one request at a time from the command
// mapping), the ADC thread (numbered blocks into the ADC ring), the DAC thread
// (blocks from the DAC ring, one answer byte each) and the watchdog.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "internal.h"
#include "varnik/knet/config_block.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"
#include "varnik/os/lowmem.h"

namespace varnik::knetf {

namespace {

// Sleeps `steps` times 20 ms; false when the stop word rose meanwhile.
bool pause20(uint32_t steps, const uint32_t& stop) {
    // Checking the stop word at each step lets a long pause, such as 200 steps or 4 seconds, end
    // about 20 ms after a stop.
    for (uint32_t i = 0; i < steps; ++i) {
        if (ld(stop)) return false;
        os::sleepMs(20);
    }
    return !ld(stop);
}

// Reads and ignores the device's greeting: 0, or 1 (length not read),
// 2 (longer than 2048), 3 (its bytes not read).
int readGreeting(Link& link, uint8_t* scratch) {
    uint32_t length = 0;
    if (link.read(&length, 4) != 4) return 1;
    // The limit is what callers must provide: scratch has to hold 2048 bytes. The greeting must be
    // read to its end, or its rest would be taken for the first block.
    if (length > 2048) return 2;
    if (length > 0 && link.read(scratch, length) != int(length)) return 3;
    return 0;
}

// Gives direct access to the shared record without taking its lock. Callers lock around changes
// that belong together.
_ADC_INFO_EXT& rec(int n) {
    return section().record[n];
}

// On Linux a thread id given here changes that thread alone, so it has to be called from the
// thread itself. A lower nice value means a higher priority, hence the minus sign.
void raisePriority(int delta) {
    // Attempted; an unprivileged process is refused, which changes nothing.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -delta);
}

// The command thread's state across its connection attempts, one function
// per step of an attempt. A step that fails gives the error the thread
// reports in commandError before it tries again; 0 goes on.
struct CommandThread {
    int n;
    Section& s;
    Local& l;
    Link& link;
    bool firstTime = true;  // the first connection after the open
    bool reconnect = false; // a connection existed before
    // Holds the outgoing command and then the reply that overwrites it. Only the command thread
    // uses it, so it needs no lock.
    uint8_t frame[kFrame];
    uint8_t greeting[2048];

    CommandThread(int index, Section& shared, Local& own) : n(index), s(shared), l(own), link(own.links[0]) {}

    // Before each attempt: a connection that existed is dropped on all three
    // links, and the ADC and DAC threads are told.
    void dropLinks() {
        // A request posted for the lost connection is dropped here, or it would be served on the
        // next one.
        stf<uint16_t>(s.request[n], 0);
        if (!reconnect) return;
        // The aborts wake ADC and DAC reads that are blocked, and the error words below end those
        // threads' inner loops, so all three links are made anew.
        link.abort();
        l.links[1].abort();
        l.links[2].abort();
        st(s.adcError[n], 16);
        st(s.dacError[n], 16);
    }

    // After an error or a stop, a pause; then true when the thread ends.
    bool ends() {
        // The pause lasts up to 4 seconds after an error, but returns at once when the stop word
        // is already up. The word is read again afterwards, so a stop raised during the pause ends
        // the thread before another attempt.
        if (ld(s.commandError[n]) != 0 || ld(s.commandStop[n])) pause20(200, s.commandStop[n]);
        if (!ld(s.commandStop[n]) && l.command) return false;
        st(s.commandRunning[n], 0);
        link.close();
        st(s.commandSocket[n], 0);
        // The event comes last, so whoever it wakes already sees the thread as not running and the
        // socket as gone.
        l.execComm->set();
        return true;
    }

    // Results stay apart by range: 1 to 3 come from the greeting, 7 is a stop during the pause,
    // and a failed link gives 0x41 or 0x42.
    uint32_t connect() {
        const bool afterError = ld(s.commandError[n]) != 0;
        // Set before the attempt, so even a failed connect makes the next dropLinks() abort the
        // links and flag the other two threads.
        reconnect = true;
        const int c = link.connect(s.address[n], ld(s.port[n]), int(ld(s.openTimeout)), &s.commandStop[n]);
        if (c != 0) return uint32_t(c) + 0x40;
        st(s.commandSocket[n], 1);
        // A new connection, the first one or one after an error, is left alone for 2 seconds
        // before the greeting is read.
        if ((firstTime || afterError) && !pause20(100, s.commandStop[n])) return 7;
        return uint32_t(readGreeting(link, greeting));
    }

    // The query: the configuration command turned into code 0. The reply is
    // the device's block; a device of another model stops the thread.
    uint32_t query() {
        if (!lockRecord(l, int32_t(ld(s.callTimeout)))) return 4;
        // firstTime stays true until an attempt reaches serveRequests(), so a first connection
        // that broke off halfway starts again from an empty record.
        if (firstTime) std::memset(&rec(n), 0, sizeof(_ADC_INFO_EXT));
        rec(n).RecordTime = fileTimeNow();
        std::memset(frame, 0, sizeof frame);
        buildConfig(rec(n), frame, 0, 0);
        wr<uint16_t>(frame, knet::block::kCode, knet::kQueryConfiguration);
        // The lock is released before the exchange with the device, so other users of the record
        // do not wait for the network.
        unlockRecord(l);
        if (link.write(frame, kFrame) != 0) return 4;
        if (link.read(frame, kFrame) != int(kFrame)) return 5;
        lockRecord(l, int32_t(ld(s.callTimeout)));
        // The section keeps the first 512 bytes of the 1024-byte reply, the size of its block
        // entry. configure() builds the defaults from this copy.
        std::memcpy(s.block[n], frame, 512);
        if (firstTime) {
            // These are set before applyReply(), so a value it writes to the same member wins.
            rec(n).Channel = 1;
            rec(n).NumberInput = 1;
            rec(n).NumberOutDAC = 1;
            rec(n).ChannelDAC = 1;
            applyReply(rec(n), s.block[n]);
        }
        unlockRecord(l);
        const uint32_t model = rd<uint32_t>(frame, knet::block::kModelNumber);
        if (model == kModel) return 0;
        // Another model will not change by trying again, so the stop word is raised and ends()
        // finishes the thread instead of reconnecting.
        st(s.commandStop[n], 1);
        const int32_t m = int32_t(model);
        // Models 1 to 14 are all reported as 14, so 7 gives 14. 40 stays 40, and a negative number
        // or one above 256 gives 0.
        st(s.modelError[n], uint32_t(m >= 1 && m <= 14 ? 14 : (m < 0 || m > 256) ? 0 : m));
        return 6;
    }

    // The record's defaults from the device's block, sent back as the
    // configuration command.
    uint32_t configure() {
        // Done on each connection, so samples from before a reconnect are not left in the ring.
        if (l.dac) std::memset(l.dac->data(), 0, l.dac->size());
        lockRecord(l, int32_t(ld(s.callTimeout)));
        _ADC_INFO_EXT& r = rec(n);
        // Both start flags fall on a reconnect too, so the ADC and DAC threads stay idle until a
        // caller starts them again.
        stf<int16_t>(r.Start, 0);
        stf<uint32_t>(r.StartDAC, 0);
        applyDefaults(r, s.block[n], firstTime);
        if (firstTime) {
            // Zero stands for a ring this process has not mapped.
            r.BufferADCServer = r.BufferADC = l.adc ? os::lowAddress(l.adc->data()) : 0;
            r.BufferDACServer = r.BufferDAC = l.dac ? os::lowAddress(l.dac->data()) : 0;
        }
        r.ErrorCode = 0;
        ++r.ModifyCode;
        std::memset(frame, 0, sizeof frame);
        buildConfig(r, frame, 0, 0);
        unlockRecord(l);
        if (ld(s.commandStop[n])) return 7;
        if (link.write(frame, kFrame) != 0) return 8;
        // The content of this reply is not used, but it must be taken off the stream, or the first
        // request would receive it as its answer.
        if (link.read(frame, kFrame) != int(kFrame)) return 9;
        return 0;
    }

    // One request of the mapping's word: 1 sends the mapping's block, 2
    // reads a block into it, 3 does both.
    uint32_t serve(uint16_t word, uint8_t* cmd) {
        uint32_t error = 0;
        uint8_t request[kFrame];
        // The block is copied out first, so the mapping lock is not held during network calls and
        // a change to the mapping cannot reach a block being sent. A pure read has nothing to
        // send.
        if (word != 2) {
            std::lock_guard g(l.mappingLock);
            std::memcpy(request, cmd, kFrame);
        }
        if (word == 1 && link.write(request, kFrame) != 0) error = 10;
        if (word == 2 && link.read(frame, kFrame) != int(kFrame)) error = 11;
        if (word == 3) {
            if (link.write(request, kFrame) != 0)
                error = 12;
            else if (link.read(frame, kFrame) != int(kFrame))
                error = 13;
            // An exchange has just tested the connection, so the watchdog starts counting afresh
            // and does not probe during steady traffic.
            st(s.watchdogCount[n], 0);
        }
        // After a failure the mapping keeps its former content, and a half-read reply is never
        // copied into it.
        if (word != 1 && error == 0) {
            std::lock_guard g(l.mappingLock);
            std::memcpy(cmd, frame, kFrame);
        }
        return error;
    }

    // Ready: one request at a time until a stop or an error.
    uint32_t serveRequests() {
        auto* cmd = static_cast<uint8_t*>(l.command->data());
        // From here on a new connection counts as a reconnect: the record is no longer cleared,
        // and applyDefaults() keeps the user's settings.
        firstTime = false;
        st(s.commandError[n], 0);
        st(s.commandReady[n], 1);
        st(s.commandIdle[n], 1);
        // Signalled after the ready and idle words are up, so a thread waiting for the open to
        // finish finds them set.
        l.execComm->set();
        uint32_t error = 0;
        while (!ld(s.commandStop[n]) && error == 0) {
            const uint16_t word = ldf(s.request[n]);
            if (word == 0) {
                // With no request there is no read that would notice a closed connection, so it is
                // looked for every 20 ms. The error leads to a reconnect.
                if (link.waiting() < 0)
                    error = 13; // the device closed the connection
                else
                    os::sleepMs(20);
                continue;
            }
            st(s.commandIdle[n], 0);
            error = serve(word, cmd);
            st(s.commandIdle[n], 1);
            // The request word is cleared only when the reply is in the mapping and the thread is
            // idle again, so a zero there means the exchange is over. After an error the event
            // stays unset, and run() publishes the code in commandError.
            stf<uint16_t>(s.request[n], 0);
            if (error == 0) l.execComm->set();
        }
        return error;
    }

    // Each pass is one connection attempt, and its first failing step decides the error. The error
    // is kept through the next dropLinks() and ends(), where it causes the pause, and is cleared
    // only when the device is ready.
    void run() {
        for (;;) {
            dropLinks();
            if (ends()) return;
            uint32_t error = connect();
            if (error == 0) error = query();
            if (error == 0) error = configure();
            if (error != 0) {
                st(s.commandError[n], error);
                continue;
            }
            // serveRequests() returns 0 only for a stop, which ends() sees on the next pass. The
            // words below withdraw readiness before that pass begins.
            st(s.commandError[n], serveRequests());
            st(s.commandReady[n], 0);
            st(s.commandIdle[n], 0);
            st(s.commandSocket[n], 0);
        }
    }
};

} // namespace

void commandThread(int n) {
    CommandThread thread(n, section(), local(n));
    raisePriority(10);
    thread.run();
}

// The outer loop makes the connection and repeats it after an error, while the inner loop either
// idles or moves one batch of blocks into the ring. An error word set here or by the command
// thread's dropLinks() ends the inner loop, and a stop ends both.
void adcThread(int n) {
    Section& s = section();
    Local& l = local(n);
    Link& link = l.links[1];
    raisePriority(5);
    uint8_t* buf = l.adcBuffer.data();
    bool failed = false;
    while (!ld(s.adcStop[n])) {
        st(s.adcReady[n], 0);
        if (failed && !pause20(200, s.adcStop[n])) break;
        // Set before the attempt, so whichever way the loop comes round, the next attempt waits up
        // to 4 seconds first. Only the first goes at once.
        failed = true;
        // The three links use neighbouring ports: commands on the base port, ADC data on the next
        // one and DAC data on the one after.
        const int c = link.connect(s.address[n], ld(s.port[n]) + 1, int(ld(s.openTimeout)), &s.adcStop[n]);
        if (c != 0) {
            st(s.adcError[n], uint32_t(c) + 0x40);
            continue;
        }
        st(s.adcSocket[n], 1);
        if (const int g = readGreeting(link, buf); g != 0) {
            st(s.adcError[n], uint32_t(g));
            continue;
        }
        lockRecord(l, int32_t(ld(s.callTimeout)));
        rec(n).ErrorCode = 0;
        ++rec(n).ModifyCode;
        unlockRecord(l);
        st(s.adcError[n], 0);
        st(s.adcReady[n], 1);
        AdcTrack track;
        bool wasStarted = false;
        while (!ld(s.adcStop[n]) && ld(s.adcError[n]) == 0) {
            _ADC_INFO_EXT& r = rec(n);
            if (recordField(n, &_ADC_INFO_EXT::Start) == 0) {
                // Blocks left over from the ended run would otherwise be taken as the first of the
                // next. At most 128 are read, so a device that keeps sending cannot hold the
                // thread here.
                if (wasStarted) {
                    // What the device still sends ends with an all-zero block.
                    for (int i = 0; i < 128; ++i) {
                        if (link.read(buf, kFrame) != int(kFrame)) {
                            st(s.adcError[n], 4);
                            break;
                        }
                        bool zero = true;
                        for (uint32_t k = 0; k < kFrame && zero; ++k)
                            zero = buf[k] == 0;
                        if (zero) break;
                    }
                    wasStarted = false;
                    continue;
                }
                // Raised only after the leftover blocks have been read, so idle means the last run
                // is fully wound up.
                st(s.adcIdle[n], 1);
                const int w = link.waiting();
                if (w < 0) {
                    st(s.adcError[n], 4);
                    break;
                }
                // While stopped, stray data is discarded one block per 20 ms pass, and only when
                // more than a block is waiting, so the read does not block.
                if (w > int(kFrame) && link.read(buf, kFrame) != int(kFrame)) st(s.adcError[n], 4);
                os::sleepMs(20);
                continue;
            }
            st(s.adcIdle[n], 0);
            if (!wasStarted) {
                wasStarted = true;
                // A new start forgets the old block number, so its first blocks are not measured
                // against the last run. Writing goes on from the position in the record.
                track = AdcTrack{};
                track.position = recordField(n, &_ADC_INFO_EXT::PointerADC);
            }
            const uint32_t packets =
                std::clamp<uint32_t>(recordField(n, &_ADC_INFO_EXT::QuantityPacketsADC), 1, 64);
            // adcBuffer must hold the largest batch, 64 blocks or 65536 bytes. The read returns
            // only with the whole batch, so samples reach the ring in steps of that size.
            if (link.read(buf, std::size_t(packets) * kFrame) != int(packets * kFrame)) {
                st(s.adcError[n], 4);
                break;
            }
            // The record is shared and others can write it, so its size is held to the 9,437,184
            // samples the 18 MiB mapping has room for.
            const uint32_t ringSize =
                std::min<uint32_t>(recordField(n, &_ADC_INFO_EXT::SizeBufferADC), kRingSamples);
            const uint32_t packet = std::min<uint32_t>(recordField(n, &_ADC_INFO_EXT::SizePacketADC), 504);
            auto* ring = static_cast<uint16_t*>(l.adc->data());
            const uint64_t stored = uint64_t(recordField(n, &_ADC_INFO_EXT::FlagWord)) |
                                    (uint64_t(recordField(n, &_ADC_INFO_EXT::FlagWordHigh)) << 32);
            uint16_t jumps = 0;
            for (uint32_t p = 0; p < packets; ++p) {
                const uint8_t* b = buf + std::size_t(p) * kFrame;
                // The block number sits in the last 8 bytes, low half first: a low word of 5 and a
                // high word of 1 give 4294967301.
                const uint64_t number = rd<uint32_t>(b + 1016) | (uint64_t(rd<uint32_t>(b + 1020)) << 32);
                // A long jump drops the rest of this batch. The next batch is judged against the
                // number where the jump ended.
                if (!takeAdcBlock(track, b, number, packet, ring, ringSize, stored, &jumps)) break;
            }
            lockRecord(l, int32_t(ld(s.callTimeout)));
            r.ModifyCode = uint16_t(r.ModifyCode + jumps);
            // While only block 0 has come and no counter is stored, the record is left as it is.
            // The position is still kept in track and is published with the next batch.
            if (track.last != 0 || stored != 0) {
                // The position is stored before the counter, so a reader that polls FlagWord
                // without the lock and sees it change finds a PointerADC at least as new.
                stf<uint32_t>(r.PointerADC, track.position);
                stf<uint32_t>(r.FlagWord, uint32_t(track.last));
                stf<uint32_t>(r.FlagWordHigh, uint32_t(track.last >> 32));
            }
            unlockRecord(l);
        }
        link.close();
        st(s.adcSocket[n], 0);
    }
    st(s.adcReady[n], 0);
    link.close();
    st(s.adcSocket[n], 0);
    // Cleared last: once this word is 0 the thread no longer touches its link, buffer or ring, so
    // they can be released.
    st(s.adcRunning[n], 0);
}

// Built like the ADC thread but in the other direction: a batch is copied from the ring, the
// position is published, and the blocks are sent one by one. Each block waits for a one-byte
// answer, so the device sets the pace.
void dacThread(int n) {
    Section& s = section();
    Local& l = local(n);
    Link& link = l.links[2];
    raisePriority(5);
    uint8_t* buf = l.dacBuffer.data();
    bool failed = false;
    while (!ld(s.dacStop[n])) {
        st(s.dacReady[n], 0);
        if (failed && !pause20(200, s.dacStop[n])) break;
        failed = true;
        const int c = link.connect(s.address[n], ld(s.port[n]) + 2, int(ld(s.openTimeout)), &s.dacStop[n]);
        if (c != 0) {
            st(s.dacError[n], uint32_t(c) + 0x40);
            continue;
        }
        st(s.dacSocket[n], 1);
        if (const int g = readGreeting(link, buf); g != 0) {
            st(s.dacError[n], uint32_t(g));
            continue;
        }
        lockRecord(l, int32_t(ld(s.callTimeout)));
        ++rec(n).ModifyCode;
        unlockRecord(l);
        st(s.dacError[n], 0);
        st(s.dacReady[n], 1);
        while (!ld(s.dacStop[n]) && ld(s.dacError[n]) == 0) {
            _ADC_INFO_EXT& r = rec(n);
            if (recordField(n, &_ADC_INFO_EXT::StartDAC) == 0) {
                st(s.dacIdle[n], 1);
                const int w = link.waiting();
                if (w < 0) {
                    st(s.dacError[n], 4);
                    break;
                }
                // Late answers are thrown away while stopped: 10 waiting bytes lose 1 per pass, 50
                // are read at once, and 500 lose 64. A failed read needs no handling here, as a
                // closed stream shows in the next waiting().
                if (w > 0) link.read(buf, w <= 32 ? 1 : std::min(w, 64));
                os::sleepMs(20);
                continue;
            }
            st(s.dacIdle[n], 0);
            const uint32_t packets =
                std::clamp<uint32_t>(recordField(n, &_ADC_INFO_EXT::QuantityPacketsDAC), 1, 64);
            const uint32_t packet = std::min<uint32_t>(recordField(n, &_ADC_INFO_EXT::SizePacketDAC), 512);
            const uint32_t ringSize =
                std::min<uint32_t>(recordField(n, &_ADC_INFO_EXT::SizeBufferDAC), kRingSamples);
            const auto* ring = static_cast<const uint16_t*>(l.dac->data());
            // Read anew for each batch, so a position set by a caller between batches takes
            // effect.
            uint32_t position = recordField(n, &_ADC_INFO_EXT::PointerDAC);
            // The rest of each frame beyond the packet goes out as zeros, and with a ring size of
            // 0 the whole batch does.
            std::memset(buf, 0, std::size_t(packets) * kFrame);
            for (uint32_t p = 0; p < packets && ringSize > 0; ++p) {
                auto* samples = reinterpret_cast<uint16_t*>(buf + std::size_t(p) * kFrame);
                for (uint32_t k = 0; k < packet; ++k) {
                    // The wrap is tested before each sample, as the stored position may equal the
                    // ring size or lie beyond a ring made smaller. In a ring of 1000, sample 999
                    // is followed by sample 0.
                    if (position >= ringSize) position = 0;
                    samples[k] = ring[position++];
                }
            }
            lockRecord(l, int32_t(ld(s.callTimeout)));
            // Stored before the batch is sent, so PointerDAC tells how far the ring has been read,
            // not what the device has acknowledged.
            stf<uint32_t>(r.PointerDAC, position);
            unlockRecord(l);
            for (uint32_t p = 0; p < packets; ++p) {
                uint8_t answer;
                // The break leaves only the sending loop. The error word then ends the loop around
                // it, and the connection is made again.
                if (link.write(buf + std::size_t(p) * kFrame, kFrame) != 0 || link.read(&answer, 1) != 1) {
                    st(s.dacError[n], 4);
                    break;
                }
            }
        }
        link.close();
        st(s.dacSocket[n], 0);
    }
    st(s.dacReady[n], 0);
    link.close();
    st(s.dacSocket[n], 0);
    st(s.dacRunning[n], 0);
}

// Counts passes of about one second and, when a period is full on a ready device, asks it for its
// information. The command thread sets the count back after each two-way request, so the question
// is asked only after a quiet spell. The thread ends with the command thread.
void watchdogThread(int n) {
    Section& s = section();
    uint32_t period = 0;
    bool wasReady = false;
    st(s.watchdogCount[n], 0);
    while (!ld(s.watchdogStop[n]) && ld(s.commandRunning[n])) {
        // One second in ten parts, so a stop is noticed within about 100 ms.
        for (int i = 0; i < 10 && !ld(s.watchdogStop[n]); ++i)
            os::sleepMs(100);
        if (ld(s.watchdogStop[n])) break;
        const bool ready = ld(s.commandReady[n]) != 0;
        // In seconds: a call time-out of 4000 ms gives 8 while ready, and an open time-out of
        // 60000 ms gives 60 otherwise, never below 2.
        const uint32_t want =
            ready ? 2 * ld(s.callTimeout) / 1000 : std::max<uint32_t>(ld(s.openTimeout) / 1000, 2);
        if (want != period || ready != wasReady) {
            period = std::max<uint32_t>(want, 1);
            // After a change the count starts half-way, at 4 for a period of 8, so the first check
            // comes sooner than the later ones.
            st(s.watchdogCount[n], period / 2);
            wasReady = ready;
        }
        const uint32_t count = ld(s.watchdogCount[n]) + 1;
        st(s.watchdogCount[n], count);
        // While a flag in the high byte of ModaADC is set no check is made, but the count goes on,
        // so one follows on the first pass after the flags are cleared.
        if (count < period || (recordField(n, &_ADC_INFO_EXT::ModaADC) & 0xFF00) != 0) continue;
        st(s.watchdogCount[n], 0);
        // Only a device that took the query and did not answer is silent: a
        // command lock another caller holds (a stop waits seconds under it)
        // says nothing about the connection.
        if (!ready) continue;
        const int32_t e = KnetGetInfo_F(n, 0, nullptr);
        // Aborting makes the command thread's pending read fail, or its next waiting() report the
        // end of the stream. That thread then does the reconnecting, so the watchdog never closes
        // a link itself.
        if (e == result::kRecordLock + 3 || e == result::kNoDeviceModel) local(n).links[0].abort();
    }
    st(s.watchdogRunning[n], 0);
}

} // namespace varnik::knetf
