// The requests of the guest: what the loop thread does with each request
// code, and the request methods and wrappers the type-20 operations call.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest.h"

namespace varnik::quorin::kds {

using party::Bytes;
using party::get;
using party::put;

// Indexed by request code, so the order is fixed: the caller-side methods below pass these
// positions as plain numbers, for example 16 for MapBuffer and 24 for FileRead. A handler that
// answers from the view fills r.out and sets r.result to 0 itself, while one that needs the server
// passes its packets to Send. A handler that returns early leaves r.result as it was when the
// request came in.
const Guest::Handler Guest::kHandlers[34] = {
    &Guest::Serial,
    &Guest::Profile,
    &Guest::Ready,
    &Guest::NameVersion,
    &Guest::Info,
    &Guest::Positions,
    &Guest::Unserved,
    &Guest::NetRead,
    &Guest::NetWrite,
    &Guest::CalibrationRead,
    &Guest::CalibrationWrite,
    &Guest::DefaultCalibration,
    &Guest::StreamControl,
    &Guest::StreamControl,
    &Guest::OpenCount,
    &Guest::CloseCount,
    &Guest::MapBuffer,
    &Guest::UnmapBuffer,
    &Guest::Control,
    &Guest::PutInfoAction,
    &Guest::DefaultInfo,
    &Guest::User1,
    &Guest::User2,
    &Guest::User3,
    &Guest::FileRead,
    &Guest::FileWrite,
    &Guest::TedsOpen,
    &Guest::TedsRead,
    &Guest::TedsClose,
    &Guest::AttenuationWrite,
    &Guest::AttenuationRead,
    &Guest::User4,
    &Guest::InputModeWrite,
    &Guest::InputModeRead,
};

// ---- loop side: answered from the view --------------------------------------

void Guest::Serial(UserRequest& r) {
    if (DeviceView* v = ReadyView(r.device)) {
        r.out.u[0] = v->modelId();
        r.out.serial = v->serial();
        // Marks the outputs as written; without it the caller-side method copies nothing back,
        // whatever the result.
        r.out.set = true;
        r.result = 0;
    }
}
void Guest::Profile(UserRequest& r) {
    if (DeviceView* v = ReadyView(r.device)) {
        r.out.spec.Assign(v->spec);
        r.out.set = true;
        r.result = 0;
    }
}
void Guest::Ready(UserRequest& r) {
    // Looks the device up with ConnectedView where Serial uses ReadyView, since the state itself
    // is the answer here.
    if (DeviceView* v = ConnectedView(r.device)) {
        r.out.u[0] = v->state();
        r.out.set = true;
        r.result = 0;
    }
}
void Guest::NameVersion(UserRequest& r) {
    if (DeviceView* v = ReadyView(r.device)) {
        r.out.name = v->name;
        r.out.version = v->version;
        r.out.set = true;
        r.result = 0;
    }
}
void Guest::Info(UserRequest& r) {
    if (DeviceView* v = ReadyView(r.device)) {
        // The copy stops at the record's 2048 bytes, so a request for 4096 yields 2048. It goes
        // into the request, and GetInfo later moves it to the caller's buffer.
        r.out.record.assign(v->record, v->record + std::min<uint32_t>(r.in.u[0], party::kRecordSize));
        r.out.set = true;
        r.result = 0;
    }
}
void Guest::Positions(UserRequest& r) {
    if (DeviceView* v = ReadyView(r.device)) {
        r.out.u[0] = get<uint32_t>(v->record, 784);
        r.out.u[1] = get<uint32_t>(v->record, 788);
        r.out.set = true;
        r.result = 0;
    }
}
// Holds the place of code 6, so that the codes after it keep their index. Result and outputs stay
// untouched.
void Guest::Unserved(UserRequest&) {}

// Returns the stored ratio as it is, except on stream 0 with a gain above 1, where it is scaled by
// gain over the ADC resolution. No matching entry means no outputs and no change to the result.
void Guest::CalibrationRead(UserRequest& r) {
    DeviceView* v = ReadyView(r.device);
    if (!v) return;
    const uint32_t stream = r.in.u[0], channel = r.in.u[1];
    const float gain = r.in.f[0];
    CalibrationEntry* e = v->findCalibration(stream, channel, gain);
    if (!e) return;
    float ratio = e->ratio;
    if (stream == 0 && gain > 1.0f) {
        // With a stored ratio of 4, a resolution of 2 and a gain of 10 this gives 4 / 2 * 10 = 20.
        // CalibrationWrite undoes the same factor, so the two formulas must change together.
        ratio = float(double(e->ratio) / v->spec.adcResolution() * gain);
        log_.Print("read_cal ch {} ratio {} gain {} result {}\n", channel, e->gain, e->ratio, ratio);
    }
    r.out.f[0] = ratio;
    r.out.f[1] = e->third;
    r.out.set = true;
    r.result = 0;
}

// Counts opens per device within one connection. A negative count refuses the open.
void Guest::OpenCount(UserRequest& r) {
    if (!ReadyView(r.device)) return;
    Slot& s = slots_[r.device];
    if (s.openCount < 0) return;
    // The count only goes up while the slot belongs to the current connection. With 3 opens left
    // from an earlier generation, the next open releases the buffers and starts again at 1, not 4.
    if (s.openCount > 0 && s.generation == generation_) {
        ++s.openCount;
    } else {
        // Buffers mapped under an earlier connection are not the server's any more.
        s.ReleaseBuffers();
        s.generation = generation_;
        s.openCount = 1;
    }
    r.result = 0;
}
// Works on the slot alone and asks for no view, so a close still counts when the device is no
// longer ready. The last close releases the buffers.
void Guest::CloseCount(UserRequest& r) {
    Slot& s = slots_[r.device];
    if (s.openCount <= 0) return;
    if (--s.openCount == 0) s.ReleaseBuffers();
    r.result = 0;
}
// Maps stream 0 with the profile's ADC buffer size or stream 1 with its DAC size; other streams
// are refused before the slot is touched.
void Guest::MapBuffer(UserRequest& r) {
    DeviceView* v = ReadyView(r.device);
    const uint32_t stream = r.in.u[0];
    if (!v || stream > 1) return;
    Slot& s = slots_[r.device];
    const uint32_t size = stream == 0 ? v->spec.adcBufferSize : v->spec.dacBufferSize;
    // Set before the mapping is tried, so GetBuffer copies address and size to its caller even
    // when MapStream fails; the result code is what tells success.
    r.out.set = true;
    if (!s.MapStream(stream, v->spec.name, r.device, size)) return;
    s.StreamInfo(stream, v->record, &r.out.size);
    r.out.address = s.buffer(stream)->address();
    r.result = 0;
}
// Drops one reference, and refuses when the buffer is missing, unmapped or has no references left,
// so the count can't go below zero here.
void Guest::UnmapBuffer(UserRequest& r) {
    SharedBuffer* b = slots_[r.device].buffer(r.in.u[0]);
    if (!b || !b->mapped() || b->references() <= 0) return;
    b->release();
    // Runs after the release, so StreamInfo works on the buffer as it now stands. Without a
    // connected view this step is skipped and the unmap still succeeds.
    if (DeviceView* v = ConnectedView(r.device)) slots_[r.device].StreamInfo(r.in.u[0], v->record, nullptr);
    r.result = 0;
}
void Guest::AttenuationRead(UserRequest& r) {
    DeviceView* v = ConnectedView(r.device);
    if (!v) return;
    const uint32_t ch = r.in.u[0];
    const bool inside = ch < v->atten.size();
    // The channel test comes first: a channel past the table reads 0 even on a device without
    // capability bit 0x4, where the channels inside it read 1.
    r.out.f[0] = !inside ? 0.0f : (v->capabilities & 0x4) ? v->atten[ch] : 1.0f;
    r.out.set = true;
    r.result = 0;
}

// ---- loop side: sent to the server -----------------------------------------

void Guest::NetRead(UserRequest& r) {
    // Nothing is written to r.result on this path; the handler only passes the request and its
    // packets to Send. The other sending handlers work the same way.
    if (ReadyView(r.device)) Send(shared(r), {party::netReadPacket(r.device)});
}
void Guest::NetWrite(UserRequest& r) {
    // The present flag comes from haveAddress in SaveSettingsEthernet; when it is false no packet
    // is sent, whatever the other fields hold.
    if (ReadyView(r.device) && r.in.present)
        Send(shared(r),
             {party::netWritePacket(r.device, r.in.flag, r.in.u[0], r.in.u[1], r.in.u[2], r.in.u[3])});
}
// Takes a ratio on the scale that CalibrationRead reports and turns it back into the one the
// device stores. Only stream 0 with a gain above 1 needs this, and other ratios are sent as given.
void Guest::CalibrationWrite(UserRequest& r) {
    DeviceView* v = ReadyView(r.device);
    if (!v) return;
    const uint32_t stream = r.in.u[0], channel = r.in.u[1];
    const float gain = r.in.f[0], third = r.in.f[2];
    float ratio = r.in.f[1];
    if (stream == 0 && gain > 1.0f) {
        CalibrationEntry* e = v->findCalibration(0, channel, gain);
        // A ratio of 0 would send an infinite ratio to the device.
        if (!e || ratio == 0.0f) return;
        // With a stored ratio of 4, a resolution of 2 and a gain of 10, k is 20. Writing 20 back
        // sends 20 * 4 / 20 = 4, the stored value, and writing 10 sends 8.
        const double k = double(e->ratio) / v->spec.adcResolution() * gain;
        const float sent = float(k * e->ratio / ratio);
        log_.Print("write_cal ch {} ratio {} next {} gain {} result {}\n", channel, k, ratio, e->ratio, sent);
        ratio = sent;
    }
    Send(shared(r), {party::setCalibrationPacket(r.device, stream, channel, gain, ratio, third)});
}
void Guest::DefaultCalibration(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::defaultCalibrationPacket(r.device)});
}
void Guest::StreamControl(UserRequest& r) {
    // Codes 12 and 13 share this handler: 12 starts the stream and 13 stops it.
    if (ReadyView(r.device)) Send(shared(r), {party::streamPacket(r.device, r.in.u[0], r.code == 12)});
}
void Guest::Control(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::controlPacket(r.device)});
}
void Guest::PutInfoAction(UserRequest& r) {
    DeviceView* v = ReadyView(r.device);
    // putInfoPacket reads at fixed offsets without checking a length, so a short record has to be
    // turned away here.
    if (!v || r.in.data.size() < party::kRecordSize) return;
    // The fallback rates come from the view's record, not from the one in the request, and are
    // narrowed from double to float.
    Send(shared(r),
         {party::putInfoPacket(r.device, r.in.data.data(), v->spec, v->capabilities,
                               float(get<double>(v->record, 728)), float(get<double>(v->record, 1072)))});
}
void Guest::DefaultInfo(UserRequest& r) {
    if (DeviceView* v = ReadyView(r.device)) Send(shared(r), {party::defaultInfoPacket(r.device, v->spec)});
}
void Guest::User1(UserRequest& r) {
    const std::size_t n = r.in.data.size();
    if (ReadyView(r.device) && n >= 1 && n <= 4095)
        Send(shared(r), {party::user1Packet(r.device, r.in.u[0], r.in.data.data(), uint32_t(n))});
}
void Guest::User2(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::user2Packet(r.device, r.in.u[0], r.in.u[1])});
}
void Guest::User3(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::user3Packet(r.device, r.in.u[0])});
}
void Guest::User4(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::user4Packet(r.device, r.in.u[0], r.in.u[1])});
}
void Guest::FileRead(UserRequest& r) {
    if (ReadyView(r.device))
        Send(shared(r), {party::fileReadPacket(r.device, r.in.name, r.in.u[0], r.in.u[1])});
}
void Guest::FileWrite(UserRequest& r) {
    // The opening packet and all its chunks go to Send in one call, under a single request.
    if (ReadyView(r.device))
        Send(shared(r), party::fileWritePackets(r.device, r.in.name, r.in.u[0], r.in.data.data(),
                                                uint32_t(r.in.data.size())));
}
void Guest::TedsOpen(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::tedsOpenPacket(r.device, r.in.u[0])});
}
void Guest::TedsRead(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::tedsReadPacket(r.device, r.in.u[0])});
}
void Guest::TedsClose(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::tedsClosePacket(r.device)});
}
void Guest::AttenuationWrite(UserRequest& r) {
    DeviceView* v = ReadyView(r.device);
    if (!v) return;
    const uint32_t ch = r.in.u[0];
    const bool inside = ch < v->atten.size();
    // Set before the capability check, so SetAtten can report a previous value even when the write
    // is refused with 0x900.
    r.out.set = true;
    if (!(v->capabilities & 0x4)) {
        r.out.f[0] = inside ? 1.0f : 0.0f;
        r.result = 0x900;
        return;
    }
    // The previous value is the one the view holds now, taken before the packet goes out, not an
    // answer from the server.
    r.out.f[0] = inside ? v->atten[ch] : 0.0f;
    Send(shared(r), {party::attenuationPacket(r.device, ch, r.in.f[0])});
}
void Guest::InputModeWrite(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::setInputModePacket(r.device, r.in.u[0], r.in.u[1])});
}
void Guest::InputModeRead(UserRequest& r) {
    if (ReadyView(r.device)) Send(shared(r), {party::getInputModePacket(r.device, r.in.u[0])});
}

