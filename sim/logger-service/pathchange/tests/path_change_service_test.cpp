// The service's check of a path-change message, and what it stores.
#include "path_change_service.h"

#include "varnik/os/pathlib.h"
#include "varnik/os/settings.h"

#include <gtest/gtest.h>

#include <vector>

using varnik::sim::checkPathChange;

namespace {

// Builds the wire form: the code as 4 bytes, lowest first, then each unit low byte first, so
// message(5, u"a/b") gives 4 + 6 + 2 = 12 bytes. Leaving out the terminator makes a message the
// check must refuse.
std::vector<uint8_t> message(int32_t code, std::u16string_view text, bool terminated = true) {
    std::vector<uint8_t> m;
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i)));
    for (char16_t c : text) {
        m.push_back(static_cast<uint8_t>(c));
        m.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminated) m.insert(m.end(), {0, 0});
    return m;
}

struct CheckCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* value;     // nullptr: refused
    const char* valueName; // where it is stored
};

TEST(PathChangeCheck, AcceptsOnlyWhatTheStoreMayTake) {
    // A whole message of 12 bytes and one more makes 13, which passes the minimum length and fails
    // as an odd size.
    std::vector<uint8_t> odd = message(2, u"/x/");
    odd.push_back(0);
    // Two sizes sit on either side of the limit: 2045 text units make 4 + 4090 + 2 = 4096 bytes,
    // one more makes 4098. The text with a 0 inside is built with its length, 5, or it would end
    // at that 0.
    const CheckCase cases[] = {
        {"config", message(4, u"/tmp/cfg/"), "/tmp/cfg/", "DirConfig"},
        {"signal", message(1, u"/s/"), "/s/", "DirSignal"},
        {"compressed", message(2, u"/c"), "/c", "DirCompressed"},
        {"result", message(3, u"/р/"), "/р/", "DirResult"},
        {"suffix", message(5, u"s240830_142501"), "s240830_142501", "DirSuffix"},
        {"pair", message(1, u"/\U0001F600/"), "/\U0001F600/", "DirSignal"},
        {"largest", message(4, u"/" + std::u16string(2044, u'a')), nullptr, "DirConfig"},
        {"too long", message(4, u"/" + std::u16string(2045, u'a')), nullptr, nullptr},
        {"empty directory", message(1, u""), nullptr, nullptr},
        {"relative", message(3, u"result/"), nullptr, nullptr},
        {"suffix with a slash", message(5, u"a/b"), nullptr, nullptr},
        {"suffix dot dot", message(5, u".."), nullptr, nullptr},
        {"empty suffix", message(5, u""), nullptr, nullptr},
        {"code 0", message(0, u"/x/"), nullptr, nullptr},
        {"code 6", message(6, u"/x/"), nullptr, nullptr},
        {"negative code", message(-4, u"/x/"), nullptr, nullptr},
        {"no terminator", message(2, u"/x/", false), nullptr, nullptr},
        {"0 inside", message(2, std::u16string(u"/x\0y/", 5)), nullptr, nullptr},
        {"lone high surrogate", message(1, u"/\xD800"), nullptr, nullptr},
        {"lone low surrogate", message(1, u"/\xDC00/"), nullptr, nullptr},
        {"odd length", odd, nullptr, nullptr},
        {"short", {4, 0, 0, 0, 0}, nullptr, nullptr},
    };
    for (const CheckCase& c : cases) {
        // A new string for each case, so that a reason left by an earlier one cannot satisfy the
        // check for a reason.
        std::string why;
        auto got = checkPathChange(c.bytes.data(), c.bytes.size(), why);
        // A null value does not mean refused for this case, so it must be taken before the null
        // branch below.
        if (std::string(c.what) == "largest") {
            ASSERT_TRUE(got) << why;
            EXPECT_EQ(c.bytes.size(), 4096u);
            continue;
        }
        if (!c.value) {
            EXPECT_FALSE(got) << c.what;
            EXPECT_FALSE(why.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(got) << c.what << ": " << why;
        EXPECT_EQ(got->value, c.value) << c.what;
        EXPECT_EQ(got->valueName, c.valueName) << c.what;
    }
    // A null pointer is refused before any byte is read.
    std::string why;
    EXPECT_FALSE(checkPathChange(nullptr, 0, why));
}

} // namespace
