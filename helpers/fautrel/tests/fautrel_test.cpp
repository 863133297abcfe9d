/*
 * Checks the level and text lookups against tables of expected values, and the ownership of the
 * level array through copying. Each row of a table becomes a test with a freshly built CFautrel.
 * The rows include the first codes outside the range, -1 and 600, where the level is -1 and the
 * text is empty.
 */
#include "fautrel.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LevelCase {
    int code;
    int level;
};

// GoogleTest finds this operator through the type's namespace and prints the code for a failing
// row instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LevelCase& c) {
    return os << c.code;
}

class FautrelLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FautrelLevel, MatchesTable) {
    CFautrel f;
    EXPECT_EQ(f.kdeGetWarningLevel(GetParam().code), GetParam().level) << "code " << GetParam().code;
}

// Both edges of every range that matters, 99 included (the PTP neighbours' level).
INSTANTIATE_TEST_SUITE_P(Edges, FautrelLevel,
                         ::testing::Values(LevelCase{0, 2}, LevelCase{38, 2}, LevelCase{39, 1},
                                           LevelCase{40, 2}, LevelCase{95, 2}, LevelCase{96, 1},
                                           LevelCase{99, 1}, LevelCase{100, 1}, LevelCase{101, 2},
                                           LevelCase{113, 1}, LevelCase{114, 2}, LevelCase{124, 1},
                                           LevelCase{125, 2}, LevelCase{129, 1}, LevelCase{130, 2},
                                           LevelCase{199, 2}, LevelCase{200, 1}, LevelCase{399, 1},
                                           LevelCase{400, 0}, LevelCase{599, 0}, LevelCase{600, -1},
                                           LevelCase{-1, -1}));

struct TextCase {
    int code;
    const wchar_t* text;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.code;
}

class FautrelText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FautrelText, MatchesStringTable) {
    CFautrel f;
    // std::wstring compares characters with the expected literal, not pointers, so the blank at
    // the end of the text for 97 counts too.
    EXPECT_EQ(f.kdeErrorHelpString(GetParam().code), GetParam().text) << "code " << GetParam().code;
}

// Codes 0, 114 and 599 are in range but have no row, so they give a blank; 600 and -1 give an
// empty text. Codes 104 and 109 are separate rows with equal text.
INSTANTIATE_TEST_SUITE_P(
    Texts, FautrelText,
    ::testing::Values(TextCase{0, L" "}, TextCase{39, L"Заряд аккумулятора ниже 20%"},
                      TextCase{97, L"Ошибка синхронизации устройства по PTP (большая разница по времени) "},
                      TextCase{104, L"Отсутствует подключение по Ethernet"},
                      TextCase{109, L"Отсутствует подключение по Ethernet"}, TextCase{114, L" "},
                      TextCase{349, L"/"}, TextCase{599, L" "}, TextCase{600, L""}, TextCase{-1, L""}));

TEST(Fautrel, CopiesOwnTheirTables) {
    CFautrel a;
    CFautrel b;
    // Assignment between two objects that already have arrays copies the contents and leaves both
    // pointers as they were.
    b = a;
    b = b; // self-assignment keeps the table
    CFautrel c(a);
    EXPECT_EQ(b.kdeGetWarningLevel(39), 1);
    EXPECT_EQ(c.kdeGetWarningLevel(450), 0);
    {
        CFautrel d;
        d = a; // destroyed first: a must keep its own table
    }
    // Reads a's array after d has freed its own; a shared array would already be gone here.
    EXPECT_EQ(a.kdeGetWarningLevel(200), 1);
}

} // namespace