// ---- caller side -------------------------------------------------------------

namespace {
std::shared_ptr<UserRequest> make(uint32_t device, uint32_t code) {
    return std::make_shared<UserRequest>(device, code);
}
// The request's outputs, when the loop thread wrote them.
const decltype(UserRequest::out)* outputs(const Result& r) {
    return r.request && r.request->out.set ? &r.request->out : nullptr;
}
} // namespace

// Either pointer may be null when the caller doesn't want that value.
Result Guest::GetSerialNumber(uint32_t device, uint32_t* modelId, uint64_t* serial) {
    Result r = Run(make(device, 0));
    if (auto* o = outputs(r)) {
        if (modelId) *modelId = o->u[0];
        if (serial) *serial = o->serial;
    }
    return r;
}
Result Guest::GetProfile(uint32_t device, model::profile* spec) {
    Result r = Run(make(device, 1));
    if (auto* o = outputs(r); o && spec) spec->Assign(o->spec);
    return r;
}
Result Guest::GetReady(uint32_t device, uint32_t* state) {
    Result r = Run(make(device, 2));
    if (auto* o = outputs(r); o && state) *state = o->u[0];
    return r;
}
Result Guest::GetNameVersion(uint32_t device, std::string* name, std::string* version) {
    Result r = Run(make(device, 3));
    if (auto* o = outputs(r)) {
        if (name) *name = o->name;
        if (version) *version = o->version;
    }
    return r;
}
// Bytes past the 2048 of the record are not written here; ReadInfo clears the buffer first for
// that reason.
Result Guest::GetInfo(uint32_t device, bool extended, void* record, uint32_t size) {
    auto q = make(device, 4);
    q->in.flag = extended;
    q->in.u[0] = size;
    Result r = Run(q);
    if (auto* o = outputs(r); o && record)
        std::memcpy(record, o->record.data(), std::min<std::size_t>(size, o->record.size()));
    return r;
}
Result Guest::ReadSettingsEthernet(uint32_t device) {
    return Run(make(device, 7));
}
Result Guest::SaveSettingsEthernet(uint32_t device, bool flag, uint32_t address, uint32_t port,
                                   uint32_t third, uint32_t fourth, bool haveAddress) {
    auto q = make(device, 8);
    q->in.flag = flag;
    q->in.present = haveAddress;
    q->in.u[0] = address;
    q->in.u[1] = port;
    q->in.u[2] = third;
    q->in.u[3] = fourth;
    return Run(q);
}
Result Guest::GetCalibration(uint32_t device, uint32_t stream, uint32_t channel, float gain, float* ratio,
                             float* third) {
    auto q = make(device, 9);
    q->in.u[0] = stream;
    q->in.u[1] = channel;
    q->in.f[0] = gain;
    Result r = Run(q);
    if (auto* o = outputs(r)) {
        if (ratio) *ratio = o->f[0];
        if (third) *third = o->f[1];
    }
    return r;
}
// The float slots are gain, ratio, third, in the order CalibrationWrite reads them. GetCalibration
// gets its answer in different slots, with the ratio in 0 and third in 1.
Result Guest::SetCalibration(uint32_t device, uint32_t stream, uint32_t channel, float gain, float ratio,
                             float third) {
    auto q = make(device, 10);
    q->in.u[0] = stream;
    q->in.u[1] = channel;
    q->in.f[0] = gain;
    q->in.f[1] = ratio;
    q->in.f[2] = third;
    return Run(q);
}
// Suits codes whose handlers need nothing but the device, such as 11, 14, 15, 18, 20 and 28.
Result Guest::Command(uint32_t device, uint32_t code) {
    return Run(make(device, code));
}
// Suits codes that read a stream from the first word: 12 and 13 to start and stop, 17 to unmap a
// buffer.
Result Guest::StreamCommand(uint32_t device, uint32_t code, uint32_t stream) {
    auto q = make(device, code);
    q->in.u[0] = stream;
    return Run(q);
}
Result Guest::GetBuffer(uint32_t device, uint32_t stream, void** address, uint32_t* size) {
    auto q = make(device, 16);
    q->in.u[0] = stream;
    Result r = Run(q);
    if (auto* o = outputs(r)) {
        if (address) *address = o->address;
        if (size) *size = o->size;
    }
    return r;
}
// The record must have 2048 readable bytes, as that many are copied into the request; this also
// meets the size check in PutInfoAction.
Result Guest::PutInfo(uint32_t device, const void* record) {
    auto q = make(device, 19);
    const auto* b = static_cast<const uint8_t*>(record);
    q->in.data.assign(b, b + party::kRecordSize);
    return Run(q);
}
Result Guest::ReadFile(uint32_t device, std::string_view name, uint32_t offset, uint32_t size) {
    auto q = make(device, 24);
    q->in.name = name;
    q->in.u[0] = offset;
    q->in.u[1] = size;
    return Run(q);
}
Result Guest::SaveFile(uint32_t device, std::string_view name, uint32_t offset, uint32_t size,
                       const void* data) {
    auto q = make(device, 25);
    q->in.name = name;
    q->in.u[0] = offset;
    const auto* b = static_cast<const uint8_t*>(data);
    // With a size of 0 the data pointer is not used and may be null. FileWrite then sends just the
    // opening packet.
    if (size) q->in.data.assign(b, b + size);
    return Run(q);
}
// Codes 26 and 27 use the channel, while TedsClose, code 28, ignores it.
Result Guest::TedsCommand(uint32_t device, uint32_t code, uint32_t channel) {
    auto q = make(device, code);
    q->in.u[0] = channel;
    return Run(q);
}
Result Guest::SetAtten(uint32_t device, uint32_t channel, float value, float* previous) {
    auto q = make(device, 29);
    q->in.u[0] = channel;
    q->in.f[0] = value;
    Result r = Run(q);
    if (auto* o = outputs(r); o && previous) *previous = o->f[0];
    return r;
}
Result Guest::GetAtten(uint32_t device, uint32_t channel, float* value) {
    auto q = make(device, 30);
    q->in.u[0] = channel;
    Result r = Run(q);
    if (auto* o = outputs(r); o && value) *value = o->f[0];
    return r;
}
Result Guest::SetInputMode(uint32_t device, uint32_t channel, uint32_t mode) {
    auto q = make(device, 32);
    q->in.u[0] = channel;
    q->in.u[1] = mode;
    return Run(q);
}
// The handler fills no outputs for this code, so the caller has only the Result to work from.
Result Guest::GetInputMode(uint32_t device, uint32_t channel) {
    auto q = make(device, 33);
    q->in.u[0] = channel;
    return Run(q);
}

