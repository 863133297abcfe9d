// Device identity and version: serial number, revision, model name, version
// texts, connection kind, numbers parsed from the version text, DSP init.
#include <cstdio>
#include <regex>
#include <string>

#include "dispatch.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {
namespace {

// Compiled when the library is loaded, only read afterwards.
const std::regex kVersionExpression(R"(^.+\s+v(\d+?)\.[^\d]?(\d+?)\.([\dA-Fa-f]+)(.+)$)",
                                    std::regex::ECMAScript);
// Accepts two date forms and ignores what follows them: six digits after "." or ", " (group 1), or
// ", Mar 5 2021" (groups 2 to 4: month, day, year). Group 1 having matched tells the parser which
// form it has.
const std::regex kDateExpression(R"(^(?:(?:\.|, )(\d{6})|, ([a-zA-Z]{3}) +(\d+) (2\d{3})).*$)",
                                 std::regex::ECMAScript);

// Only the board path checks the index here; familyRead receives it as given. Callers return a
// nonzero result unchanged and must not use the record after one.
int32_t readFor(const TypeTraits& t, int32_t index, RequestRecord& rr) {
    if (t.served == Served::Board || t.has(kBoardRead)) {
        if (!indexOk(t, index)) return kBadIndex;
        return boardRead(t, index, rr);
    }
    return familyRead(t, index, rr);
}

int32_t serialNumber(int32_t type, int32_t index, int32_t* serial) {
    const TypeTraits* t = traitsOf(type);
    if (!t || !t->has(kSerial)) return kNotSupported;
    // A guest answers before the output is zeroed, so what serial holds after a failure is up to
    // its entry.
    if (t->served == Served::Guest) return t->ops->getSerialNumber(index, serial);
    if (serial) *serial = 0;
    RequestRecord rr(*t, index);
    int32_t r = readFor(*t, index, rr);
    if (r != 0) return r;
    uint32_t v = rr.rec()->SerialNumberDSP;
    // The substitution applies to the DSP serial only. It comes before the long serial, so a
    // nonzero long serial still wins, while a zero one leaves the DSP value in place.
    if (t->has(kSerialEleven) && v == 11) v = 85;
    if (t->has(kLongSerial) && rr.rec()->SerialNumberLong != 0) v = rr.rec()->SerialNumberLong;
    if (serial) *serial = int32_t(v);
    return 0;
}

int32_t revision(int32_t type, int32_t index, int32_t* out) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Guest || !t->has(kSerial)) return kNotSupported;
    if (out) *out = 0;
    RequestRecord rr(*t, index);
    int32_t r = readFor(*t, index, rr);
    if (r != 0) return r;
    uint32_t v = rr.rec()->Revision;
    // Without kRawRevision, a revision outside 1 to 1000 is reported as 1: both 0 and 1001 become
    // 1, while 1000 stays.
    if (!t->has(kRawRevision) && (v == 0 || v > 1000)) v = 1;
    if (out) *out = int32_t(v);
    return 0;
}

// Most rules put the default name before touching the device, so the caller has a name even when
// the read then fails. A nonzero result therefore does not mean that the buffer is unchanged.
int32_t nameDevice(int32_t type, int32_t index, char* name, int32_t size) {
    const TypeTraits* t = traitsOf(type);
    if (!t) return kNotSupported;
    const DefaultName& n = defaultNameOf(type);
    auto put = [&](const char* text) { copyText(name, size, text, 64); };
    RequestRecord rr(*t, index);
    switch (n.rule) {
    case Naming::BoardRole:
        put(n.name);
        if (!indexOk(*t, index)) return kBadIndex;
        if (!driverRequest(boardHandle(*t, index), req::kOldGetData, rr.bytes, 1176)) return kFailed;
        if (rr.rec()->TypeADC != 0) put(n.other);
        return 0;
    case Naming::Fixed:
        put(n.name);
        return 0;
    case Naming::BoardRead:
        put(n.name);
        if (!indexOk(*t, index)) return kBadIndex;
        // Each read failure is reduced to kFailed here, whereas the FamilyRead rule passes on the
        // code of its read.
        if (boardRead(*t, index, rr) != 0) return kFailed;
        if (n.other && rr.rec()->ModaADC == 1) put(n.other);
        return 0;
    case Naming::FamilyRead:
        // Checked before the name is put, unlike in the board rules, so a bad index leaves the
        // buffer untouched.
        if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
        put(n.name);
        return familyRead(*t, index, rr);
    case Naming::BackEnd:
        if (!t->ops || !t->ops->getNameDevice) return kNotSupported;
        if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
        return t->ops->getNameDevice(t->slotBase + index, name, size);
    case Naming::Revised: {
        put(n.name);
        int32_t r = familyRead(*t, index, rr);
        if (r != 0) return r;
        uint32_t rev = rr.rec()->Revision;
        if (rev == 0 || rev > 1000) rev = 1;
        // A length of 16 means no terminator in the first 16 bytes. Such a text is refused below,
        // because put takes a terminated string. The device's own name replaces the default only
        // for revisions 2 to 1000 and lengths 2 to 15.
        std::size_t len = strnlen(rr.rec()->NameDevice, 16);
        if (rev > 1 && len >= 2 && len <= 15) put(rr.rec()->NameDevice);
        return 0;
    }
    case Naming::Guest:
        return t->ops->getNameDevice(index, name, size);
    case Naming::None:
        break;
    }
    return kNotSupported;
}

