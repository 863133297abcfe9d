// The structure header: open, stamp, close, copy and validate. Structures
// arrive inside byte streams, files and shared blocks at any alignment, so
// every field is read and written through its bytes, never as a member of a
// possibly misaligned object.
#include <cstddef>
#include <cstring>

#include "internal.h"
#include "varnik/os/bytes.h"
#include "venmor/KytHeader.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

using varnik::os::storeLE;

namespace {

constexpr int32_t kErrCopy = -7;
// Each int32_t function below returns 0 on success. Null is tested first, then type, size and CRC
// where they apply, so the first failing test picks the code.
constexpr int32_t kErrNull = -10;
constexpr int32_t kErrDate = -302;
constexpr int32_t kErrType = -310;
constexpr int32_t kErrSize = -311;
constexpr int32_t kErrCrc = -312;

uint32_t crc(const void* data, size_t length) {
    return venmor::crc32(0, data, length);
}

// T can't be deduced, so each call names the field's width; it must match the type at `offset`.
template <class T> T load(const KytHeader* h, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(h) + offset, sizeof v);
    return v;
}

// T comes from the argument, so the argument's type sets how many bytes are written. That is why
// ktOpenStructure casts the default device id to uint64_t.
template <class T> void store(KytHeader* h, size_t offset, T v) {
    std::memcpy(reinterpret_cast<unsigned char*>(h) + offset, &v, sizeof v);
}

uint32_t typeOf(const KytHeader* h) {
    return load<uint32_t>(h, offsetof(KytHeader, type));
}
uint32_t sizeOf(const KytHeader* h) {
    return load<uint32_t>(h, offsetof(KytHeader, size));
}
uint64_t secondsOf(const KytHeader* h) {
    return load<uint64_t>(h, offsetof(KytHeader, seconds));
}

// Leaves the trailer alone, so a structure already closed must be closed again after its time
// changes.
void setTime(KytHeader* h, uint64_t seconds, uint32_t ns) {
    store(h, offsetof(KytHeader, seconds), seconds);
    store(h, offsetof(KytHeader, nanoseconds), ns);
}

// The header's time as an aligned copy.
CKytTime timeOf(const KytHeader* h) {
    // CKytTime reads the header's members directly and needs an aligned object, hence the copy.
    KytHeader copy;
    std::memcpy(&copy, h, sizeof copy);
    return CKytTime(copy);
}

// Callers have ruled out null. The buffer must hold as many bytes as the header's size field says.
int32_t closeChecked(KytHeader* h) {
    if (typeOf(h) == 0) return kErrType;
    const uint32_t size = sizeOf(h);
    if (size <= kKytTrailerSize + kKytHeaderSize) return kErrSize;
    auto* bytes = reinterpret_cast<unsigned char*>(h);
    // The size copy goes in first because the CRC covers it. With size 100, the size lands at
    // offset 92 and the CRC of bytes 0 to 95 at offset 96.
    storeLE<uint32_t>(bytes + size - 8, size);
    storeLE<uint32_t>(bytes + size - 4, crc(bytes, size - 4));
    return 0;
}

// Date 0 stands for no time and is stored as zero seconds. CKytTime also turns dates up to 1970
// into zero.
int32_t setTimeFromDate(KytHeader* h, double utc) {
    uint64_t seconds = 0;
    uint32_t ns = 0;
    if (utc != 0) {
        const CKytTime t(utc);
        seconds = t.GetSeconds();
        ns = t.GetNanoseconds();
    }
    setTime(h, seconds, ns);
    return 0;
}

} // namespace

