// postoffice-cli: drives windows of the user's programs through the post
// office, as one program drives another's windows.
//
//   postoffice-cli list                   HANDLE PID top|child [NAME], one a line
//   postoffice-cli find NAME              the handle of the window holding NAME
//   postoffice-cli pid H                  the process that owns H
//   postoffice-cli post H MSG W L         posts MSG with wParam W and lParam L
//   postoffice-cli ping H MS              answered | timed out | gone
//   postoffice-cli show H hide|show|restore
//   postoffice-cli move H X Y W H
//   postoffice-cli rect H                 X Y W H
//   postoffice-cli close H [W L]          posts WM_CLOSE
//
// Numbers are decimal or 0x hexadecimal; L may be negative. The exit status
// is 0 when the call did what it was asked, 1 when it did not (the reason on
// standard error), 2 for a command line it cannot read.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "varnik/os/postoffice.h"

using namespace varnik::os;

namespace {

constexpr const char* kUsage =
    "usage: postoffice-cli list | find NAME | pid H | post H MSG W L | ping H MS |\n"
    "       show H hide|show|restore | move H X Y W H | rect H | close H [W L]\n";

template <typename T> std::optional<T> number(std::string_view text) {
    int base = 10;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        if (negative) {
            if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1) return std::nullopt;
            return static_cast<T>(-static_cast<int64_t>(v - 1) - 1);
        }
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    } else {
        if (negative || v > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(v);
}

int fail(const std::string& why) {
    std::fprintf(stderr, "postoffice-cli: %s\n", why.c_str());
    return 1;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

std::string windowText(uint32_t h) {
    return "window " + std::to_string(h);
}

int run(const std::vector<std::string_view>& a) {
    if (a.empty()) return usage();
    const std::string_view cmd = a[0];
    if (cmd == "list" && a.size() == 1) {
        std::error_code ec;
        const auto windows = listWindows(ec);
        if (ec) return fail("the registry cannot be read: " + ec.message());
        for (const auto& w : windows)
            std::printf("%u %d %s%s%s\n", w.handle, w.pid, w.topLevel ? "top" : "child",
                        w.name.empty() ? "" : " ", w.name.c_str());
        return 0;
    }
    if (cmd == "find" && a.size() == 2) {
        const uint32_t h = findWindow(a[1]);
        if (!h) return fail("no window holds the name \"" + std::string(a[1]) + "\"");
        std::printf("%u\n", h);
        return 0;
    }
    if (a.size() < 2) return usage();
    const auto h = number<uint32_t>(a[1]);
    if (!h) return usage();
    if (cmd == "pid" && a.size() == 2) {
        const int pid = windowProcessId(*h);
        if (!pid) return fail(windowText(*h) + " does not exist");
        std::printf("%d\n", pid);
        return 0;
    }
    if (cmd == "post" && a.size() == 5) {
        const auto msg = number<uint32_t>(a[2]);
        const auto w = number<uint64_t>(a[3]);
        const auto l = number<int64_t>(a[4]);
        if (!msg || !w || !l) return usage();
        if (!postMessage(*h, *msg, *w, *l)) return fail("the post to " + windowText(*h) + " was not taken");
        return 0;
    }
    if (cmd == "close" && (a.size() == 2 || a.size() == 4)) {
        const auto w = a.size() == 4 ? number<uint64_t>(a[2]) : std::optional<uint64_t>(0);
        const auto l = a.size() == 4 ? number<int64_t>(a[3]) : std::optional<int64_t>(0);
        if (!w || !l) return usage();
        if (!closeWindow(*h, *w, *l)) return fail("the close of " + windowText(*h) + " was not taken");
        return 0;
    }
    if (cmd == "ping" && a.size() == 3) {
        const auto ms = number<int32_t>(a[2]);
        if (!ms || *ms < 0) return usage();
        switch (ping(*h, *ms)) {
        case PingResult::Answered:
            std::puts("answered");
            return 0;
        case PingResult::TimedOut:
            std::puts("timed out");
            return fail(windowText(*h) + " did not answer within " + std::to_string(*ms) + " ms");
        case PingResult::Gone:
            std::puts("gone");
            return fail(windowText(*h) + " does not exist");
        }
    }
    if (cmd == "show" && a.size() == 3) {
        static const std::map<std::string_view, ShowCommand> kCommands = {
            {"hide", ShowCommand::Hide}, {"show", ShowCommand::Show}, {"restore", ShowCommand::Restore}};
        const auto it = kCommands.find(a[2]);
        if (it == kCommands.end()) return usage();
        if (!showWindow(*h, it->second))
            return fail(windowText(*h) + " did not carry out " + std::string(a[2]));
        return 0;
    }
    if (cmd == "move" && a.size() == 6) {
        const auto x = number<int32_t>(a[2]), y = number<int32_t>(a[3]);
        const auto w = number<int32_t>(a[4]), ht = number<int32_t>(a[5]);
        if (!x || !y || !w || !ht || *w < 0 || *ht < 0) return usage();
        if (!moveWindow(*h, *x, *y, *w, *ht)) return fail(windowText(*h) + " did not move");
        return 0;
    }
    if (cmd == "rect" && a.size() == 2) {
        const auto r = windowRect(*h);
        if (!r) return fail(windowText(*h) + " gave no rectangle");
        std::printf("%d %d %d %d\n", r->x, r->y, r->width, r->height);
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
