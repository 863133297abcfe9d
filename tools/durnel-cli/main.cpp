// durnel-cli: the standard-directories control from a shell, hosted by its
// ProgID "DURNEL.DurnelCtrl.1" (register it first with regsvr) and called by
// its DISPIDs, as a program of the suite calls it:
//
//   durnel-cli get NAME               Durnel(NAME): prints the answer
//   durnel-cli set NAME PATH          KytSetPath: prints the result
//   durnel-cli let NAME PATH          KytLetPathW: prints the result
//   durnel-cli next-file DIR PREFIX EXT   GetNextFileInDir: prints the name
//   durnel-cli next-signals [DATE]    GetNextSignals, or GetNextSignalsByDate
//                                     with DATE in seconds since 1970 (UTC)
//   durnel-cli socket                 prints the socket file of the logger
//                                     service's pipe
//
// It exits 1, saying why on standard error, when the control cannot be
// created or called, when an answer is empty, or when a change was not made
// (a message not delivered, a refused name, a settings key that is missing).
#include "durnel_dirs.h"
#include "path_change.h"

#include "varnik/com/variant.h"
#include "varnik/os/text.h"
#include "varnik/ui/container.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

constexpr const char* kProgId = "DURNEL.DurnelCtrl.1";

int usage() {
    std::cerr << "usage: durnel-cli get NAME | set NAME PATH | let NAME PATH | next-file DIR PREFIX EXT |\n"
                 "       next-signals [DATE] | socket\n";
    return 2;
}

int fail(const std::string& why) {
    std::cerr << "durnel-cli: " << why << "\n";
    return 1;
}

std::string hex(HRESULT h) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(h));
    return b;
}

// Calls a member with its texts by reference, as hosts pass them.
HRESULT call(ControlHost& host, DispId id, std::vector<std::u16string> texts, Variant& result,
             std::vector<Variant> byValue = {}) {
    std::vector<Variant> args;
    for (std::u16string& t : texts)
        args.push_back(Variant::byRef(VarType::Text, &t));
    for (Variant& v : byValue)
        args.push_back(std::move(v));
    return host.invoke(id, DISPATCH_METHOD, args, &result);
}

int printText(const char* what, HRESULT h, const Variant& r) {
    if (failed(h)) return fail(std::string(what) + " failed: " + hex(h));
    const std::string text = r.asUtf8();
    if (text.empty()) return fail(std::string(what) + ": no answer");
    std::cout << text << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    std::vector<std::u16string> a;
    for (int i = 2; i < argc; ++i)
        a.push_back(varnik::os::utf8ToUtf16(argv[i]));
    if (cmd == "socket" && a.empty()) {
        const std::string path = durnel::LoggerPipePath();
        if (path.empty()) return fail("the runtime directory is refused");
        std::cout << path << "\n";
        return 0;
    }
    const bool known = (cmd == "get" && a.size() == 1) || ((cmd == "set" || cmd == "let") && a.size() == 2) ||
                       (cmd == "next-file" && a.size() == 3) || (cmd == "next-signals" && a.size() <= 1);
    if (!known) return usage();

    std::unique_ptr<ControlHost> host;
    // An invisible control is created without a window by a host at run time.
    const HRESULT created = ControlHost::create(kProgId, nullptr, Rect{0, 0, 100, 50}, nullptr, host);
    if (failed(created))
        return fail(std::string("cannot create ") + kProgId + ": " + hex(created) +
                    " (is libDurnel.so registered with regsvr?)");
    Variant r;
    if (cmd == "get") return printText("Durnel", call(*host, 3, a, r), r);
    if (cmd == "set" || cmd == "let") {
        const HRESULT h = call(*host, cmd == "set" ? 8 : 7, a, r);
        if (failed(h)) return fail(cmd + " failed: " + hex(h));
        const auto result = static_cast<int32_t>(r.asInt());
        std::cout << result << "\n";
        if (durnel::changeSucceeded(a[0], result)) return 0;
        return fail(cmd + " " + argv[2] + ": not changed (result " + std::to_string(result) + ")");
    }
    if (cmd == "next-file") return printText("GetNextFileInDir", call(*host, 5, a, r), r);
    if (a.empty()) return printText("GetNextSignals", call(*host, 9, {}, r), r);
    const std::string date = argv[2];
    int64_t seconds = 0;
    auto [end, ec] = std::from_chars(date.data(), date.data() + date.size(), seconds);
    if (ec != std::errc() || end != date.data() + date.size())
        return fail("not a number of seconds: " + date);
    return printText("GetNextSignalsByDate", call(*host, 10, {}, r, {Variant(seconds)}), r);
}
