// A path library and a logger service the tests control: the library answers
// what `answers` holds, the service records every message and, when
// running, stores the new value where the library answers it.
#pragma once

#include "durnel_dirs.h"
#include "path_change.h"

#include "varnik/os/settings.h"
#include "varnik/os/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace durnel::testing {

namespace fs = std::filesystem;

inline std::u16string u16(std::string_view s) {
    return varnik::os::utf8ToUtf16(s);
}
inline std::string u8(std::u16string_view s) {
    return varnik::os::utf16ToUtf8(s);
}

class DurnelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace st = varnik::os::settings;
        answers.clear();
        sent.clear();
        serviceRunning = false;
        st::deleteKey(varnik::os::Root::Machine, "SOFTWARE");
        st::deleteKey(varnik::os::Root::User, "SOFTWARE");
        char tmpl[] = "/tmp/durnel-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Folder names are made from local time: the tests read it as UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        tmp = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }

    // The library answers everything under the temporary folder.
    void answerAll() {
        answers = {{PathQuery::Install, u16(tmp + "/inst/")},    {PathQuery::Config, u16(tmp + "/cfg/")},
                   {PathQuery::Signal, u16(tmp + "/sig/")},      {PathQuery::Compressed, u16(tmp + "/cmp/")},
                   {PathQuery::Result, u16(tmp + "/res/")},      {PathQuery::Suffix, u"s240830_142501"},
                   {PathQuery::Correct, u16(tmp + "/correct/")}, {PathQuery::Help, u16(tmp + "/help/")}};
    }

    Services services() {
        Services s;
        s.query = [this](PathQuery q) {
            auto it = answers.find(q);
            return it == answers.end() ? std::u16string() : it->second;
        };
        s.send = [this](int32_t code, std::u16string_view path) -> int32_t {
            sent.emplace_back(code, std::u16string(path));
            if (!serviceRunning) return 0;
            static const std::map<int32_t, PathQuery> kStored = {{kCodeSignal, PathQuery::Signal},
                                                                 {kCodeCompressed, PathQuery::Compressed},
                                                                 {kCodeResult, PathQuery::Result},
                                                                 {kCodeConfig, PathQuery::Config},
                                                                 {kCodeSuffix, PathQuery::Suffix}};
            answers[kStored.at(code)] = std::u16string(path);
            return 1;
        };
        s.now = [this] { return now; };
        return s;
    }

    std::string tmp;
    std::map<PathQuery, std::u16string> answers;
    std::vector<std::pair<int32_t, std::u16string>> sent;
    bool serviceRunning = false;
    int64_t now = 1725027901; // 2024-08-30 14:25:01 UTC
};

} // namespace durnel::testing
