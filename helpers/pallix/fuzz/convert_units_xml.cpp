// Fuzz target of "ConvertUnits.xml": any bytes as the corrections
// directory's file, loaded afresh (its time moved forward) and asked for the
// units of the test file and the first sources it names itself, into a
// buffer that fits and one that does not.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "fuzz_input.h"
#include "pallix.h"
#include "varnik/os/text.h"

namespace {

void ask(const std::u16string& unit) {
    for (uint32_t size : {4u, 64u}) {
        std::vector<char16_t> out(size, u'#');
        float factor = 0;
        kvConvertUnitByXML(unit.c_str(), out.data(), size, &factor);
        bool terminated = false;
        for (char16_t c : out)
            terminated = terminated || !c;
        if (!terminated) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::create_directories(varnik::fuzz::scratchDir() / "data" / "correct");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static time_t stamp = 1'000'000'000;
    const std::filesystem::path file = varnik::fuzz::scratchDir() / "data" / "correct" / "ConvertUnits.xml";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Each input is a newer file than the last, as an edit would make it.
    const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);

    for (const char16_t* unit : {u"мм/с", u"inch", u"m^2", u"m²", u"dup", u"none"})
        ask(unit);
    pugi::xml_document doc;
    if (doc.load_buffer(data, size)) {
        int n = 0;
        for (const pugi::xml_node entry : doc.first_child().children()) {
            if (++n > 4) break;
            ask(varnik::os::utf8ToUtf16(entry.attribute("UnitSrc").value()));
        }
    }
    return 0;
}
