/*
 * Gives the tests real files and process state, undone by destructors. A test shapes its bytes
 * with lineEnds or utf16le, puts them in a TempDir, and Loaded reads the resulting path as it is
 * constructed. TimeZone changes TZ for the whole process, so its scope has to cover both the load
 * and the save under test.
 */
#include "fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "lexmar/lexmar.h"
#include "varnik/os/text.h"

namespace lorvane_test {

TempDir::TempDir() {
    char name[] = "/tmp/lorvane-test-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
}

TempDir::~TempDir() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::string lineEnds(const std::string& text, bool crlf) {
    if (!crlf) return text;
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string utf16le(const std::string& text, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t u : varnik::os::utf8ToUtf16(text)) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

Loaded::Loaded(const std::string& path) {
    doc.SetFeedback(&feedback);
    doc.m_loadPath = path;
    doc.ReadDocument();
}

TimeZone::TimeZone(const char* zone) {
    // The old value is copied, as setenv may invalidate what getenv returned.
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
}

TimeZone::~TimeZone() {
    if (had_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace lorvane_test
