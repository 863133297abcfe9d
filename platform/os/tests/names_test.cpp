/*
 * Checks how names such as Global\X, Local\X or a bare X become POSIX object names. The first test
 * sends a table of awkward names through mapObjectName and objectFileName and demands a leading
 * slash, a bounded length and no collisions. The others compare pairs of results to show what may
 * change a name and what may not, among them the runtime directory read from the environment.
 */
#include <gtest/gtest.h>

#include <set>

#include "varnik/os/names.h"

using namespace varnik::os;

TEST(NamesTest, EveryNameMapsToAValidDistinctPosixName) {
    // This name and its two extensions share their first 300 characters, so cutting long names at
    // a shorter limit would make them collide.
    const std::string longA(300, 'a');
    const std::string names[] = {
        "Global\\KnetA_Host",
        "Local\\KnetA_Host",
        "Local\\KnetA_Host.",
        "Global\\KnetA_Host2",
        "kneta_host",
        "a\\b",
        "a/b",
        "a_b",
        "a b",
        "a:b",
        "Global\\",
        "",
        "Привет",
        "Global\\a\\b\\c",
        longA,
        longA + "b",
        longA + "c",
        "..",
        ".",
        "Global\\Global\\x",
    };
    // Two spellings of one object must not both be in the table: adding a bare KnetA_Host would
    // collide with Local\KnetA_Host, since no prefix means Local.
    std::set<std::string> seen;
    for (const auto& n : names) {
        ObjectName o = mapObjectName(n);
        ASSERT_FALSE(o.posix.empty());
        EXPECT_EQ(o.posix[0], '/') << n;
        EXPECT_EQ(o.posix.find('/', 1), std::string::npos) << n;
        EXPECT_LE(o.posix.size(), kMaxPosixName) << n;
        EXPECT_EQ(o.posix.find('\0'), std::string::npos) << n;
        EXPECT_TRUE(seen.insert(o.posix).second) << "collision for " << n;
        EXPECT_EQ(objectFileName(n), o.posix.substr(1));
    }
}

TEST(NamesTest, PrefixDecidesTheScope) {
    EXPECT_EQ(mapObjectName("Global\\X").scope, Scope::Global);
    EXPECT_EQ(mapObjectName("Local\\X").scope, Scope::Local);
    EXPECT_EQ(mapObjectName("X").scope, Scope::Local);
    // The prefix is a keyword, not part of the name; the name keeps its case.
    EXPECT_EQ(mapObjectName("global\\X").posix, mapObjectName("Global\\X").posix);
    EXPECT_EQ(mapObjectName("Local\\X").posix, mapObjectName("X").posix);
    EXPECT_NE(mapObjectName("Global\\X").posix, mapObjectName("Global\\x").posix);
    EXPECT_NE(mapObjectName("Global\\X").posix, mapObjectName("Local\\X").posix);
}

TEST(NamesTest, SandboxesDoNotShareNames) {
    std::string before = mapObjectName("Global\\X").posix;
    const char* old = std::getenv("VARNIK_RUNTIME_DIR");
    std::string saved = old ? old : "";
    std::string other = saved + "/other";
    setenv("VARNIK_RUNTIME_DIR", other.c_str(), 1);
    // The same input must now give another name, so a result kept from the first call would fail
    // here.
    std::string after = mapObjectName("Global\\X").posix;
    setenv("VARNIK_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_NE(before, after);
}
