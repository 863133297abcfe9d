#include <bit>
#include <charconv>
#include <cmath>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <vector>

#include "common.h"
#include "holmar/holmar.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "writers.h"

namespace scrivel {

// The user's decimal separator is a comma: the Windows setting when the
// settings store holds it, else the user's numeric locale, looked up without
// touching the process locale.
bool userDecimalIsComma() {
    if (auto value = varnik::os::settings::getString(varnik::os::Root::User, "Control Panel/International",
                                                     "sDecimal"))
        return !value->empty() && (*value)[0] == ',';
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return false;
    const char* point = ::nl_langinfo_l(RADIXCHAR, loc);
    const bool comma = point && point[0] == ',';
    ::freelocale(loc);
    return comma;
}

// The exact decimal value of a float rounded to six places, as printf does it
// (ties to even), without the general conversion: a float is m × 2^s with a
// 24-bit m, so m × 10^6 fits 64 bits and one shift gives the digits. Values of
// 2^63 and above, infinities and NaN take the general path.
char* formatSample(char* out, float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const uint32_t biased = (bits >> 23) & 0xFF;
    if (biased == 0xFF || biased >= 150 + 40)
        return std::to_chars(out, out + 48, static_cast<double>(v), std::chars_format::fixed, 6).ptr;
    const uint64_t m = biased ? (bits & 0x7FFFFFu) | 0x800000u : bits & 0x7FFFFFu;
    const int s = biased ? int(biased) - 150 : -149;
    uint64_t whole, millionths;
    if (s >= 0) {
        whole = m << s;
        millionths = 0;
    } else {
        const uint64_t n = m * 1'000'000u; // below 2^44
        const int k = -s;
        uint64_t q = 0;
        if (k < 64) {
            q = n >> k;
            const uint64_t rest = n & ((uint64_t(1) << k) - 1), half = uint64_t(1) << (k - 1);
            if (rest > half || (rest == half && (q & 1))) ++q;
        }
        whole = q / 1'000'000u;
        millionths = q % 1'000'000u;
    }
    if (bits >> 31) *out++ = '-';
    out = std::to_chars(out, out + 24, whole).ptr;
    *out++ = '.';
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    return out + 6;
}

namespace {

// Formats the running time column. Texts are to the nearest whole second, so
// one text serves every time that rounds to the same second; a time exactly
// on the half second is formatted on its own.
class TimeColumn {
public:
    std::string_view text(const CKytTime& t) {
        const uint64_t s = t.GetSeconds();
        const uint32_t ns = t.GetNanoseconds();
        const bool cacheable = ns != 500'000'000u && ns < 1'000'000'000u;
        const uint64_t second = s + (ns > 500'000'000u ? 1 : 0);
        if (cacheable && valid_ && second == second_) return text_;
        char16_t buf[64] = {};
        text_.clear();
        if (t.ConvertToString(buf, 64, 1.0, u"dd-MM-yyyy HH:mm:ss", true) == 0)
            for (const char16_t* p = buf; *p; ++p)
                text_ += static_cast<char>(*p < 0x80 ? *p : '?');
        valid_ = cacheable;
        second_ = second;
        return text_;
    }

private:
    bool valid_ = false;
    uint64_t second_ = 0;
    std::string text_;
};

} // namespace

} // namespace scrivel

using namespace scrivel;

int32_t wdWriteCsvW(const wdDataStructW* records, uint32_t count, const char16_t* path) {
    return guarded(-206, [&]() -> int32_t {
        if (!records || !path) return -200;
        if (count == 0) return -201;
        const std::string file = toUtf8(path);
        if (file.empty()) return -206;
        if (kfFileExistsW(path) == 0 && file.find('/') != std::string::npos && kfCreatePath(path) != 0)
            return -202;
        const uint32_t rows = records[0].count;
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].count != rows) return -206;
            if (rows > 0 && !records[i].data) return -200;
        }

        OutputFile out;
        if (!out.createReplacement(file)) return -206;
        const bool comma = userDecimalIsComma();

        std::string line = "\xEF\xBB\xBFTime;";
        for (uint32_t i = 0; i < count; ++i) {
            line += varnik::os::utf16ToUtf8(fieldText(records[i].name, 256));
            line += ';';
        }
        line += "\r\n";
        if (!out.write(line)) return -206;

        const float frequency = records[0].frequency;
        const bool timed = std::isfinite(frequency) && frequency > 0.0f;
        CKytTime t = records[0].startTime;
        const CKytTimeSpan step(timed ? 1.0f / frequency : 0.0f);
        TimeColumn times;
        // One row at most: count fields of "%f;" (a float needs at most 47 digits).
        std::vector<char> row(64 + std::size_t(count) * 64);
        for (uint32_t i = 0; i < rows; ++i) {
            char* p = row.data();
            char* const end = row.data() + row.size();
            if (timed) {
                const std::string_view text = times.text(t);
                p = std::copy(text.begin(), text.end(), p);
                t += step;
            } else {
                p = std::to_chars(p, end, i).ptr;
            }
            *p++ = ';';
            for (uint32_t c = 0; c < count; ++c) {
                char* start = p;
                p = formatSample(p, records[c].data[i]);
                if (comma)
                    for (char* q = start; q < p; ++q)
                        if (*q == '.') *q = ',';
                *p++ = ';';
            }
            *p++ = '\r';
            *p++ = '\n';
            if (!out.write(row.data(), std::size_t(p - row.data()))) return -206;
        }
        return out.commit() ? 0 : -206;
    });
}
