// Small helpers of the Holmar tests: a scratch directory per test and byte-level
// file access that bypasses the library under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "holmar/holmar.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

// Gives each test a directory of its own and lets it handle files as plain bytes. ScratchTest
// makes the directory before the test and removes it after; at() names an entry for slurp() and
// spit(), and w() turns the same path into UTF-16 for the library.
inline std::u16string U(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}

inline std::string slurp(const fs::path& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* data = std::getenv("VARNIK_DATA_DIR");
        std::string base = std::string(data ? data : "/tmp") + "/scratch-XXXXXX";
        // mkdtemp replaces the X's inside base itself, so dir may be set only afterwards.
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir = base;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::u16string w(const std::string& rel) const { return U((dir / rel).string()); }
    fs::path at(const std::string& rel) const { return dir / rel; }

    fs::path dir;
};
