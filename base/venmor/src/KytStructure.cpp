// The structure header: open, stamp, close, copy and validate.
#include <cstring>

#include "internal.h"
#include "varnik/os/bytes.h"
#include "venmor/KytHeader.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

using varnik::os::storeLE;

namespace {

constexpr int32_t kErrCopy = -7;
constexpr int32_t kErrNull = -10;
constexpr int32_t kErrDate = -302;
constexpr int32_t kErrType = -310;
constexpr int32_t kErrSize = -311;
constexpr int32_t kErrCrc = -312;

uint32_t crc(const void* data, size_t length) {
    return venmor::crc32(0, data, length);
}

int32_t closeChecked(KytHeader* h) {
    if (h->type == 0) return kErrType;
    if (h->size <= kKytTrailerSize + kKytHeaderSize) return kErrSize;
    auto* bytes = reinterpret_cast<unsigned char*>(h);
    const uint32_t size = h->size;
    storeLE<uint32_t>(bytes + size - 8, size);
    storeLE<uint32_t>(bytes + size - 4, crc(bytes, size - 4));
    return 0;
}

int32_t setTimeFromDate(KytHeader* h, double utc) {
    uint64_t seconds = 0;
    uint32_t ns = 0;
    if (utc != 0) {
        const CKytTime t(utc);
        seconds = t.GetSeconds();
        ns = t.GetNanoseconds();
    }
    h->seconds = seconds;
    h->nanoseconds = ns;
    return 0;
}

} // namespace

extern "C" {

int32_t ktOpenStructure(KytHeader* header, uint32_t type, uint32_t size) {
    if (!header) return kErrNull;
    if (type == 0) return kErrType;
    if (size <= kKytHeaderSize + kKytTrailerSize) return kErrSize;
    std::memset(header, 0, size);
    header->size = size;
    header->type = type;
    header->device_id = kKytDefaultDeviceId;
    return 0;
}

int32_t ktCloseStructure(KytHeader* header) {
    if (!header) return kErrNull;
    return closeChecked(header);
}

int32_t ktIsStructureValid(const KytHeader* header) {
    if (!header) return kErrNull;
    if (header->type == 0) return kErrType;
    const uint32_t size = header->size;
    if (size <= kKytHeaderSize + kKytTrailerSize || size > kKytStructureMaxSize) return kErrSize;
    return crc(header, size) == kKytCrcResidue ? 0 : kErrCrc;
}

int32_t ktIsStructureValidN(const KytHeader* header, size_t available) {
    if (!header) return kErrNull;
    if (available < sizeof(KytHeader)) return kErrSize;
    if (header->type == 0) return kErrType;
    if (header->size > available) return kErrSize;
    return ktIsStructureValid(header);
}

int32_t ktCopyStructure(KytHeader* destination, const KytHeader* source) {
    if (!destination || !source) return kErrNull;
    if (destination->type != source->type) return kErrType;
    if (destination->size != source->size) return kErrSize;
    if (destination != source) std::memmove(destination, source, source->size);
    return 0;
}

int32_t ktCopyStructureTime(KytHeader* destination, const KytHeader* source) {
    if (!destination || !source) return kErrNull;
    destination->seconds = source->seconds;
    destination->nanoseconds = source->nanoseconds;
    return 0;
}

int32_t ktSetProgramValuesInHeader(KytHeader* header, uint64_t device_id, uint16_t process_id, bool close) {
    if (!header) return kErrNull;
    header->device_id = device_id;
    header->process_id = process_id;
    return close ? closeChecked(header) : 0;
}

int32_t ktSetModuleValuesInHeader(KytHeader* header, uint32_t module_id, uint16_t channel_id, bool close) {
    if (!header) return kErrNull;
    header->module_id = module_id;
    header->channel_id = channel_id;
    return close ? closeChecked(header) : 0;
}

int32_t ktSetStructureCurrentTimeUTC(KytHeader* header) {
    if (!header) return kErrNull;
    CKytTime now;
    now.SetCurrentTime();
    header->seconds = now.GetSeconds();
    header->nanoseconds = now.GetNanoseconds();
    return 0;
}

int32_t ktSetStructureTimeUTC(KytHeader* header, double date) {
    if (!header) return kErrNull;
    if (date < 0 || date != date) return kErrDate;
    return setTimeFromDate(header, date);
}

int32_t ktSetStructureTimeLocal(KytHeader* header, double date) {
    if (!header) return kErrNull;
    if (date < 0 || date != date) return kErrDate;
    double utc = 0;
    if (date != 0) {
        const int32_t rc = ktTimeLocalToTimeUTC(date, &utc);
        if (rc != 0) return rc;
    }
    return setTimeFromDate(header, utc);
}

int32_t ktGetStructureTimeUTC(const KytHeader* header, double* date) {
    if (!header || !date) return kErrNull;
    *date = header->seconds == 0 ? 0.0 : double(CKytTime(*header));
    return 0;
}

int32_t ktGetStructureTimeLocal(const KytHeader* header, double* date) {
    if (!header || !date) return kErrNull;
    if (header->seconds == 0) {
        *date = 0.0;
        return 0;
    }
    return ktTimeUTCtoTimeLocal(double(CKytTime(*header)), date);
}

} // extern "C"

CKytTime* ktGetPointerCTimeInHeader(KytHeader& header) {
    return reinterpret_cast<CKytTime*>(&header.seconds);
}

CKytTime* ktGetPointerCTimeInHeader(KytHeader* header) {
    return header ? reinterpret_cast<CKytTime*>(&header->seconds) : nullptr;
}
