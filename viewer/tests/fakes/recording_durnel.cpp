// The recording standard-directories control: the members hosts call, under
// its class id. A directory name answers a folder of that name in the test's
// data directory (made when missing); the next file name is the first of
// prefix, number and extension that the folder does not hold.
#include "RecordingControl.h"

#include "varnik/os/text.h"

#include <cstdlib>
#include <filesystem>

using namespace varnik::com;
using namespace varnik::fakes;
namespace fs = std::filesystem;

namespace {

const DispType Text = VarType::Text;

Variant standardDirectory(RecordingState&, std::span<Variant> a) {
    const char* data = std::getenv("VARNIK_DATA_DIR");
    const fs::path dir = fs::path(data && *data ? data : "/tmp") / varnik::os::utf16ToUtf8(a[0].asText());
    std::error_code ec;
    fs::create_directories(dir, ec);
    return Variant(varnik::os::utf8ToUtf16(dir.string()));
}

Variant nextFile(RecordingState&, std::span<Variant> a) {
    const fs::path dir(varnik::os::utf16ToUtf8(a[0].asText()));
    for (int i = 1;; ++i) {
        std::u16string name = a[1].asText() + varnik::os::utf8ToUtf16(std::to_string(i)) + a[2].asText();
        std::error_code ec;
        if (!fs::exists(dir / varnik::os::utf16ToUtf8(name), ec)) return Variant(std::move(name));
    }
}

const RecordingTable& durnelTable() {
    static const RecordingTable table(
        "Durnel", {
                      method(3, "Durnel", Text, {Text}, {}, {}, standardDirectory),
                      method(5, "GetNextFileInDir", Text, {Text, Text, Text}, {}, {}, nextFile),
                      method(6, "DurnelW", Text, {Text}, {}, {}, standardDirectory),
                  });
    return table;
}

} // namespace

LORVANE_RECORDING_MODULE(durnelTable, "{4D7E19C2-58A3-4F0B-8E16-2B9C0A7D3100}")
