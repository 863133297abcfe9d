// Fautrel: what a device error code means to the user. A CFautrel object gives
// the text shown for a code and its warning level (0 information, 1 warning,
// 2 error), for codes 0 to 599. The texts are compiled in; the level table is
// owned by the object, and copies of an object own tables of their own.
#pragma once

#include <string>

#include "varnik/os/export.h"

class VARNIK_API CFautrel {
public:
    CFautrel();
    CFautrel(const CFautrel& other);
    ~CFautrel();
    CFautrel& operator=(const CFautrel& other);

    // The text of the code; a single blank for a code without a text of its
    // own, empty for a code outside 0..599.
    std::wstring kdeErrorHelpString(int code);
    // The warning level of the code; -1 outside 0..599.
    int kdeGetWarningLevel(int code);

    static constexpr int kCodeCount = 600;

private:
    int* m_Levels;
};