extern "C" {

// The caller must own `size` bytes, since all of them are cleared. A refused argument leaves the
// memory untouched. The trailer stays zero until ktCloseStructure fills it.
int32_t ktOpenStructure(KytHeader* header, uint32_t type, uint32_t size) {
    if (!header) return kErrNull;
    if (type == 0) return kErrType;
    if (size <= kKytHeaderSize + kKytTrailerSize) return kErrSize;
    std::memset(header, 0, size);
    store(header, offsetof(KytHeader, size), size);
    store(header, offsetof(KytHeader, type), type);
    store(header, offsetof(KytHeader, device_id), uint64_t(kKytDefaultDeviceId));
    return 0;
}

int32_t ktCloseStructure(KytHeader* header) {
    if (!header) return kErrNull;
    return closeChecked(header);
}

// Reads as many bytes as the header claims, so the caller must know they are there;
// ktIsStructureValidN checks that first.
int32_t ktIsStructureValid(const KytHeader* header) {
    if (!header) return kErrNull;
    if (typeOf(header) == 0) return kErrType;
    const uint32_t size = sizeOf(header);
    if (size <= kKytHeaderSize + kKytTrailerSize || size > kKytStructureMaxSize) return kErrSize;
    // The CRC runs over the stored CRC too, which gives one fixed residue for intact content, so
    // the stored value need not be picked out and compared.
    return crc(header, size) == kKytCrcResidue ? 0 : kErrCrc;
}

int32_t ktIsStructureValidN(const KytHeader* header, size_t available) {
    if (!header) return kErrNull;
    // Type and size may be read only once a whole header is known to be present. A header claiming
    // 100 bytes with 64 available is then refused before the CRC reads past the end.
    if (available < sizeof(KytHeader)) return kErrSize;
    if (typeOf(header) == 0) return kErrType;
    if (sizeOf(header) > available) return kErrSize;
    return ktIsStructureValid(header);
}

// The destination must already be opened with the same type and size; its own size field is what
// shows there is room. The trailer is copied too, so a closed source gives a closed copy.
int32_t ktCopyStructure(KytHeader* destination, const KytHeader* source) {
    if (!destination || !source) return kErrNull;
    if (typeOf(destination) != typeOf(source)) return kErrType;
    if (sizeOf(destination) != sizeOf(source)) return kErrSize;
    if (destination != source) std::memmove(destination, source, sizeOf(source));
    return 0;
}

int32_t ktCopyStructureTime(KytHeader* destination, const KytHeader* source) {
    if (!destination || !source) return kErrNull;
    setTime(destination, secondsOf(source), load<uint32_t>(source, offsetof(KytHeader, nanoseconds)));
    return 0;
}

// Pass close as false while more changes follow and true on the last one. The fields are already
// written when closing returns an error.
int32_t ktSetProgramValuesInHeader(KytHeader* header, uint64_t device_id, uint16_t process_id, bool close) {
    if (!header) return kErrNull;
    store(header, offsetof(KytHeader, device_id), device_id);
    store(header, offsetof(KytHeader, process_id), process_id);
    return close ? closeChecked(header) : 0;
}

int32_t ktSetModuleValuesInHeader(KytHeader* header, uint32_t module_id, uint16_t channel_id, bool close) {
    if (!header) return kErrNull;
    store(header, offsetof(KytHeader, module_id), module_id);
    store(header, offsetof(KytHeader, channel_id), channel_id);
    return close ? closeChecked(header) : 0;
}

int32_t ktSetStructureCurrentTimeUTC(KytHeader* header) {
    if (!header) return kErrNull;
    CKytTime now;
    now.SetCurrentTime();
    setTime(header, now.GetSeconds(), now.GetNanoseconds());
    return 0;
}

int32_t ktSetStructureTimeUTC(KytHeader* header, double date) {
    if (!header) return kErrNull;
    // `date != date` is true only for NaN.
    if (date < 0 || date != date) return kErrDate;
    return setTimeFromDate(header, date);
}

int32_t ktSetStructureTimeLocal(KytHeader* header, double date) {
    if (!header) return kErrNull;
    if (date < 0 || date != date) return kErrDate;
    double utc = 0;
    // Zero skips the zone conversion so that "no time" stays exactly zero. If the conversion
    // fails, the header keeps its old time.
    if (date != 0) {
        const int32_t rc = ktTimeLocalToTimeUTC(date, &utc);
        if (rc != 0) return rc;
    }
    return setTimeFromDate(header, utc);
}

int32_t ktGetStructureTimeUTC(const KytHeader* header, double* date) {
    if (!header || !date) return kErrNull;
    *date = secondsOf(header) == 0 ? 0.0 : double(timeOf(header));
    return 0;
}

int32_t ktGetStructureTimeLocal(const KytHeader* header, double* date) {
    if (!header || !date) return kErrNull;
    // Without this test a zero time would come out as the date of 1970 instead of 0.
    if (secondsOf(header) == 0) {
        *date = 0.0;
        return 0;
    }
    return ktTimeUTCtoTimeLocal(double(timeOf(header)), date);
}

} // extern "C"

// The result points into the header, so writing through it changes the header's time in place and
// leaves the trailer as it was. It lives only as long as the header's memory.
CKytTime* ktGetPointerCTimeInHeader(KytHeader& header) {
    return reinterpret_cast<CKytTime*>(reinterpret_cast<unsigned char*>(&header) +
                                       offsetof(KytHeader, seconds));
}

CKytTime* ktGetPointerCTimeInHeader(KytHeader* header) {
    return header ? ktGetPointerCTimeInHeader(*header) : nullptr;
}
