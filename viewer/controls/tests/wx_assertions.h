// wx assertions as test failures: a call wx refuses (a handler a widget does
// not take, a window used after it went) only prints under the test start,
// and in the program raises a dialog that blocks; here it fails the test.
#pragma once

#include <gtest/gtest.h>

#include <wx/debug.h>

#include <string>
#include <vector>

namespace lorvane::testing {

inline std::vector<std::string>& wxAssertions() {
    static std::vector<std::string> seen;
    return seen;
}

inline void catchWxAssertions() {
    wxAssertions().clear();
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            wxAssertions().push_back(file.utf8_string() + ":" + std::to_string(line) + ": " +
                                     cond.utf8_string() + " " + msg.utf8_string());
        });
}

inline void expectNoWxAssertions() {
    for (const std::string& a : wxAssertions())
        ADD_FAILURE() << "wx assertion " << a;
    wxAssertions().clear();
}

} // namespace lorvane::testing