int32_t typeConnection(int32_t type, int32_t index, int32_t* kind) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (kind) *kind = 0;
    // A connection fixed in the type's row is answered without reading the device or checking the
    // index. The comma operator makes the result 0 even when kind is null.
    if (t->connection != 0) return (kind && (*kind = t->connection)), 0;
    if (t->ops && t->ops->getTypeConnection) return t->ops->getTypeConnection(t->slotBase + index, kind);
    RequestRecord rr(*t, index);
    int32_t r = readFor(*t, index, rr);
    if (r != 0) return r;
    uint32_t v = rr.rec()->TypeConnection;
    if (t->has(kZeroConnectionIsUsb) && v == 0) v = 2;
    if (kind) *kind = int32_t(v);
    return 0;
}

// Identifies an English month abbreviation by the sum of its character codes, which differs for
// all twelve: "Jan" is 74 + 97 + 110 = 281. Case matters, and the 0 for an unknown sum makes the
// caller drop the date.
int32_t monthOf(const std::string& m) {
    if (m.size() != 3) return 0;
    switch (int(uint8_t(m[0])) + int(uint8_t(m[1])) + int(uint8_t(m[2]))) {
    case 281:
        return 1;
    case 269:
        return 2;
    case 288:
        return 3;
    case 291:
        return 4;
    case 295:
        return 5;
    case 301:
        return 6;
    case 299:
        return 7;
    case 285:
        return 8;
    case 296:
        return 9;
    case 294:
        return 10;
    case 307:
        return 11;
    case 268:
        return 12;
    default:
        return 0;
    }
}

// Counts days from 1970-01-01 in the Gregorian calendar. Years are taken to start in March, which
// puts the leap day last, so January and February belong to the year before. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so 399 is subtracted from negative years to round down to
    // the right 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

} // namespace

