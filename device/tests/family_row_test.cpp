// The divider-table arithmetic the family rows share: the snap of a divider
// onto a table and the one-step moves, where a divider past the table steps
// from past its end (families A, C, D) or from its last entry (E, F).
#include <gtest/gtest.h>

#include "family_row.h"

namespace {

using namespace varnik::quorin::fam;

constexpr uint32_t kDividers[] = {1, 2, 4, 10};

TEST(FamilyRow, ADividerSnapsToTheFirstEntryNotBelowIt) {
    const struct {
        uint32_t divider, snapped;
    } cases[] = {{0, 1}, {1, 1}, {3, 4}, {10, 10}, {11, 10}, {0xFFFFFFFFu, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(snap(tableOf(kDividers), c.divider), c.snapped) << c.divider;
}

TEST(FamilyRow, AStepMovesOneEntryFasterOrSlowerWithinTheTable) {
    const struct {
        uint32_t current;
        int32_t step;
        bool fromLast;
        uint32_t next;
    } cases[] = {
        {4, 1, false, 2},
        {4, -1, false, 10},
        {4, 0, false, 4},
        {1, 1, false, 1},
        {10, -1, false, 10},
        {3, 1, false, 2},
        {3, -1, true, 10},
        {4, 5, true, 2},
        // A divider past the table: one step faster is its last entry, or the one before it.
        {50, 1, false, 10},
        {50, 1, true, 4},
        {50, -1, false, 10},
        {50, -1, true, 10},
        {50, 0, false, 10},
        {50, 0, true, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepIn(tableOf(kDividers), c.current, c.step, c.fromLast), c.next)
            << c.current << " step " << c.step << (c.fromLast ? " from the last entry" : "");
}

} // namespace
