#include <cerrno>
#include <charconv>
#include <cstdio>
#include <unistd.h>

#include "common.h"
#include "holmar/holmar.h"
#include "varnik/os/text.h"
#include "writers.h"

namespace scrivel {

std::string formatG(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string formatF(double v, int precision) {
    // Fixed notation of a double can need over 300 digits.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return std::string(buf, r.ptr);
}

std::string formatGuid(const wdGuid& id) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.Data1),
                  unsigned(id.Data2), unsigned(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                  id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return buf;
}

std::string ToCodePage1251(std::u16string_view text) {
    return varnik::os::utf8ToCp1251(varnik::os::utf16ToUtf8(text));
}

namespace {

// A record text as the rest of one .anp line: a line break inside it would
// start a line of its own, which a reader takes for a keyword (a unit of
// "V\r\nFRQ 1" would set the frequency), so breaks become blanks.
std::string lineText(std::u16string_view text) {
    std::string s = ToCodePage1251(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

} // namespace

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

namespace {

std::string timeText(const CKytTime& t, double resolution, const char16_t* picture) {
    char16_t buf[64] = {};
    if (t.ConvertToString(buf, 64, resolution, picture, true) != 0) return {};
    return varnik::os::utf16ToUtf8(buf);
}

} // namespace

std::string WriteAnpHeader(const wdDataStructW& r) {
    const float absVolt = r.sense != 0.0f ? r.absVolt * r.sense : r.absVolt;
    std::string frh = formatF(r.frequency * 0.5f, 2);
    if (frh.size() < 7) frh.insert(0, 7 - frh.size(), ' ');
    // START is rounded to the millisecond; DATE is taken from the same
    // rounded second, so the two never name different days.
    CKytTime day = r.startTime;
    day.RoundMilliSeconds();
    day.SetValues(day.GetSeconds(), 0);
    const uint16_t serial = static_cast<uint16_t>(r.id.Data4[6] | (r.id.Data4[7] << 8));

    std::string s;
    s.reserve(512);
    auto line = [&s](std::string_view text) {
        s += text;
        s += "\r\n";
    };
    line(lineText(fieldText(r.name, 256)));
    line("COMMENT");
    line("GAIN 1.0");
    line("ABSVOLT " + formatG(absVolt));
    line("FRQ  " + formatF(r.frequency));
    line("TMI 0");
    line("FRL 0.0");
    line("FRH " + frh);
    line("FORMAT f2");
    line("START  " + timeText(r.startTime, 0.001, u"HH:mm:ss"));
    line("DATE  " + timeText(day, 1.0, u"dd-MM-yyyy"));
    line("CHANNEL " + std::to_string(r.channel) + "\tTypeAdc " + std::to_string(r.typeAdc) + "\tNumberAdc " +
         std::to_string(r.numberAdc) + "\tSerial " + std::to_string(serial) + "\tGroupName " +
         lineText(fieldText(r.groupName, 128)));
    line("MAXLEVEL " + formatG(r.maxLevel));
    line("SENSE " + formatG(r.sense));
    line("CONVERT " + lineText(fieldText(r.unit, 32)));
    line("AMPL 1.0");
    line("REFER " + formatG(r.refer));
    line("AFCH 0");
    line("DC " + formatG(r.dc));
    line("ID " + formatGuid(r.id));
    return s;
}

PairWriter::PairWriter(std::string directory) : dir_(withSlash(std::move(directory))) {}

int32_t PairWriter::write(const wdDataStructW& record) {
    for (;; ++next_) {
        char name[32];
        std::snprintf(name, sizeof name, "sig%04u", unsigned(next_));
        const std::string base = dir_ + name;
        const std::string anpPath = base + ".anp";
        const std::string anaPath = base + ".ana";
        if (kfFileExistsW(toUtf16(anaPath).c_str()) == 1 || kfFileExistsW(toUtf16(anpPath).c_str()) == 1)
            continue;

        // Both files are written whole before either is put in place.
        OutputFile anp;
        if (!anp.createExclusive(anpPath)) {
            if (errno == EEXIST) continue;
            return -203;
        }
        if (!anp.write(WriteAnpHeader(record))) return -203;
        OutputFile ana;
        if (!ana.createExclusive(anaPath)) {
            if (errno == EEXIST) continue;
            return -204;
        }
        if (!ana.write(record.data, std::size_t(record.count) * sizeof(float))) return -204;
        // The data goes in place first and the header that announces it
        // last; a pair whose header failed takes its data with it.
        if (!anp.finish()) return -203;
        if (!ana.finish() || !ana.commit()) {
            if (errno == EEXIST) continue;
            return -204;
        }
        if (!anp.commit()) {
            const int error = errno;
            ::unlink(anaPath.c_str());
            if (error == EEXIST) continue;
            return -203;
        }
        ++next_;
        return 0;
    }
}

} // namespace scrivel

using namespace scrivel;

int32_t wdWriteAnaW(const wdDataStructW* records, uint32_t count, const char16_t* directory) {
    return guarded(-204, [&]() -> int32_t {
        if (!records) return -10;
        if (count == 0) return -201;
        if (!directory) return -10;
        for (uint32_t i = 0; i < count; ++i)
            if (records[i].count > 0 && !records[i].data) return -10;
        const std::string dir = fileFunctionPath(toUtf8(directory));
        if (dir.empty()) return -202;
        // The directory itself is created: kfCreatePath makes what comes
        // before the last separator.
        if (kfDirectoryExists(toUtf16(dir).c_str()) == 0 &&
            kfCreatePath(toUtf16(withSlash(dir)).c_str()) != 0)
            return -202;
        PairWriter writer(dir);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t r = writer.write(records[i]);
            if (r != 0) return r;
        }
        return 0;
    });
}

int32_t wdWriteAnaA(const wdDataStructA* records, uint32_t, const char*) {
    return records ? 0 : -200;
}
int32_t wdWriteCsvA(const wdDataStructA* records, uint32_t, const char*) {
    return records ? 0 : -200;
}
int32_t wdWriteSgyA(const wdDataStructA* records, uint32_t, const char*) {
    return records ? 0 : -200;
}
