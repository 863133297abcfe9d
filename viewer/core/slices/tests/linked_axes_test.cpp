// Linked X axes: which windows follow a source, what a follower is set to,
// and how windows enter, move between and leave the extent groups.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "slices/LinkedAxes.h"

namespace {

// A control that logs what is set on it.
struct FakeAxis : LinkedAxisTarget {
    double lx = 0, dx = 100;
    int32_t px = 0;
    std::vector<std::string> log;
    // A control that rounds its start when its width changes (why the view is applied twice).
    bool snapsStart = false;

    double Mathlx() const override { return lx; }
    double Mathdx() const override { return dx; }
    int32_t Px() const override { return px; }
    void SetMathlx(double v) override {
        lx = v;
        log.push_back("lx");
    }
    void SetMathdx(double v) override {
        dx = v;
        if (snapsStart) lx = double(int(lx));
        log.push_back("dx");
    }
    void SetPx(int32_t v) override {
        px = v;
        log.push_back("px");
    }
    void Display() override { log.push_back("display"); }
};

TEST(ApplyLinkedView, SetsWhatDiffersAndRedrawsOnlyWhenMoved) {
    const struct {
        const char* what;
        LinkedView view;
        bool snaps;
        std::vector<std::string> log;
    } cases[] = {
        {"window and cursor", {10, 20, 5}, false, {"lx", "dx", "px", "display"}},
        {"nothing differs", {0, 100, 0}, false, {}},
        {"cursor alone: no redraw", {0, 100, 7}, false, {"px"}},
        {"no cursor in the view", {0, 50, kNoCursor}, false, {"dx", "display"}},
        {"second pass mends the start", {10.5, 20, 0}, true, {"lx", "dx", "lx", "display"}},
    };
    for (const auto& c : cases) {
        FakeAxis a;
        a.snapsStart = c.snaps;
        EXPECT_EQ(ApplyLinkedView(a, c.view), c.log.size() > 1 || (c.log.size() == 1 && c.log[0] != "px"))
            << c.what;
        EXPECT_EQ(a.log, c.log) << c.what;
        if (c.view.px != kNoCursor) {
            EXPECT_EQ(a.px, c.view.px) << c.what;
        }
        EXPECT_EQ(a.lx, c.view.mathlx) << c.what;
    }
}

// Windows are ints' addresses; a closed one is taken out of `open`.
struct Windows {
    std::map<const void*, FakeAxis> axes;
    std::set<const void*> open;
    int ids[8] = {};
    const void* w(int i) {
        open.insert(&ids[i]);
        return &ids[i];
    }
    LinkedAxisTarget* resolve(const void* w) {
        auto it = axes.find(w);
        return it == axes.end() ? nullptr : &it->second;
    }
};

class LinkedAxes : public ::testing::Test {
protected:
    LinkedAxes() {
        reg.SetLiveness([this](const void* w) { return win.open.count(w) > 0; });
        resolve = [this](const void* w) { return win.resolve(w); };
    }
    const void* graph(int i) {
        const void* w = win.w(i);
        win.axes[w];
        return w;
    }
    Windows win;
    LinkedAxesRegistry reg;
    LinkedAxesRegistry::Resolver resolve;
    const LinkedKey k1{1000, 0, 500}, k2{2000, 0, 500};
    const LinkedView zoom{100, 50, 12};
};

TEST_F(LinkedAxes, OneExtentLinks) {
    const void* a = graph(0);
    const void* b = graph(1);
    const void* c = graph(2);
    reg.Register(a, k1);
    reg.Register(b, k1);
    reg.Register(c, k1);
    EXPECT_EQ(reg.Propagate(a, zoom, resolve), 2);
    for (const void* w : {b, c}) {
        EXPECT_EQ(win.axes[w].lx, 100);
        EXPECT_EQ(win.axes[w].dx, 50);
        EXPECT_EQ(win.axes[w].px, 12);
    }
    EXPECT_TRUE(win.axes[a].log.empty()); // the source itself is left alone
    EXPECT_EQ(reg.Propagate(b, {7, 8, kNoCursor}, resolve), 2);
    EXPECT_EQ(win.axes[a].px, 0);
    EXPECT_EQ(win.axes[c].px, 12);
    EXPECT_EQ(win.axes[c].lx, 7);
}

TEST_F(LinkedAxes, NothingWithoutOneGroupOrAListedSource) {
    const void* a = graph(0);
    const void* b = graph(1);
    reg.Register(a, k1);
    reg.Register(b, k2);
    EXPECT_EQ(reg.groups().size(), 2u);
    EXPECT_EQ(reg.Propagate(a, zoom, resolve), 0);
    EXPECT_TRUE(win.axes[b].log.empty());
    const void* stranger = graph(5);
    reg.Unregister(b);
    EXPECT_EQ(reg.Propagate(stranger, zoom, resolve), 0);
    EXPECT_TRUE(win.axes[a].log.empty());
}

TEST_F(LinkedAxes, ClosingOneExtentLinksTheRestAgain) {
    const void* a = graph(0);
    const void* b = graph(1);
    const void* c = graph(2);
    reg.Register(a, k1);
    reg.Register(b, k1);
    reg.Register(c, k2);
    EXPECT_EQ(reg.Propagate(a, zoom, resolve), 0);
    reg.Unregister(c);
    EXPECT_EQ(reg.groups().size(), 1u);
    EXPECT_EQ(reg.windows(), (std::vector<const void*>{a, b}));
    EXPECT_EQ(reg.Propagate(a, zoom, resolve), 1);
    EXPECT_EQ(win.axes[b].lx, 100);
}

TEST_F(LinkedAxes, ReshowingUnderANewKeyMovesTheWindow) {
    const void* a = graph(0);
    const void* b = graph(1);
    reg.Register(a, k1);
    reg.Register(b, k1);
    // An edit changes both documents' extent; each showing registers again.
    reg.Register(a, k2);
    EXPECT_EQ(reg.groups().size(), 2u);
    reg.Register(b, k2);
    ASSERT_EQ(reg.groups().size(), 1u);
    EXPECT_EQ(reg.groups().begin()->first, k2);
    EXPECT_EQ(reg.Propagate(b, zoom, resolve), 1);
    EXPECT_EQ(win.axes[a].dx, 50);
    // Registered twice under one key: once in the list and in the group.
    reg.Register(a, k2);
    EXPECT_EQ(reg.windows().size(), 2u);
    EXPECT_EQ(reg.groups().at(k2).size(), 2u);
}

TEST_F(LinkedAxes, ClosedAndForeignWindowsAreSkipped) {
    const void* a = graph(0);
    const void* b = graph(1);
    const void* c = graph(2);
    const void* other = win.w(3); // a window of another kind
    reg.Register(a, k1);
    reg.Register(b, k1);
    reg.Register(other, k1);
    reg.Register(c, k2);
    win.open.erase(c); // closed without leaving the registry
    win.axes.erase(c);
    EXPECT_EQ(reg.Propagate(a, zoom, resolve), 1);
    EXPECT_EQ(win.axes[b].lx, 100);
    EXPECT_EQ(reg.windows(), (std::vector<const void*>{a, b, other}));
    EXPECT_EQ(reg.groups().size(), 1u);
}

TEST(LinkedAxesRegistry, OneProcessWideRegistry) {
    LinkedAxesRegistry* first = &GetLinkedAxesRegistry();
    EXPECT_EQ(first, &GetLinkedAxesRegistry());
    int w = 0;
    first->Register(&w, {3, 1, 2});
    EXPECT_EQ(GetLinkedAxesRegistry().windows().size(), 1u);
    first->Unregister(&w);
    EXPECT_TRUE(GetLinkedAxesRegistry().groups().empty());
}

TEST(LinkedKey, OrderedByCountThenFirstThenEnd) {
    const LinkedKey keys[] = {{1, 5, 9}, {2, 0, 0}, {2, 1, 0}, {2, 1, 3}};
    for (std::size_t i = 0; i + 1 < std::size(keys); ++i) {
        EXPECT_TRUE(keys[i] < keys[i + 1]) << i;
        EXPECT_FALSE(keys[i + 1] < keys[i]) << i;
    }
}

} // namespace
