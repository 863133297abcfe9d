// The server program a client names: where it is looked for, and the sizes
// read from its file.
#include "unit2/unit2_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnik::unit2;
namespace fs = std::filesystem;

namespace {

// VARNIK_TESTS names the directory that holds the built programs; when it is unset, they are
// looked for in the current directory.
fs::path testProgram(const char* name) {
    const char* dir = std::getenv("VARNIK_TESTS");
    return fs::path(dir ? dir : ".") / name;
}

// A file that cannot be opened gives an empty vector, not an error, so the caller asserts that
// there are bytes before it patches or cuts them.
std::vector<uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Overwrites the value of the entry called `name` in an ELF image.
void patchEntry(std::vector<uint8_t>& file, std::string_view name, uint32_t value) {
    std::string field(name);
    // Padding with NULs to 28 bytes makes the search match the whole name field; the 32-bit value
    // follows directly, at offset 28.
    field.resize(28, '\0');
    auto it = std::search(file.begin(), file.end(), field.begin(), field.end());
    // A failed ASSERT leaves only this helper, so the calling test would go on with unpatched
    // bytes.
    ASSERT_NE(it, file.end()) << name;
    std::memcpy(&*(it + 28), &value, 4);
}

TEST(ServerSizes, FromTheSectionOrTheDefaults) {
    EXPECT_EQ(readServerSizes(testProgram("unit2-sized")), (ServerSizes{4096, 1000000}));
    EXPECT_EQ(readServerSizes(testProgram("unit2-unsized")), (ServerSizes{2000, 800000}));
    EXPECT_EQ(readServerSizes(testProgram("no-such-program")), (ServerSizes{2000, 800000}));

    const std::vector<uint8_t> sized = bytesOf(testProgram("unit2-sized"));
    ASSERT_FALSE(sized.empty());
    EXPECT_EQ(readServerSizes(sized), (ServerSizes{4096, 1000000}));
    struct Case {
        uint32_t param, result;
        ServerSizes expected;
    };
    // A zero entry falls back to the default for that size alone: {0, 7} gives 2000 and 7, {9, 0}
    // gives 9 and 800000.
    const Case cases[] = {{0, 0, {2000, 800000}}, {0, 7, {2000, 7}}, {9, 0, {9, 800000}}};
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so no value carries over from the case before.
        std::vector<uint8_t> f = sized;
        patchEntry(f, kParamSizeName, c.param);
        patchEntry(f, kResultSizeName, c.result);
        EXPECT_EQ(readServerSizes(f), c.expected) << c.param << " " << c.result;
    }
    // Cut short, or not ELF at all: the defaults, nothing read beyond the bytes.
    for (std::size_t n :
         {std::size_t{0}, std::size_t{4}, std::size_t{64}, sized.size() / 2, sized.size() - 1}) {
        std::vector<uint8_t> cut(sized.begin(), sized.begin() + static_cast<std::ptrdiff_t>(n));
        const ServerSizes s = readServerSizes(cut);
        // Where the entries lie in the file decides whether a cut loses them, so both answers
        // pass; a mixture or a stray number does not.
        EXPECT_TRUE(s == (ServerSizes{2000, 800000}) || s == (ServerSizes{4096, 1000000})) << n;
    }
    std::vector<uint8_t> text(100, 'x');
    EXPECT_EQ(readServerSizes(text), (ServerSizes{2000, 800000}));
}

class ProgramLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it has to be writable.
        char tmpl[] = "/tmp/unit2-install-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The sibling's path begins with the text of root, so comparing the paths as plain strings
        // would wrongly count it as inside.
        outside = root.string() + "-outside";
        fs::create_directories(root / "bin");
        fs::create_directories(outside);
        makeProgram(root / "bin" / "scope");
        makeProgram(outside / "evil");
        std::ofstream(root / "bin" / "notes") << "text";
        fs::create_directories(root / "bin" / "folder");
        fs::create_symlink(outside / "evil", root / "bin" / "away");
        // The relative target is resolved from bin, the link's own directory, and so reaches
        // bin/scope.
        fs::create_symlink("scope", root / "bin" / "alias");
        makeProgram(root / "scope-at-root");
    }
    void TearDown() override {
        fs::remove_all(root);
        fs::remove_all(outside);
    }
    static void makeProgram(const fs::path& p) {
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    fs::path root, outside;
};

TEST_F(ProgramLookup, BareNamesOfExecutablesInsideTheInstallDirectory) {
    // Results are compared in canonical form, so "alias" must come back as the path of scope
    // itself, even if the temporary directory is reached through a link.
    const fs::path scope = fs::canonical(root / "bin" / "scope");
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"scope", true},
        {"scope.exe", true}, // the ".exe" is dropped
        {"alias", true},     // a link that stays inside
        {"scope.exe.exe", false},
        {"bin/scope", false}, // no "/" at all
        {"/bin/sh", false},
        {"../bin/scope", false},
        {"away", false},   // a link out of the install directory
        {"notes", false},  // not executable
        {"folder", false}, // not a file
        {"scope-at-root", false},
        {"", false},
        {".exe", false},
        {"..", false},
        {".", false},
        {"missing", false},
    };
    for (const Case& c : cases) {
        const fs::path p = resolveServerProgram(c.name, root);
        EXPECT_EQ(!p.empty(), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(p, scope) << c.name;
        }
    }
    // With no install directory, even a name that was found above resolves to nothing.
    EXPECT_TRUE(resolveServerProgram("scope", fs::path()).empty());
}

} // namespace