// The number of the version text by kind (1 version, 2 build, 3 date); 0x800 without a match.
int32_t parseDeviceLong(const char* text, int32_t kind, int32_t* value) {
    *value = 0;
    std::cmatch m;
    if (!std::regex_match(text, m, kVersionExpression)) return kFailed;
    if (kind == 1) {
        // The major number goes in the upper 16 bits and the minor in the lower: "v2.5." gives 2 *
        // 65536 + 5 = 131077.
        uint32_t major = uint32_t(std::stoul(m[1].str()));
        uint32_t minor = uint32_t(std::stoul(m[2].str()));
        *value = int32_t((major << 16) | (minor & 0xFFFF));
    } else if (kind == 2) {
        *value = int32_t(uint32_t(std::stoul(m[3].str(), nullptr, 16)));
    } else {
        // The match results below hold iterators into this string, so it must be a named copy that
        // outlives them.
        std::string rest = m[4].str();
        std::smatch d;
        // A version text without a readable date is not an error: the result is 0 and the value
        // stays 0, as for an out-of-range date below.
        if (!std::regex_match(rest, d, kDateExpression)) return 0;
        int64_t year, month, day;
        if (d[1].matched) {
            long digits = std::stol(d[1].str());
            // The digits are yymmdd: 230415 gives year 2023, month 415 / 100 = 4 and day 15.
            year = 2000 + digits / 10000;
            month = (digits % 10000) / 100;
            day = digits % 100;
        } else {
            year = std::stol(d[4].str());
            day = std::stol(d[3].str());
            month = monthOf(d[2].str());
        }
        if (year < 2000 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
        // Midnight of that day in seconds since 1970: 2023-04-15 is day 19462, giving 1681516800.
        // The result carries unsigned bits, so callers must read it as uint32_t; dates from
        // 2038-01-20 on look negative otherwise.
        int64_t seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400;
        // A date past 2106-02-07 does not fit in 32 bits: 0 rather than a wrapped value.
        if (seconds > int64_t(UINT32_MAX)) return 0;
        *value = int32_t(uint32_t(seconds));
    }
    return 0;
}

namespace {

int32_t deviceLong(int32_t type, int32_t index, int32_t kind, int32_t* value) {
    const TypeTraits* t = traitsOf(type);
    if (!t || !t->has(kVersionNumbers) || kind < 1 || kind > 3) return kNotSupported;
    if (value) *value = 0;
    _ADC_INFO_EXT rec;
    int32_t r = KGetDataExt(type, index, &rec);
    if (r != 0) return r;
    // One byte longer than the 32 copied, so the text stays terminated even when the field is
    // full.
    char text[33] = {};
    std::memcpy(text, rec.VersionText, 32);
    int32_t v = 0;
    r = parseDeviceLong(text, kind, &v);
    if (value) *value = v;
    return r;
}

// A firmware file name is a bare name inside the firmware directory: no
// separator, not "." or "..".
bool bareFileName(const char* name) {
    // Null and empty names pass, and initDsp hands them on to the back-end unchanged.
    if (!name || !*name) return true;
    std::string_view n(name);
    return n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\\') == std::string_view::npos;
}

// The checks run in a fixed order that decides the code returned: for an older type, a refused
// file name answers kHeld even if the type has no initDSP entry.
int32_t initDsp(int32_t type, int32_t index, const char* fileName) {
    const TypeTraits* t = traitsOf(type);
    if (!t || !t->ops) return kNotSupported;
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    if (t->older && !bareFileName(fileName)) return kHeld; // a firmware name is a bare file name
    if (!t->ops->initDSP) return kNotSupported;
    return t->ops->initDSP(t->slotBase + index, fileName);
}

} // namespace
} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

int32_t KInitDSP(int32_t type, int32_t index, const char* fileName) {
    return guarded([&] { return initDsp(type, index, fileName); });
}
int32_t Adc_Zagr_DSP(int32_t type, int32_t index, const char* fileName) {
    return guarded([&] { return initDsp(type, index, fileName); });
}
int32_t KGetSerialNumberDSP(int32_t type, int32_t index, int32_t* serial) {
    return guarded([&] { return serialNumber(type, index, serial); });
}
int32_t KGetRevisionDSP(int32_t type, int32_t index, int32_t* rev) {
    return guarded([&] { return revision(type, index, rev); });
}
int32_t KGetNameDevice(int32_t type, int32_t index, char* name, int32_t size) {
    return guarded([&] { return nameDevice(type, index, name, size); });
}
int32_t KGetVersion(int32_t type, int32_t index, char* v, char* d, char* l) {
    return guarded([&]() -> int32_t {
        // The signature carries no sizes, so each caller buffer is taken to hold 64 bytes. Reading
        // into locals first leaves those buffers untouched when the type is not supported.
        char lv[64] = {}, ld[64] = {}, ll[64] = {};
        int32_t r = AdcGetVersion(type, index, lv, ld, ll);
        if (r == kNotSupported) return r;
        copyText(v, 64, lv, 63); // copied also when the read failed
        copyText(d, 64, ld, 63);
        copyText(l, 64, ll, 63);
        return r;
    });
}
int32_t KGetTypeConnection(int32_t type, int32_t index, int32_t* kind) {
    return guarded([&] { return typeConnection(type, index, kind); });
}
int32_t KGetDeviceLong(int32_t type, int32_t index, int32_t kind, int32_t* value) {
    return guarded([&] { return deviceLong(type, index, kind, value); });
}

} // extern "C"
