// The front panel's event table: a row that names the wrong control, a
// control of another kind than its parameter operates, or two rows a
// parameter would both reach, would dispatch silently to the wrong place.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "panel_events.h"
#include "panel_table.h"

using namespace quillmar;

namespace {

// The template kind each parameter action operates.
ItemKind KindOf(ParamAction a) {
    switch (a) {
    case ParamAction::Press:
        return ItemKind::Button;
    case ParamAction::Indicate:
        return ItemKind::Indicator;
    default:
        return ItemKind::Regulator;
    }
}

} // namespace

TEST(PanelEvents, EveryRowNamesOneControlOfTheTemplate) {
    std::set<int> seen;
    for (const PanelEvent& row : PanelEvents()) {
        SCOPED_TRACE(row.id);
        EXPECT_TRUE(seen.insert(row.id).second) << "two rows for one control";
        const PanelItem* item = FindItem(row.id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->kind == ItemKind::Button || item->kind == ItemKind::Indicator ||
                    item->kind == ItemKind::Regulator);
        EXPECT_EQ(FindPanelEvent(row.id), &row);
        EXPECT_NE(row.handler, nullptr);
        if (row.parameter >= 0) {
            EXPECT_EQ(item->kind, KindOf(row.action));
        }
        if (row.perChannel) {
            EXPECT_TRUE(row.channel == 1 || row.channel == 2);
        }
    }
    EXPECT_EQ(FindPanelEvent(1000), nullptr); // the screen has no panel event
}

TEST(PanelEvents, AParameterReachesOneControlPerChannel) {
    // parameter -> channels it reaches (0 for a parameter of no channel)
    std::map<int, std::set<int>> reached;
    for (const PanelEvent& row : PanelEvents()) {
        if (row.parameter < 0) continue;
        SCOPED_TRACE(row.parameter);
        auto& channels = reached[row.parameter];
        const int ch = row.perChannel ? row.channel : 0;
        EXPECT_TRUE(channels.insert(ch).second) << "two rows for one parameter and channel";
        EXPECT_FALSE(channels.count(0) && channels.size() > 1) << "a parameter both per channel and not";
    }
    // The per-channel parameters reach both channels.
    for (const auto& [parameter, channels] : reached) {
        if (!channels.count(0)) {
            EXPECT_EQ(channels, (std::set<int>{1, 2})) << parameter;
        }
    }
}
