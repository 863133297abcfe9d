// A clipboard for the graph control's tests: it records the steps it is
// asked for and what it is given, and refuses the steps a test tells it to.
#pragma once

#include "belvar.h"

#include <string>
#include <vector>

// A clipboard that records what it is asked and refuses where told.
struct FakeClipboard : BelvarClipboard {
    bool open = true, empty = true, accept = true;
    std::vector<std::string> calls;
    std::u16string text;
    ClipPicture picture;
    bool Open() override { return calls.push_back("open"), open; }
    bool Empty() override { return calls.push_back("empty"), empty; }
    bool SetText(const std::u16string& t) override {
        calls.push_back("text");
        if (accept) text = t;
        return accept;
    }
    bool SetPicture(const ClipPicture& p) override {
        calls.push_back("picture");
        if (accept) picture = p;
        return accept;
    }
    void Close() override { calls.push_back("close"); }
};