int32_t Guest::LoadProfile(uint32_t device, model::profile* spec) {
    return GetProfile(device, spec).code;
}
int32_t Guest::ReadInfo(uint32_t device, bool extended, void* buffer, uint32_t size) {
    // Clearing first means that a failed read, or the part of a large buffer beyond the record,
    // shows zeros and not old contents.
    if (buffer && size) std::memset(buffer, 0, size);
    return GetInfo(device, extended, buffer, size).code;
}
// Joins the file chunks of the answer into the buffer and returns 0 only when exactly size bytes
// arrived in unbroken order. On a return of 3 the buffer may already hold the chunks before the
// break.
int32_t Guest::ReadFileBytes(uint32_t device, uint32_t offset, uint32_t size, void* buffer,
                             std::string_view name) {
    Result r = ReadFile(device, name, offset, size);
    if (r.code != 0) return r.code;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t expected = offset, wanted = size;
    // Reading 0 bytes still sends the request, and succeeds without looking at the chunks.
    if (wanted == 0) return 0;
    for (const Bytes& p : r.packets) {
        // Skips other packet types and chunks shorter than 28 bytes. The length test also keeps
        // the subtraction of 24 below from wrapping.
        if (p.size() <= 27 || party::typeOf(p.data()) != party::kFileData) continue;
        const uint32_t n = get<uint32_t>(p.data(), 20);
        if (n == 0 || n > p.size() - 24) continue;
        // For 1500 bytes from offset 100 the chunks must be 1024 at 100 and then 476 at 1124. A
        // gap, a repeat or a chunk larger than what is still wanted ends the read with 3, before
        // anything is written past the buffer.
        if (get<uint32_t>(p.data(), 16) != expected || n > wanted) return 3;
        std::memcpy(out + (expected - offset), p.data() + 24, n);
        expected += n;
        wanted -= n;
        if (wanted == 0) return 0;
    }
    return 3; // the chunks ran out before the wanted count
}
// Writes from offset 0; SaveFile takes other offsets.
int32_t Guest::WriteFileBytes(uint32_t device, std::string_view name, uint32_t size, const void* data) {
    return SaveFile(device, name, 0, size, data).code;
}

} // namespace varnik::quorin::kds
