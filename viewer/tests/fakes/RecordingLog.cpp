/*
 * Formats each recorded call as one tab-separated line, appends it to an optional file, keeps the
 * call in memory, and loads the control libraries that make such calls. recordCall builds the
 * line, then under the log's mutex opens the file on first use, writes, flushes and stores the
 * call. Reading and clearing take the same mutex and touch the in-memory list alone. The file path
 * is looked up once, at the first recorded call, so the environment variables must be set before
 * it.
 */
#include "RecordingLog.h"

#include "varnik/com/module.h"
#include "varnik/os/text.h"

#include <dlfcn.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace varnik::fakes {

namespace {

struct Log {
    std::mutex lock;
    std::vector<RecordedCall> calls;
    std::FILE* file = nullptr;
    // Set at the first recorded call whether or not a file was opened, so an empty path or a
    // failed fopen is not tried again.
    bool opened = false;
};

Log& theLog() {
    static Log log;
    return log;
}

const char* kindName(CallKind k) {
    // The enumerator's value is the index, so this order must follow CallKind.
    static constexpr const char* names[] = {"get", "put", "call"};
    return names[static_cast<int>(k)];
}

std::string number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string valueText(const com::Variant& v) {
    // A null text is written as bare null, an empty one as two quotes, so the log keeps them
    // apart.
    if (v.type() == com::VarType::Text) return v.isTextNull() ? "null" : quotedText(v.asText());
    if (v.type() == com::VarType::Ptr && !v.asPtr()) return "null";
    return v.toDisplay();
}

constexpr const char* kLibraries[] = {"libRecordingBelvar.so", "libRecordingCindral.so",
                                      "libRecordingWendra.so", "libRecordingDurnel.so",
                                      "libRecordingXYPlotter.so"};

} // namespace

std::string quotedText(const std::u16string& text) {
    std::string s = "\"";
    // Works on UTF-8 bytes. The bytes of a multi-byte character are all 0x80 or above, so they
    // cannot match an escape below.
    for (char c : os::utf16ToUtf8(text)) {
        switch (c) {
        case '\\':
            s += "\\\\";
            break;
        case '"':
            s += "\\\"";
            break;
        case '\t':
            s += "\\t";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        default:
            s += c;
        }
    }
    return s + "\"";
}

std::string arrayText(const char* type, const std::vector<double>& values) {
    std::string s = std::string(type) + "[" + std::to_string(values.size()) + "]:";
    s.reserve(s.size() + values.size() * 10);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) s += ',';
        s += number(values[i]);
    }
    return s;
}

std::string RecordedCall::line() const {
    std::string s = control;
    s.append("\t").append(kindName(kind)).append("\t").append(std::to_string(id)).append("\t").append(name);
    // A non-empty prepared text wins, argument by argument, so an address can appear as the values
    // it pointed at; the others fall back to valueText.
    for (std::size_t i = 0; i < args.size(); ++i)
        s.append("\t").append(i < argTexts.size() && !argTexts[i].empty() ? argTexts[i] : valueText(args[i]));
    if (kind != CallKind::Put && !result.isEmpty()) s.append("\t-> ").append(valueText(result));
    if (com::failed(hr)) {
        char buf[24];
        // The cast gives PRIX32 the unsigned value it expects: 0x80004005 is written as
        // hr=0x80004005. With tab and terminator that is 15 bytes of the 24.
        std::snprintf(buf, sizeof buf, "\thr=0x%08" PRIX32, static_cast<uint32_t>(hr));
        s += buf;
    }
    return s;
}

std::filesystem::path recordingLogPath() {
    if (const char* p = std::getenv("VARNIK_RECORDING_LOG"); p && *p) return p;
    if (const char* d = std::getenv("VARNIK_LOG_DIR"); d && *d)
        return std::filesystem::path(d) / "recorded-calls.log";
    return {};
}

std::vector<RecordedCall> recordedCalls() {
    Log& log = theLog();
    std::lock_guard<std::mutex> g(log.lock);
    return log.calls;
}

void clearRecordedCalls() {
    Log& log = theLog();
    std::lock_guard<std::mutex> g(log.lock);
    log.calls.clear();
}

void recordCall(RecordedCall call) {
    Log& log = theLog();
    // Must come before the move into the list at the end, which empties the call.
    const std::string text = call.line();
    std::lock_guard<std::mutex> g(log.lock);
    if (!log.opened) {
        log.opened = true;
        const std::filesystem::path path = recordingLogPath();
        if (!path.empty()) log.file = std::fopen(path.c_str(), "a");
    }
    if (log.file) {
        std::fwrite(text.data(), 1, text.size(), log.file);
        std::fputc('\n', log.file);
        // Flushed line by line, so the file holds the calls made so far even if the process then
        // crashes.
        std::fflush(log.file);
    }
    log.calls.push_back(std::move(call));
}

bool registerRecordingControls(std::string* error) {
    const std::filesystem::path dir =
        com::detail::libraryOf(reinterpret_cast<const void*>(&registerRecordingControls)).parent_path();
    for (const char* name : kLibraries) {
        const std::filesystem::path lib = dir / name;
        // Kept loaded for the process's life, as the host keeps the libraries it loads.
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto reg =
            handle ? reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, "DllRegisterServer")) : nullptr;
        // Stops at the first library that fails; those handled earlier in the loop stay
        // registered.
        if (!reg) {
            if (error) *error = lib.string() + ": " + (handle ? "no DllRegisterServer" : dlerror());
            return false;
        }
        if (const com::HRESULT hr = reg(); com::failed(hr)) {
            if (error) *error = lib.string() + ": registration refused (" + std::to_string(hr) + ")";
            return false;
        }
    }
    return true;
}

} // namespace varnik::fakes
