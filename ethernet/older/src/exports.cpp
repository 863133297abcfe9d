// The 22 exports of libKnetF.so: open and close (owner and later callers),
// readiness, the record copies, the command sequence through the command
// mapping and the owner's command thread, start and stop, the rings and the
// block transfers.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "varnik/knet/config_block.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"
#include "varnik/os/lowmem.h"

namespace varnik::knetf {

namespace {

using os::WaitResult;

// Builds the per-device name of a shared object by adding the index in decimal, so device 2 gives
// KnetF_Command2. Owner and later callers must build the same name to meet on the same object.
std::string name(const char* base, int n) {
    return std::string(base) + std::to_string(n);
}

// An abandoned lock counts as held: the previous holder ended without unlocking and ownership has
// passed to this waiter, who must unlock it. Event waits compare with Acquired directly instead.
bool taken(WaitResult r) {
    return r == WaitResult::Acquired || r == WaitResult::Abandoned;
}

// Signal 0 delivers nothing and just tests that the process exists. EPERM means it exists under
// another user, so it counts as alive. Pid 0 is ruled out first because kill would then address
// the caller's own process group and succeed.
bool alive(uint32_t pid) {
    return pid != 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The device is served: an owner has it open and is still there. A device
// whose owner died has its flags reset, so the next open with an address makes
// a new owner.
bool served(int n) {
    Section& s = section();
    if (!ld(s.open[n]) && !ld(s.opening[n])) return false;
    // With a live owner the answer is the open flag alone. During the owner's opening (opening 1,
    // open 0) this returns false without touching the flags, so callers who must tell that case
    // apart read the opening flag themselves.
    if (alive(ld(s.ownerPid[n]))) return ld(s.open[n]) != 0;
    // From here the owner is gone. The running and ready words must go too, since the threads that
    // would have cleared them died with the process, and KnetGetReady_F reports straight from
    // them.
    st(s.open[n], 0);
    st(s.opening[n], 0);
    st(s.ownerPid[n], 0);
    st(s.hasCommandMapping[n], 0);
    st(s.commandReady[n], 0);
    st(s.adcReady[n], 0);
    st(s.dacReady[n], 0);
    st(s.commandRunning[n], 0);
    st(s.adcRunning[n], 0);
    st(s.dacRunning[n], 0);
    st(s.watchdogRunning[n], 0);
    setRecordField<int16_t>(n, &_ADC_INFO_EXT::Start, 0);
    setRecordField<uint32_t>(n, &_ADC_INFO_EXT::StartDAC, 0);
    return false;
}

_ADC_INFO_EXT* asRecord(void* p) {
    return static_cast<_ADC_INFO_EXT*>(p);
}

// The checks every call that talks to the device makes; 0 when it may go on.
int32_t admit(int32_t n, bool commands) {
    // The index is checked before it reaches local(n) or the section arrays. After that come this
    // process's own open count, the live owner and finally the command mapping, seen both locally
    // and in the section.
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    Local& l = local(n);
    if (l.openCount <= 0 || !served(n)) return result::kNotServed;
    if (!l.command || !ld(section().hasCommandMapping[n])) return result::kNoCommandMapping;
    // A nonzero high byte in ModaADC refuses the calls that exchange commands, while the calls
    // that work on the shared record or the rings pass false and still go on. KnetPutInfo_F
    // preserves that byte and KnetStopDSP_F clears it.
    if (commands && (recordField(n, &_ADC_INFO_EXT::ModaADC) & 0xFF00) != 0) return result::kNotServed;
    return 0;
}

// Gives the same code by both ways the caller may look, the return value and the record. A null
// record is accepted, so it can be used before the record has been checked.
int32_t finish(_ADC_INFO_EXT* r, int32_t code) {
    if (r) r->ErrorCode = uint32_t(code);
    return code;
}

// One command sequence: the command lock, then the hand-over; the request;
// the answer; the hand-over back. Step results: 0, 1 command lock, 2
// hand-over, 3 answer.
class Sequence {
public:
    Sequence(int n, int32_t timeout) : n_(n), l_(local(n)), timeout_(effectiveTimeout(timeout)) {}
    // Releasing in the destructor lets callers return from any step; end() gives back just what
    // the flags say is held.
    ~Sequence() { end(); }
    // Takes the command lock, which keeps other sequences out, then waits until the hand-over
    // event shows the command mapping is free. KnetPutInfo_F, KnetStart_F and KnetStop_F already
    // hold this lock when they come here through configExchange, so the code relies on a mutex its
    // holder can lock again.
    int begin() {
        if (!l_.synhrComm || !taken(l_.synhrComm->lock(timeout_))) return 1;
        // Recorded before the event wait, so that a failure with step 2 still releases the lock in
        // end().
        locked_ = true;
        if (l_.execComm->wait(timeout_) != WaitResult::Acquired) return 2;
        handed_ = true;
        return 0;
    }
    // The command mapping's first 512 bytes as the last answer left them.
    const uint8_t* mapping() const { return reply_; }
    // The block goes to the command mapping (the next 512 bytes zero) when given.
    int run(uint16_t word, const uint8_t* block) {
        auto* shared = static_cast<uint8_t*>(l_.command->data());
        if (block) {
            std::lock_guard g(l_.mappingLock);
            std::memcpy(shared, block, 512);
            std::memset(shared + 512, 0, 512);
        }
        // The request is stored after the block is complete, because this word is what hands the
        // work over.
        stf<uint16_t>(section().request[n_], word);
        // The event is no longer ours once the request is out. If the answer does not come in
        // time, end() must not set the event, or the next sequence would enter the mapping while
        // this request is still open.
        handed_ = false;
        if (l_.execComm->wait(timeout_) != WaitResult::Acquired) return 3;
        handed_ = true;
        std::lock_guard g(l_.mappingLock);
        // The answer is copied to a private buffer, so mapping() stays valid after end() when
        // another sequence may already be using the shared bytes.
        std::memcpy(reply_, shared, 512);
        return 0;
    }
    // A reply not taken: hand over and take again for another try.
    int again() {
        l_.execComm->set();
        handed_ = false;
        if (l_.execComm->wait(timeout_) != WaitResult::Acquired) return 2;
        handed_ = true;
        return 0;
    }
    // The event is set before the lock is released, so the next lock holder finds the hand-over
    // ready. Clearing both flags makes a second call harmless: getInfo ends early and the
    // destructor runs end() again.
    void end() {
        if (handed_) l_.execComm->set();
        handed_ = false;
        if (locked_) l_.synhrComm->unlock();
        locked_ = false;
    }

private:
    int n_;
    Local& l_;
    int32_t timeout_;
    bool locked_ = false;
    bool handed_ = false;
    uint8_t reply_[512] = {};
};

// The configuration command of the record's current settings, exchanged;
// 0 or the step that failed (1 command lock, 2 hand-over, 3 answer).
int configExchange(int n, int32_t timeout, uint16_t first, uint16_t second) {
    Local& l = local(n);
    Section& s = section();
    Sequence q(n, timeout);
    if (const int b = q.begin(); b != 0) return b;
    uint8_t block[512];
    // The record lock is taken inside the command lock. Keep this order: the other functions also
    // release the record lock before they start a sequence, which prevents two callers from
    // waiting on each other. A record lock not obtained is reported as step 2.
    if (!lockRecord(l, timeout)) return 2;
    buildConfig(s.record[n], block, first, second);
    // The shared block holds the command until the reply below replaces it. The exchange itself
    // uses the local copy, so the record lock need not be held while waiting for the device.
    std::memcpy(s.block[n], block, 512);
    unlockRecord(l);
    if (const int r = q.run(3, block); r != 0) return r;
    lockRecord(l, timeout);
    std::memcpy(s.block[n], q.mapping(), 512);
    unlockRecord(l);
    return 0;
}

// Returns 0 or the base plus the position of the object that failed: with base 1025 a missing
// execComm gives 1028, with 769 it gives 772. Objects opened before the failure stay in Local for
// the caller's fail path to drop.
int32_t openLocalObjects(int n, Local& l, bool create, int32_t base) {
    std::error_code ec;
    l.synhrInfo = os::NamedMutex::open(name("KnetFEventSynhrInfo", n), ec);
    if (!l.synhrInfo) return base;
    l.lockComm = os::NamedMutex::open(name("KnetFEventLockComm", n), ec);
    if (!l.lockComm) return base + 1;
    l.synhrComm = os::NamedMutex::open(name("KnetFEventSynhrComm", n), ec);
    if (!l.synhrComm) return base + 2;
    l.execComm = os::NamedEvent::open(name("KnetFEventExecComm", n), false, false, ec);
    if (!l.execComm) return base + 3;
    // The named event may still be set from an earlier owner. Without the reset, firstOpen could
    // take that old signal for the new command thread's first hand-over.
    if (create) l.execComm->reset();
    return 0;
}

// Polls the idle word in 20 ms steps for one tenth of the effective timeout in rounds, at least
// one. An effective timeout of 1000 gives 100 rounds, about 2 seconds. Running out of rounds is
// not reported.
void stopWaits(int32_t timeout, const uint32_t& idle) {
    const int32_t waits = std::max<int32_t>(effectiveTimeout(timeout) / 10, 1);
    for (int32_t i = 0; i < waits && !ld(idle); ++i)
        os::sleepMs(20);
}

// Makes this process the owner. It publishes address and state, starts the command thread, waits
// for its first hand-over, maps the rings, starts the other three threads and then waits until all
// three links are ready. KnetOpen_F calls it with the Local lock held.
int32_t firstOpen(int n, Local& l, int32_t openTimeout, int32_t callTimeout, const char* address,
                  int32_t port) {
    Section& s = section();
    const std::size_t len = strnlen(address, 16);
    l.openCount = 1;
    if (len < 7 || len > 15) {
        l.openCount = 0;
        return result::kNotServed;
    }
    if (port < 1024 || port > 65530) {
        l.openCount = 0;
        return result::kBadPort;
    }
    std::memset(s.address[n], 0, 16);
    std::memcpy(s.address[n], address, len);
    st(s.port[n], uint32_t(port));
    l.owner = true;
    // The pid is written before the opening flag. In the other order another process calling
    // served() could see opening set with pid 0, take the owner for dead and reset the flags.
    st(s.ownerPid[n], uint32_t(getpid()));
    st(s.opening[n], 1);
    st(s.modelError[n], 0);
    // These two limits are not kept per device, so the latest opening sets them for all. Short
    // values are raised: an openTimeout of 3000 is stored as 10000.
    st(s.callTimeout, uint32_t(std::max(callTimeout, 200)));
    st(s.openTimeout, uint32_t(std::max(openTimeout, 10000)));
    // Everything left from an earlier owner is cleared before a thread starts. The stop words
    // matter most, since closeOwner leaves them at 1 and a new thread would be told to stop at
    // once.
    for (Words* w : {&s.watchdogStop,  &s.watchdogRunning, &s.watchdogCount, &s.hasCommandMapping,
                     &s.commandSocket, &s.commandError,    &s.commandStop,   &s.commandRunning,
                     &s.commandReady,  &s.commandIdle,     &s.adcBuffer,     &s.adcSocket,
                     &s.adcError,      &s.adcStop,         &s.adcRunning,    &s.adcReady,
                     &s.adcIdle,       &s.dacBuffer,       &s.dacSocket,     &s.dacError,
                     &s.dacStop,       &s.dacRunning,      &s.dacReady,      &s.dacIdle})
        st((*w)[n], 0);
    stf<uint16_t>(s.request[n], 0);

    // Common failure path. The second argument says whether synhrComm is held at that point. It is
    // given back first because closeOwner locks and unlocks for itself, and a hold from here would
    // otherwise remain.
    auto fail = [&](int32_t code, bool unlock) {
        if (unlock && l.synhrComm) l.synhrComm->unlock();
        closeOwner(n, l);
        return code;
    };
    if (const int32_t e = openLocalObjects(n, l, true, 1025); e != 0) return fail(e, false);
    // The lock limit uses the caller's value when positive and the stored minimum otherwise: 50
    // waits with 50 although 200 is stored, and 0 waits with 200.
    const int32_t lockLimit = callTimeout > 0 ? callTimeout : int32_t(ld(s.callTimeout));
    if (!taken(l.synhrComm->lock(lockLimit))) return fail(0x80202, false);
    std::error_code ec;
    l.command =
        os::SharedMemory::open(name("KnetF_Command", n), kMappingSize, os::OpenMode::CreateOrOpen, ec);
    if (!l.command) return fail(1029, true);
    // Announced while the command lock is held; laterOpen reads this word under the same lock
    // before it opens the mapping.
    st(s.hasCommandMapping[n], 1);
    try {
        l.adcBuffer.assign(kSocketBuffer, 0);
    } catch (...) {
        return fail(1031, true);
    }
    try {
        l.dacBuffer.assign(kSocketBuffer, 0);
    } catch (...) {
        return fail(1032, true);
    }
    st(s.adcBuffer[n], 1);
    st(s.dacBuffer[n], 1);

    // The running word is raised before the thread exists, so the check after the hand-over can
    // tell a thread that has ended from one not yet scheduled. If creation throws it is lowered
    // again, or closeOwner would wait for a thread that was never there.
    st(s.commandRunning[n], 1);
    try {
        l.threads[0] = std::thread(commandThread, n);
    } catch (...) {
        st(s.commandRunning[n], 0);
        return fail(1033, true);
    }
    os::sleepMs(20);
    // Taking the event here keeps the hand-over with the opener until the rings and the other
    // threads exist. Together with the command lock it holds back command sequences from other
    // processes.
    if (l.execComm->wait(int32_t(ld(s.openTimeout))) != WaitResult::Acquired) return fail(0x80203, true);
    // A cleared word means the command thread gave up while starting; its own error is returned,
    // shifted by kThreadEnded.
    if (!ld(s.commandRunning[n])) {
        const int32_t e = int32_t(ld(s.commandError[n]));
        return fail(e + result::kThreadEnded, true);
    }
    os::ShmOptions ring;
    ring.fileBacked = true;
    // The record carries the ring addresses as low addresses, so the rings have to be mapped below
    // 4 GB.
    ring.below4G = true;
    l.adc =
        os::SharedMemory::open(name("KnetF_BufADC", n), kMappingSize, os::OpenMode::CreateOrOpen, ec, ring);
    if (!l.adc) return fail(1034, true);
    l.dac =
        os::SharedMemory::open(name("KnetF_BufDAC", n), kMappingSize, os::OpenMode::CreateOrOpen, ec, ring);
    if (!l.dac) return fail(1036, true);
    if (lockRecord(l, lockLimit)) {
        _ADC_INFO_EXT& r = s.record[n];
        r.BufferADCServer = r.BufferADC = os::lowAddress(l.adc->data());
        r.BufferDACServer = r.BufferDAC = os::lowAddress(l.dac->data());
        unlockRecord(l);
    }
    // From here served() is true for other processes, while opening stays 1 until the links are
    // ready. Their laterOpen still waits, because the command lock is released further down.
    st(s.open[n], 1);
    const struct {
        void (*body)(int);
        uint32_t* running;
        int32_t code;
    } threads[] = {{adcThread, &s.adcRunning[n], 1038},
                   {dacThread, &s.dacRunning[n], 1039},
                   {watchdogThread, &s.watchdogRunning[n], 1040}};
    // Slot 0 belongs to the command thread, so these take slots 1 to 3. As above, each running
    // word is raised before its thread and lowered if creation fails.
    for (int i = 0; i < 3; ++i) {
        st(*threads[i].running, 1);
        try {
            l.threads[i + 1] = std::thread(threads[i].body, n);
        } catch (...) {
            st(*threads[i].running, 0);
            return fail(threads[i].code, true);
        }
    }
    l.execComm->set();
    l.synhrComm->unlock();
    // With the smallest stored openTimeout of 10000 this gives 100 polls; the loop includes the
    // last one, so 101 checks are made over about 10 seconds.
    const uint32_t polls = ld(s.openTimeout) / 100;
    bool ready = false;
    for (uint32_t i = 0; i <= polls && !ready; ++i) {
        ready = ld(s.commandReady[n]) && ld(s.adcReady[n]) && ld(s.dacReady[n]);
        if (!ready) os::sleepMs(100);
    }
    // The command lock was already released above, hence the false.
    if (!ready) return fail(1041, false);
    st(s.opening[n], 0);
    // A command error is passed to the caller without closing, so a nonzero value here does not
    // mean that the device was given up.
    return int32_t(ld(s.commandError[n]));
}

// Attaches this process to a device that has an owner. Further opens in the same process, the
// owner's included, just raise the count that KnetClose_F lowers.
int32_t laterOpen(int n, Local& l) {
    if (l.openCount > 0) {
        ++l.openCount;
        return 0;
    }
    l.openCount = 1;
    auto fail = [&](int32_t code) {
        closeLocal(l);
        return code;
    };
    if (const int32_t e = openLocalObjects(n, l, false, 769); e != 0) return fail(e);
    if (!taken(l.synhrComm->lock(effectiveTimeout(0)))) return fail(0x80201);
    // Checked under the command lock, because the owner creates and announces the mapping while
    // holding it. An owner that has withdrawn the mapping meanwhile gives 773.
    if (!ld(section().hasCommandMapping[n])) {
        l.synhrComm->unlock();
        return fail(773);
    }
    std::error_code ec;
    l.command =
        os::SharedMemory::open(name("KnetF_Command", n), kMappingSize, os::OpenMode::CreateOrOpen, ec);
    l.synhrComm->unlock();
    if (!l.command) return fail(774);
    return 0;
}

// Asks the device for its configuration and brings the shared record up to date from the reply.
// The record lock is released before the sequence begins and taken again for the result, so it is
// not held during the exchange.
int32_t getInfo(int n, int32_t timeout, _ADC_INFO_EXT* caller) {
    Section& s = section();
    Local& l = local(n);
    if (!lockRecord(l, timeout)) return result::kRecordLock;
    _ADC_INFO_EXT& r = s.record[n];
    r.RecordTime = fileTimeNow();
    r.QuartzSecondCount = 10'000'000;
    uint8_t block[512];
    buildConfig(r, block, 0, 0);
    std::memcpy(s.block[n], block, 512);
    unlockRecord(l);
    Sequence q(n, timeout);
    if (const int b = q.begin(); b != 0) return result::kRecordLock + b;
    bool accepted = false;
    // Up to four tries: the first, then three that each pass the hand-over back and take it again.
    // A reply is accepted when its first word is 0 and it names the expected model.
    for (int attempt = 0; attempt < 4 && !accepted; ++attempt) {
        if (attempt > 0 && q.again() != 0) return result::kRecordLock + 2;
        wr<uint16_t>(block, knet::block::kCode, knet::kQueryConfiguration);
        if (const int e = q.run(3, block); e != 0) return result::kRecordLock + e;
        const uint8_t* reply = q.mapping();
        accepted = rd<uint16_t>(reply, 0) == 0 && rd<uint32_t>(reply, knet::block::kModelNumber) == kModel;
    }
    if (!accepted) return result::kNoDeviceModel;
    if (!lockRecord(l, timeout)) return result::kRecordLock;
    // The reply is stored with the 8 flag bytes from offset 200 kept apart in flagWord, which
    // KnetFlag_F reads. The sequence can end right after, as the rest works on the section.
    std::memcpy(s.block[n], q.mapping(), 512);
    s.flagWord[n] = rd<uint64_t>(s.block[n], 200);
    q.end();
    // The record takes over the reply just when the command link is ready and without error. The
    // caller's copy is made either way and may then hold the earlier values.
    if (ld(s.commandError[n]) == 0 && ld(s.commandReady[n])) applyReply(r, s.block[n]);
    if (caller) std::memcpy(caller, &r, sizeof r);
    unlockRecord(l);
    return int32_t(ld(s.commandError[n]));
}

// A command of its own code (1, 2, 3): the reply's word at `field` comes back.
int32_t portCommand(int n, int32_t timeout, _ADC_INFO_EXT* caller, uint16_t code, uint32_t field,
                    uint32_t value, uint32_t _ADC_INFO_EXT::*target) {
    if (const int32_t a = admit(n, true); a != 0) return finish(caller, a);
    if (!caller) return result::kNotServed;
    Section& s = section();
    Local& l = local(n);
    // The rest of the block is zero: just the code and the one field are filled. The block's own
    // code tells the three commands apart, while the request word is 3 for all of them.
    uint8_t block[512] = {};
    wr<uint16_t>(block, 0, code);
    wr<uint32_t>(block, field, value);
    Sequence q(n, timeout);
    if (const int b = q.begin(); b != 0) return finish(caller, result::kRecordLock + b);
    if (const int e = q.run(3, block); e != 0) return finish(caller, result::kRecordLock + e);
    const uint32_t got = rd<uint32_t>(q.mapping(), field);
    q.end();
    // The member pointer updates the same field in the shared record and the caller's. If the
    // record lock cannot be had, the shared record keeps its old value and the caller still gets
    // the answer.
    if (lockRecord(l, timeout)) {
        s.record[n].*target = got;
        unlockRecord(l);
    }
    caller->*target = got;
    return finish(caller, 0);
}

// Moves the caller's buffer in 512-byte pieces, request word 1 for sending and 2 for receiving.
// CommandBlock must hold an address valid in this process.
int32_t transfer(int n, int32_t timeout, void* record, bool send) {
    auto* r = asRecord(record);
    if (const int32_t a = admit(n, true); a != 0) return finish(r, a);
    if (!r) return result::kNotServed;
    // Only whole blocks move: a size of 1300 gives 1024, so two blocks go and the last 276 bytes
    // are left alone. Sizes under 512 are refused.
    const uint32_t bytes = r->CommandBlockSize / 512 * 512;
    if (r->CommandBlockSize < 512 || r->CommandBlock == 0) return finish(r, result::kShortBuffer);
    auto* data = reinterpret_cast<uint8_t*>(uintptr_t(r->CommandBlock));
    uint32_t done = 0;
    int32_t code = 0;
    for (; done < bytes; done += 512) {
        // Each block is a sequence of its own, so the lock is free between blocks and another
        // caller's command may run there. The timeout applies anew to each block.
        Sequence q(n, timeout);
        if (const int b = q.begin(); b != 0) {
            code = result::kRecordLock + b;
            break;
        }
        if (const int e = q.run(send ? 1 : 2, send ? data + done : nullptr); e != 0) {
            code = result::kRecordLock + e;
            break;
        }
        if (!send) std::memcpy(data + done, q.mapping(), 512);
    }
    // The caller gets back how much was moved. A failure on the second block leaves 512 here
    // together with the error code.
    r->CommandBlockSize = done;
    return finish(r, code);
}

} // namespace

// Drops what this process holds and leaves the shared section alone. The views behind the
// addresses from KnetBuffer_F go too, so a caller must fetch them again after reopening.
void closeLocal(Local& l) {
    l.callerAdc.reset();
    l.callerDac.reset();
    l.adc.reset();
    l.dac.reset();
    l.command.reset();
    l.execComm.reset();
    l.synhrComm.reset();
    l.lockComm.reset();
    l.synhrInfo.reset();
    l.adcBuffer.clear();
    l.dacBuffer.clear();
    l.openCount = 0;
    l.owner = false;
}

// Ends the device for everyone: withdraws it in the section, tells the threads to stop, wakes
// them, waits and then drops the local objects. It also serves as firstOpen's failure path, so it
// has to cope with objects and threads that were never created.
int32_t closeOwner(int n, Local& l) {
    Section& s = section();
    // The closing goes on even without the lock; the result is kept so that only a lock really
    // taken is released.
    const bool locked = l.synhrComm && taken(l.synhrComm->lock(effectiveTimeout(0)));
    st(s.open[n], 0);
    st(s.watchdogStop[n], 1);
    st(s.commandStop[n], 1);
    st(s.adcStop[n], 1);
    st(s.dacStop[n], 1);
    setRecordField<int16_t>(n, &_ADC_INFO_EXT::Start, 0);
    setRecordField<uint32_t>(n, &_ADC_INFO_EXT::StartDAC, 0);
    st(s.opening[n], 0);
    st(s.ownerPid[n], 0);
    if (locked) l.synhrComm->unlock();
    // The stop words are already set, so a thread released from a blocked link or from the event
    // finds them when it looks. Doing this earlier could let it go back to waiting.
    for (Link& link : l.links)
        link.abort();
    if (l.execComm) l.execComm->set();
    bool left = false;
    // Gives the threads at most 100 rounds of 20 ms, about 2 seconds, to lower their running
    // words.
    for (int i = 0; i < 100; ++i) {
        left =
            ld(s.commandRunning[n]) || ld(s.adcRunning[n]) || ld(s.dacRunning[n]) || ld(s.watchdogRunning[n]);
        if (!left) break;
        os::sleepMs(20);
    }
    for (std::thread& t : l.threads)
        if (t.joinable()) {
            // A join could block the caller for as long as a stuck thread runs, so if any thread
            // is left all are detached.
            if (left)
                t.detach();
            else
                t.join();
        }
    st(s.hasCommandMapping[n], 0);
    st(s.adcBuffer[n], 0);
    st(s.dacBuffer[n], 0);
    // Detached threads may still use the mappings, events and buffers, so these are kept when a
    // thread is left over. The count and owner flag are cleared in both cases.
    if (!left) closeLocal(l);
    l.openCount = 0;
    l.owner = false;
    return left ? result::kThreadsLeft : 0;
}

} // namespace varnik::knetf

using namespace varnik::knetf;
namespace os = varnik::os;
namespace knet = varnik::knet;

KNETF_EXPORT int32_t KnetOpen_F(int32_t n, int32_t openTimeout, int32_t callTimeout, const char* address,
                                int32_t port) {
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    Local& l = local(n);
    // Held for the whole open, so threads of one process cannot both become the owner or disturb
    // each other's count.
    std::lock_guard g(l.lock);
    // A live owner in any process leads to laterOpen, where address and port are not used. Without
    // one this call may become the owner.
    if (served(n)) {
        // A count without a command mapping has nothing to work with, so it is dropped and the
        // attach starts afresh.
        if (!l.owner && l.openCount > 0 && !l.command) closeLocal(l);
        return laterOpen(n, l);
    }
    // What this process held of an owner that is gone is dropped first.
    if (l.openCount > 0 && !l.owner) closeLocal(l);
    if (l.owner && l.openCount > 0) {
        if (ld(section().opening[n])) return result::kNotServed;
        closeOwner(n, l);
    }
    // The opening flag is still set here when another live process is in the middle of its own
    // open. Refusing keeps a second owner from overwriting its address and state.
    if (!address || strnlen(address, 16) <= 6 || port <= 0 || ld(section().opening[n]))
        return result::kNotServed;
    return firstOpen(n, l, openTimeout, callTimeout, address, port);
}

KNETF_EXPORT int32_t KnetClose_F(int32_t n, int32_t) {
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    Local& l = local(n);
    std::lock_guard g(l.lock);
    if (l.openCount > 1) {
        --l.openCount;
        return 0;
    }
    // Reached on the last close in this process. For the owner this ends the device for other
    // processes as well: their next calls are refused by admit. A later caller just drops its own
    // objects.
    if (l.owner) return closeOwner(n, l);
    closeLocal(l);
    return 0;
}

// Reports the stage reached: a model error as it is, 1 without an owner, 2 or 3 while opening,
// without or with the command thread running, 4 to 6 for the first link not ready, and 0 when all
// are. It does not require that this process has opened the device.
KNETF_EXPORT int32_t KnetGetReady_F(int32_t n) {
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    Section& s = section();
    if (const uint32_t m = ld(s.modelError[n]); m != 0) return int32_t(m);
    // Called before the opening flag is read, because it clears the flags of a dead owner;
    // otherwise an abandoned opening would be reported as 2 or 3.
    const bool isServed = served(n);
    if (ld(s.opening[n])) return ld(s.commandRunning[n]) ? 3 : 2;
    if (!isServed) return 1;
    if (!ld(s.commandReady[n])) return 4;
    if (!ld(s.adcReady[n])) return 5;
    if (!ld(s.dacReady[n])) return 6;
    return 0;
}

// The address buffer must have room for 16 bytes. Either pointer may be null, and both targets
// stay untouched when the device is not served.
KNETF_EXPORT int32_t KnetGetReadyExt_F(int32_t n, char* address, int32_t* port) {
    const int32_t r = KnetGetReady_F(n);
    if (r == result::kBadIndex) return r;
    Section& s = section();
    if (served(n)) {
        if (address) std::memcpy(address, s.address[n], 16);
        if (port) *port = int32_t(ld(s.port[n]));
    }
    return r;
}

// Copies the shared record without talking to the device, so the values are as fresh as the last
// exchange. A nonzero ErrorCode in the record makes the call return kNotServed, and the code
// itself stays in the caller's copy.
KNETF_EXPORT int32_t KnetGetData_F(int32_t n, int32_t timeout, void* record) {
    auto* r = asRecord(record);
    if (const int32_t a = admit(n, false); a != 0) return finish(r, a);
    if (!r) return result::kNotServed;
    Local& l = local(n);
    if (!lockRecord(l, timeout)) return finish(r, result::kRecordLock);
    const _ADC_INFO_EXT& shared = section().record[n];
    std::memcpy(r, &shared, sizeof shared);
    unlockRecord(l);
    r->RecordTime = fileTimeNow();
    r->ParamDSP = 0;
    r->CommandBlockSize = 0;
    r->ChannelRequest = 0;
    return r->ErrorCode == 0 ? 0 : result::kNotServed;
}

KNETF_EXPORT int32_t KnetPutData_F(int32_t n, int32_t timeout, void* record) {
    auto* in = asRecord(record);
    if (const int32_t a = admit(n, false); a != 0) return finish(in, a);
    if (!in) return result::kNotServed;
    Local& l = local(n);
    if (!lockRecord(l, timeout)) return finish(in, result::kRecordLock);
    _ADC_INFO_EXT& r = section().record[n];
    // The whole record is overwritten next, so the old one is kept to restore the fields a caller
    // may not change.
    const _ADC_INFO_EXT old = r;
    r = *in;
    auto* out = reinterpret_cast<uint8_t*>(&r);
    const auto* was = reinterpret_cast<const uint8_t*>(&old);
    // Offset and length of the byte ranges taken back from the old record; {980, 64}, for example,
    // restores bytes 980 to 1043. They depend on the record's layout, so a moved field needs its
    // entry changed too.
    for (const auto& [at, size] : std::initializer_list<std::pair<std::size_t, std::size_t>>{{4, 2},
                                                                                             {6, 2},
                                                                                             {8, 2},
                                                                                             {92, 2},
                                                                                             {760, 4},
                                                                                             {764, 4},
                                                                                             {796, 8},
                                                                                             {832, 4},
                                                                                             {1052, 4},
                                                                                             {1056, 4},
                                                                                             {1128, 4},
                                                                                             {1136, 4},
                                                                                             {980, 64},
                                                                                             {1112, 4}})
        std::memcpy(out + at, was + at, size);
    std::memset(out, 0, 2);
    // The interrupt sizes are derived, not taken from the caller: packets of 500 times 4 give
    // 2000. The cast keeps the 16-bit factors from being multiplied as signed integers.
    r.InterruptADC = uint32_t(in->SizePacketADC) * in->QuantityPacketsADC;
    r.InterruptDAC = uint32_t(in->QuantityPacketsDAC) * in->SizePacketDAC;
    r.SizeBufferADC = r.SizeBufferDAC = kRingSamples;
    r.ErrorCode = 0;
    unlockRecord(l);
    return finish(in, 0);
}

KNETF_EXPORT int32_t KnetGetInfo_F(int32_t n, int32_t timeout, void* record) {
    auto* r = asRecord(record);
    if (const int32_t a = admit(n, true); a != 0) return finish(r, a);
    // A null record is allowed: getInfo still refreshes the shared record and skips the copy.
    return finish(r, getInfo(n, timeout, r));
}

KNETF_EXPORT int32_t KnetPutInfo_F(int32_t n, int32_t timeout, void* record) {
    auto* in = asRecord(record);
    if (const int32_t a = admit(n, true); a != 0) return finish(in, a);
    if (!in) return result::kNotServed;
    Local& l = local(n);
    Section& s = section();
    // Held until return, so no other command sequence falls between the change of the record and
    // its exchange with the device.
    if (!taken(l.synhrComm->lock(effectiveTimeout(timeout)))) return finish(in, result::kRecordLock + 1);
    struct Unlock {
        Local& l;
        ~Unlock() { l.synhrComm->unlock(); }
    } unlock{l};
    if (!lockRecord(l, timeout)) return finish(in, result::kRecordLock);
    _ADC_INFO_EXT& r = s.record[n];
    // Tests that the mask has no bit at or above the channel count: with 4 channels 0xF fits and
    // 0x10 does not. The test for 32 avoids a shift by the full width, which C++ leaves undefined.
    auto fits = [](uint32_t mask, uint32_t width) { return width >= 32 || mask < (uint32_t(1) << width); };
    if (!fits(in->Channel, r.QuantityChannelADC) || !fits(in->HCPChannel, r.QuantityChannelADC)) {
        unlockRecord(l);
        return finish(in, result::kBadSize);
    }
    if (!fits(in->ChannelDAC, r.QuantityChannelDAC)) {
        unlockRecord(l);
        return finish(in, result::kBadDacMask);
    }
    r.Channel = in->Channel;
    r.ChannelDiff = in->ChannelDiff;
    r.ChannelDAC = in->ChannelDAC;
    r.HCPChannel = in->HCPChannel;
    r.ChannelExtra = in->ChannelExtra;
    r.EnaExtStart = in->EnaExtStart;
    r.EnaExtFreq = in->EnaExtFreq;
    r.EnaExtStartDAC = in->EnaExtStartDAC;
    r.EnaExtFreqDAC = in->EnaExtFreqDAC;
    r.CycleADC = in->CycleADC;
    r.CycleDAC = in->CycleDAC;
    r.ExtCycle = in->ExtCycle;
    r.StartTime = in->StartTime;
    // Only the low byte comes from the caller. The high byte stays, since admit uses it to refuse
    // commands.
    r.ModaADC = uint16_t((r.ModaADC & 0xFF00) | (in->ModaADC & 0xFF));
    r.Rate = in->Rate;
    r.RateDAC = in->RateDAC;
    r.DigitalOutput = in->DigitalOutput;
    r.DigitalOutEnable = in->DigitalOutEnable;
    r.FreqADC = in->FreqADC;
    r.BaseFreqADC = in->BaseFreqADC;
    r.ExtOporFreq = in->ExtOporFreq;
    r.MaxFreqADC = in->MaxFreqADC;
    r.FreqDAC = in->FreqDAC;
    r.ExtFreqDAC = in->ExtFreqDAC;
    r.MaxFreqDAC = in->MaxFreqDAC;
    r.ExtOporFreqDAC = in->ExtOporFreqDAC;
    for (int i = 0; i < 4; ++i) {
        r.KodAmplify[i] = in->KodAmplify[i];
        r.Amplify[i] = in->Amplify[i];
        r.PRUS[i] = in->PRUS[i];
        r.PreAmplify[i] = in->PreAmplify[i];
        r.Atten[i] = in->Atten[i];
        r.AttenFactorDAC[i] = in->AttenFactorDAC[i];
    }
    // Counts the selected channels among the lowest four: mask 0xB gives 3. KnetStart_F refuses to
    // start a side whose count is 0.
    r.NumberInput = uint16_t(std::popcount(r.Channel & 0xF));
    r.NumberOutDAC = uint16_t(std::popcount(r.ChannelDAC & 0xF));
    in->QuantityPacketsADC = r.QuantityPacketsADC = std::clamp<uint16_t>(in->QuantityPacketsADC, 1, 64);
    in->QuantityPacketsDAC = r.QuantityPacketsDAC = std::clamp<uint16_t>(in->QuantityPacketsDAC, 1, 64);
    // Clamped, then made even by clearing the lowest bit: 7 becomes 6, 0 becomes 2 and 600 becomes
    // 504. The corrected values are written back so that the caller sees what is in force.
    in->SizePacketADC = r.SizePacketADC = uint16_t(std::clamp<uint16_t>(in->SizePacketADC, 2, 504) & ~1u);
    in->SizePacketDAC = r.SizePacketDAC = uint16_t(std::clamp<uint16_t>(in->SizePacketDAC, 2, 512) & ~1u);
    r.InterruptADC = uint32_t(r.SizePacketADC) * r.QuantityPacketsADC;
    r.InterruptDAC = uint32_t(r.SizePacketDAC) * r.QuantityPacketsDAC;
    // The device maximum is applied last, so it wins even if it lies below 128.
    r.SizeBufferDSPDAC = std::min(std::max<uint32_t>(in->SizeBufferDSPDAC, 128), r.MaxSizeBufferDSPDAC);
    ++r.ModifyCode;
    // Released before the exchange, which takes the record lock again and waits for the device.
    unlockRecord(l);
    const int step = configExchange(n, timeout, 0, 0);
    // Steps 1 and 2 both come out as kRecordLock + 1 and step 3 as kRecordLock + 2, unlike the
    // plain sum used in getInfo.
    if (step == 2 || step == 3) return finish(in, result::kRecordLock + step - 1);
    if (step == 1) return finish(in, result::kRecordLock + 1);
    return finish(in, int32_t(ld(s.commandError[n])));
}

KNETF_EXPORT int32_t KnetFlag_F(int32_t n, int32_t timeout, void* record) {
    auto* r = asRecord(record);
    if (const int32_t a = admit(n, true); a != 0) return finish(r, a);
    if (!r) return result::kNotServed;
    // The refreshed record goes to a scratch copy, so apart from the two flag words and the error
    // code the caller's record stays as it was.
    _ADC_INFO_EXT scratch{};
    const int32_t e = getInfo(n, timeout, &scratch);
    uint64_t flags = 0;
    if (lockRecord(local(n), timeout)) {
        flags = section().flagWord[n];
        unlockRecord(local(n));
    }
    r->FlagWord = uint32_t(flags);
    r->FlagWordHigh = uint32_t(flags >> 32);
    return finish(r, e);
}

// Starts one side, DAC when TypeADC is nonzero and ADC otherwise. It holds the command lock
// throughout, while the record lock is dropped before each exchange.
KNETF_EXPORT int32_t KnetStart_F(int32_t n, int32_t timeout, void* record) {
    auto* in = asRecord(record);
    if (const int32_t a = admit(n, true); a != 0) return finish(in, a);
    if (!in) return result::kNotServed;
    Section& s = section();
    Local& l = local(n);
    _ADC_INFO_EXT& r = s.record[n];
    const bool dac = in->TypeADC != 0;
    // An ADC start while the DAC is marked as started first waits 10 times 50 ms, half a second,
    // before taking any lock.
    if (!dac && recordField(n, &_ADC_INFO_EXT::StartDAC) != 0)
        for (int i = 0; i < 10; ++i)
            os::sleepMs(50);
    if (!taken(l.synhrComm->lock(effectiveTimeout(timeout)))) return finish(in, result::kRecordLock + 1);
    struct Unlock {
        Local& l;
        ~Unlock() { l.synhrComm->unlock(); }
    } unlock{l};
    if (!lockRecord(l, timeout)) return finish(in, result::kRecordLock);
    ++r.ModifyCode;
    if (dac) {
        // The ring must hold at least two interrupts' worth: with InterruptDAC at 40000,
        // SizeBufferDAC must be 80000 or more, and at most the full ring.
        const bool ringOk = r.SizeBufferDAC >= 2 * r.InterruptDAC && r.SizeBufferDAC <= kRingSamples;
        const bool channels = r.NumberOutDAC != 0;
        if (!ringOk) stf<uint32_t>(r.StartDAC, 0);
        unlockRecord(l);
        if (!channels) return finish(in, result::kStartRefused);
        if (!ringOk) return finish(in, result::kBadRing);
        if (const int e = configExchange(n, timeout, 0, 1); e != 0)
            return finish(in, result::kNoDeviceModel + e - 1);
        lockRecord(l, timeout);
        // The DAC is marked as started after the device has accepted the command, and the pointer
        // is reset first under the same lock, so nobody sees the start with an old position.
        stf<uint32_t>(r.PointerDAC, 0);
        stf<uint32_t>(r.StartDAC, 1);
        unlockRecord(l);
        os::sleepMs(100);
        return finish(in, 0);
    }
    if (r.NumberInput == 0) {
        unlockRecord(l);
        return finish(in, result::kStartRefused);
    }
    // Position and flags of the last run are cleared before Start is raised, so the new run begins
    // at the head of the ring.
    stf<uint32_t>(r.PointerADC, 0);
    stf<uint32_t>(r.FlagWord, 0);
    stf<uint32_t>(r.FlagWordHigh, 0);
    if (r.SizeBufferADC < 2 * r.InterruptADC || r.SizeBufferADC > kRingSamples) {
        stf<int16_t>(r.Start, 0);
        unlockRecord(l);
        return finish(in, result::kBadRing);
    }
    stf<int16_t>(r.Start, 1);
    // The exchange carries both sides, so a DAC already running gets its 1 repeated and the ADC
    // start does not change it.
    const bool dacRuns = ldf(r.StartDAC) != 0;
    unlockRecord(l);
    if (const int e = configExchange(n, timeout, 1, dacRuns ? 1 : 0); e != 0)
        return finish(in, result::kRecordLock + 3 + e - 1);
    return finish(in, 0);
}

KNETF_EXPORT int32_t KnetStop_F(int32_t n, int32_t timeout, void* record) {
    auto* in = asRecord(record);
    if (const int32_t a = admit(n, true); a != 0) return finish(in, a);
    if (!in) return result::kNotServed;
    Section& s = section();
    Local& l = local(n);
    _ADC_INFO_EXT& r = s.record[n];
    if (!taken(l.synhrComm->lock(effectiveTimeout(timeout)))) return finish(in, result::kRecordLock + 1);
    struct Unlock {
        Local& l;
        ~Unlock() { l.synhrComm->unlock(); }
    } unlock{l};
    // StartDAC is cleared for either kind of stop: stopping the ADC stops the DAC as well, whereas
    // a DAC stop leaves Start alone.
    if (lockRecord(l, timeout)) {
        ++r.ModifyCode;
        r.StartDAC = 0;
        unlockRecord(l);
    }
    int32_t code = 0;
    if (in->TypeADC != 0) {
        if (const int e = configExchange(n, timeout, 0, 0xFFFF); e != 0)
            code = result::kRecordLock + 3 + e - 1;
        // The idle word is passed by reference into the section, so the loop sees the change when
        // the owner's thread makes it.
        stopWaits(timeout, s.dacIdle[n]);
    } else {
        setRecordField<int16_t>(n, &_ADC_INFO_EXT::Start, 0);
        if (const int e = configExchange(n, timeout, 0xFFFF, 0xFFFF); e != 0)
            code = result::kRecordLock + 1 + e - 1;
        stopWaits(timeout, s.adcIdle[n]);
        stopWaits(timeout, s.dacIdle[n]);
        // After both sides have had time to go idle, a second exchange replaces the stop words by
        // zeros. Its error is reported just when the first exchange succeeded, so the earlier
        // cause is kept.
        if (const int e = configExchange(n, timeout, 0, 0); e != 0 && code == 0)
            code = result::kRecordLock + 3 + e - 1;
    }
    if (lockRecord(l, timeout)) {
        stf<uint32_t>(r.PointerDAC, 0);
        unlockRecord(l);
    }
    os::sleepMs(200);
    // The shared error is cleared, while the result of this stop goes to the caller's own record.
    setRecordField<uint32_t>(n, &_ADC_INFO_EXT::ErrorCode, 0);
    in->ErrorCode = uint32_t(code);
    return code;
}

// Works without the command lock or the device, so it can run while another call is stuck in a
// sequence.
KNETF_EXPORT int32_t KnetStopDSP_F(int32_t n, int32_t timeout) {
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    Local& l = local(n);
    if (l.openCount <= 0 || !l.execComm) return result::kNotServed;
    // Every caller waiting for the hand-over is let go; a lock a live thread
    // holds stays held.
    l.execComm->set();
    if (lockRecord(l, timeout)) {
        _ADC_INFO_EXT& r = section().record[n];
        stf<int16_t>(r.Start, 0);
        stf<uint32_t>(r.StartDAC, 0);
        r.StartTime = 0;
        // Clears the high byte that makes admit refuse commands; the mode in the low byte is kept.
        r.ModaADC &= 0x00FF;
        std::memset(r.VersionText, 0, 4);
        unlockRecord(l);
    }
    return 0;
}

KNETF_EXPORT int32_t KnetBufferSize_F(int32_t n, int32_t timeout, void* record) {
    auto* in = asRecord(record);
    if (const int32_t a = admit(n, false); a != 0) return finish(in, a);
    if (!in) return result::kNotServed;
    const bool dac = in->TypeADC != 0;
    const uint32_t size = dac ? in->SizeBufferDAC : in->SizeBufferADC;
    // The smallest size is 65536 for the DAC and 64512 for the ADC. Whether the ring also holds
    // two interrupts is checked at the start, not here.
    if (size < (dac ? 65'536u : 64'512u) || size > kRingSamples) return finish(in, result::kBadSize);
    Local& l = local(n);
    if (!lockRecord(l, timeout)) return finish(in, result::kRecordLock);
    _ADC_INFO_EXT& r = section().record[n];
    if (dac) {
        // Size and pointer change under one record lock, so no reader that takes the lock finds an
        // old position beyond the end of a smaller ring.
        stf<uint32_t>(r.SizeBufferDAC, size);
        stf<uint32_t>(r.PointerDAC, 0);
    } else {
        stf<uint32_t>(r.SizeBufferADC, size);
        stf<uint32_t>(r.PointerADC, 0);
    }
    unlockRecord(l);
    return finish(in, 0);
}

KNETF_EXPORT int32_t KnetBuffer_F(int32_t n, int32_t, void* record) {
    auto* in = asRecord(record);
    if (const int32_t a = admit(n, false); a != 0) return finish(in, a);
    if (!in) return result::kNotServed;
    Local& l = local(n);
    std::lock_guard g(l.lock);
    const bool dac = in->TypeADC != 0;
    std::memset(reinterpret_cast<uint8_t*>(in) + 768, 0, 16);
    // The caller's view is separate from the owner's l.adc and l.dac, so KnetRemBuffer_F can drop
    // it without touching the mapping the owner holds. An existing view is reused and repeated
    // calls give the same address.
    auto& view = dac ? l.callerDac : l.callerAdc;
    if (!view) {
        std::error_code ec;
        os::ShmOptions ring;
        ring.fileBacked = true;
        ring.below4G = true;
        // Opens existing rings and creates none: making them is the owner's task in firstOpen.
        // Code 769 tells the caller that there is no ring to map.
        view = os::SharedMemory::open(name(dac ? "KnetF_BufDAC" : "KnetF_BufADC", n), kMappingSize,
                                      os::OpenMode::OpenExisting, ec, ring);
        if (!view) return finish(in, 769);
    }
    if (dac) {
        in->BufferDAC = os::lowAddress(view->data());
        in->SizeBufferDAC = recordField(n, &_ADC_INFO_EXT::SizeBufferDAC);
    } else {
        in->BufferADC = os::lowAddress(view->data());
        in->SizeBufferADC = recordField(n, &_ADC_INFO_EXT::SizeBufferADC);
    }
    return finish(in, 0);
}

KNETF_EXPORT int32_t KnetRemBuffer_F(int32_t n, int32_t, void* record) {
    auto* in = asRecord(record);
    // There is no admit here, so a view can still be dropped after the owner has gone. Dropping
    // one that is not there does nothing.
    if (n < 0 || n >= kDevices) return finish(in, result::kBadIndex);
    if (!in) return result::kNotServed;
    Local& l = local(n);
    std::lock_guard g(l.lock);
    (in->TypeADC != 0 ? l.callerDac : l.callerAdc).reset();
    return finish(in, 0);
}

KNETF_EXPORT int32_t KnetSendCommand_F(int32_t n, int32_t timeout, void* record) {
    return transfer(n, timeout, record, true);
}

KNETF_EXPORT int32_t KnetReceiveCommand_F(int32_t n, int32_t timeout, void* record) {
    return transfer(n, timeout, record, false);
}

KNETF_EXPORT int32_t KnetGetDigInput_F(int32_t n, int32_t timeout, void* record) {
    return portCommand(n, timeout, asRecord(record), 1, knet::block::kDigitalInput, 0,
                       &_ADC_INFO_EXT::DigitalInput);
}

KNETF_EXPORT int32_t KnetSetDigOutput_F(int32_t n, int32_t timeout, void* record) {
    auto* r = asRecord(record);
    // The argument is evaluated before portCommand checks the record, so a null record has to be
    // caught here; the 0 then goes unused.
    return portCommand(n, timeout, r, 2, knet::block::kDigitalOutput, r ? r->DigitalOutput : 0,
                       &_ADC_INFO_EXT::DigitalOutput);
}

KNETF_EXPORT int32_t KnetSetDigOutEnable_F(int32_t n, int32_t timeout, void* record) {
    auto* r = asRecord(record);
    return portCommand(n, timeout, r, 3, knet::block::kDigitalOutEnable, r ? r->DigitalOutEnable : 0,
                       &_ADC_INFO_EXT::DigitalOutEnable);
}

namespace {
// Opens the mutex on first use, so the lock pair works in a process that has not opened the
// device.
os::NamedMutex* lockCommObject(int n) {
    Local& l = local(n);
    std::lock_guard g(l.lock);
    if (!l.lockComm) {
        std::error_code ec;
        l.lockComm = os::NamedMutex::open(name("KnetFEventLockComm", n), ec);
    }
    return l.lockComm.get();
}
} // namespace

KNETF_EXPORT int32_t KnetLockCommands_F(int32_t n) {
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    // Waits without limit, and does so after lockCommObject has released the Local lock, so other
    // threads can still use the device. Command sequences do not look at this mutex; it works
    // between callers who agree to use it.
    if (os::NamedMutex* m = lockCommObject(n)) m->lock(os::kInfinite);
    return 0;
}

KNETF_EXPORT int32_t KnetUnLockCommands_F(int32_t n) {
    if (n < 0 || n >= kDevices) return result::kBadIndex;
    if (os::NamedMutex* m = lockCommObject(n)) m->unlock();
    return 0;
}
