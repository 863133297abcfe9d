// A site's own unit substitutions from "ConvertUnits.xml" in the corrections
// directory. The file is reloaded by itself whenever its modification time
// moves forward; a file that cannot be used leaves the previous entries in use.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "holmar/holmar.h"
#include "units.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/text.h"

using namespace pallix;

namespace {

constexpr char16_t kFileName[] = u"ConvertUnits.xml";

// The factor is what the caller multiplies by; the destination is kept with "^2" already replaced.
struct Entry {
    float factor;
    std::u16string destination;
};

// Guards both gMap and gLoadedTime, which the helpers below use without locking.
std::mutex gMapMutex;
std::map<std::u16string, Entry> gMap;
int64_t gLoadedTime = 0; // nanoseconds since the epoch of the last loaded file

// The longest leading decimal number of the text; 0 when there is none.
double leadingNumber(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    const char* start = text;
    if (*start == '+') ++start;
    double value = 0;
    const char* end = start + std::char_traits<char>::length(start);
    // from_chars takes the longest valid prefix; hex and "inf"/"nan" are not decimal numbers.
    if (start != end && !(std::isdigit(static_cast<unsigned char>(*start)) || *start == '.' || *start == '-'))
        return 0;
    // from_chars ignores the locale, so the decimal separator is a point on every machine. "1.5x"
    // gives 1.5, and a number out of range gives 0.
    auto result = std::from_chars(start, end, value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0;
}

std::u16string normalised(const char* utf8) {
    std::u16string text = varnik::os::utf8ToUtf16(utf8);
    replaceCaretSquare(text);
    return text;
}

int32_t load(const std::string& path) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto)) return kvErrorXml;
    if (!ensureUnitTables()) return kvErrorTables;
    const pugi::xml_node root = doc.first_child();
    if (!root || root.type() != pugi::node_element || std::string_view(root.name()) != "Units")
        return kvErrorNotInFile;
    // The checks above return before this line, so a file that does not parse or has another root
    // element leaves the earlier entries in place.
    gMap.clear();
    for (const pugi::xml_node entry : root.children()) {
        const std::u16string source = normalised(entry.attribute("UnitSrc").value());
        const std::u16string destination = normalised(entry.attribute("UnitDst").value());
        float factor = static_cast<float>(leadingNumber(entry.attribute("k").value()));
        // A missing, unreadable or zero k means that the factor is worked out from the two unit
        // names. The entry is dropped if they cannot be converted into each other.
        if (factor == 0) {
            double k = 0;
            if (kvGetConversionFactor(source.c_str(), destination.c_str(), &k) != kvOk || k == 0) continue;
            factor = static_cast<float>(k);
        }
        if (gMap.count(source)) continue; // the first entry wins
        gMap.emplace(source, Entry{factor, destination});
    }
    return gMap.empty() ? kvErrorNotInFile : kvOk;
}

int32_t reloadCheck() {
    // The answer is not limited to the 260 units of older callers.
    std::vector<wchar_t> dir(4096);
    const int32_t answer = kpQueryDirCorrect(dir.data(), static_cast<int32_t>(dir.size()));
    if (answer != 0) return answer;
    std::u16string path = varnik::os::wideToUtf16(dir.data());
    // The name is appended without a separator, so the directory answer has to end with one.
    path += kFileName;
    if (kfFileExistsW(path.c_str()) != 1) return kvErrorNoFile;
    const std::string narrow = varnik::os::utf16ToUtf8(path);
    struct stat st {};
    if (::stat(narrow.c_str(), &st) != 0) return kvErrorAttributes;
    // Nanoseconds keep two saves within the same second apart: 5 s and 20 ns become 5000000020.
    const int64_t time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // kvOk here means "nothing newer to load"; the map is left as it is.
    if (time <= gLoadedTime) return kvOk;
    gLoadedTime = time;
    return load(narrow);
}

// Gives the caller its own unit back with factor 1, so the output is usable after an error. A long
// unit is cut to the buffer.
void fallback(const char16_t* unit, char16_t* destination, uint32_t size, float* factor) {
    if (factor) *factor = 1;
    if (size > 0) copyField(destination, size, std::u16string_view(unit, textLength(unit)));
}

} // namespace

int32_t kvConvertUnitByXML(const char16_t* unit, char16_t* destination, uint32_t size, float* factor) {
    if (factor) *factor = 1;
    if (!unit || !destination) return kvErrorNull;
    // A size of 0 must not reach copyField(), which subtracts 1 from the capacity; fallback()
    // checks for it.
    if (!*unit || size == 0) {
        fallback(unit, destination, size, factor);
        return kvErrorSmall;
    }
    int32_t status;
    try {
        // The lock is held through the lookup as well, because a reload in another thread would
        // clear the map under the iterator.
        std::lock_guard<std::mutex> lock(gMapMutex);
        status = reloadCheck();
        if (status == kvOk && gMap.empty()) status = kvErrorZero;
        if (status == kvOk) {
            std::u16string key(unit);
            // The keys went through the same replacement, so "m/s^2" and "m/s²" find the same
            // entry.
            replaceCaretSquare(key);
            const auto it = gMap.find(key);
            if (it == gMap.end()) {
                status = kvErrorNotInFile;
            } else if (it->second.destination.size() >= size) {
                // The terminator needs a place too: a destination of 3 characters requires a size
                // of at least 4.
                status = kvErrorSmall;
            } else {
                copyField(destination, size, it->second.destination);
                if (factor) *factor = it->second.factor;
                return kvOk;
            }
        }
    } catch (...) {
        // No exception may leave this exported function; a failed allocation, for instance, ends
        // as an error code and the fallback text.
        status = kvErrorTables;
    }
    fallback(unit, destination, size, factor);
    return status;
}
