// Finding the help file, and the viewer process the launcher starts and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lexmar/lexmar.h"
#include "varnik/help_launcher.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

namespace fs = std::filesystem;
namespace settings = varnik::os::settings;
using varnik::os::Root;

class Help : public ::testing::Test {
protected:
    void SetUp() override {
        // VARNIK_DATA_DIR must be set, because building a std::string from a null pointer is
        // undefined.
        std::string base = std::string(std::getenv("VARNIK_DATA_DIR")) + "/help-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer, and dir can be
        // taken from base only afterwards.
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir = base;
        program = varnik::os::utf16ToUtf8(CHelpLauncher().GetProgramName());
        // The program name stays empty until FindHelpFile has run, so a probe searches once, with
        // its result ignored, to learn it.
        CHelpLauncher probe;
        probe.FindHelpFile(u"");
        program = varnik::os::utf16ToUtf8(probe.GetProgramName());
    }
    void TearDown() override {
        // These settings outlive a test: a viewer or folder left behind would steer the next one.
        settings::deleteValue(Root::Machine, varnik::os::kProductKey, "HelpViewer");
        settings::deleteValue(Root::Machine, varnik::os::kProductKey, "DirHelp");
        fs::remove_all(dir);
    }
    // The tag is stored before InitTranslation, which has to pick it up. Tests call this before
    // they search, because FindHelpFile takes the file suffix from the target language.
    void language(const char* tag) {
        settings::setString(Root::Machine, varnik::os::kProductKey, "Language", tag);
        varnik::translation::resetForTest();
        kdSetLanguageDst(u"en-US");
        InitTranslation();
    }
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns.
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    // The closing slash is needed because FindHelpFile simply puts the folder and the name
    // together.
    std::u16string d() const { return varnik::os::utf8ToUtf16(dir.string() + "/"); }

    fs::path dir;
    std::string program;
};

TEST_F(Help, ChoosesTheFileOfTheLanguage) {
    // The tables below spell this name out, so under another program name their expectations would
    // mean nothing.
    ASSERT_EQ(program, "help_tests");
    struct Case {
        const char* language;
        std::vector<std::string> files;
        std::string expected; // relative to the directory; empty: none
    };
    // The program's own file beats the common one, but only with the right suffix: for Spanish the
    // common "_es" file is chosen although "help_tests.chm" exists. There is no fallback to the
    // file without a suffix, so English with that file alone finds nothing.
    const Case cases[] = {
        {"en-US", {"help_tests_en.chm", "help_varnik_en.chm", "help_tests.chm"}, "help_tests_en.chm"},
        {"ru-RU", {"help_tests_en.chm", "help_tests.chm"}, "help_tests.chm"},
        {"es-ES", {"help_varnik_es.chm", "help_tests.chm"}, "help_varnik_es.chm::help_tests.htm"},
        {"en-US", {"help_varnik_en.chm"}, "help_varnik_en.chm::help_tests.htm"},
        {"en-US", {"help_tests.chm"}, ""},
        {"en-US", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + (" " + c.expected));
        // Files of the previous case would otherwise still be there and could be chosen.
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove(e.path());
        for (const auto& f : c.files)
            touch(f);
        language(c.language);
        CHelpLauncher launcher;
        EXPECT_EQ(launcher.FindHelpFile(d()), !c.expected.empty());
        EXPECT_EQ(varnik::os::utf16ToUtf8(launcher.GetHelpFile()),
                  c.expected.empty() ? "" : dir.string() + "/" + c.expected);
        if (c.expected.empty()) {
            EXPECT_FALSE(launcher.RunViewer());
        }
    }
}

TEST_F(Help, InitHelpAsksThePathLibrary) {
    language("en-US");
    touch("help_tests_en.chm");
    // The folder is stored without a closing slash, yet the path found below has one, so the path
    // library supplies it.
    settings::setString(Root::Machine, varnik::os::kProductKey, "DirHelp", dir.string());
    CHelpLauncher launcher;
    EXPECT_TRUE(launcher.InitHelp());
    EXPECT_EQ(varnik::os::utf16ToUtf8(launcher.GetHelpFile()), dir.string() + "/help_tests_en.chm");
}

TEST_F(Help, NoViewerStartsNothing) {
    language("en-US");
    touch("help_tests_en.chm");
    // A value with a slash is checked as a path and not searched along PATH. The search for the
    // help file still succeeds with an empty message; the missing viewer is reported only by
    // RunViewer.
    settings::setString(Root::Machine, varnik::os::kProductKey, "HelpViewer",
                        (dir / "no-such-viewer").string());
    CHelpLauncher launcher;
    ASSERT_TRUE(launcher.FindHelpFile(d()));
    EXPECT_EQ(launcher.Message(), u"");
    EXPECT_FALSE(launcher.RunViewer());
    EXPECT_EQ(varnik::os::utf16ToUtf8(launcher.Message()),
              "The help viewer was not found: " + (dir / "no-such-viewer").string());
}

// What the host shows when help cannot be had says what was looked for, in
// the interface language; the same goes to the event log.
TEST_F(Help, AMissingHelpFileIsSaidClearly) {
    struct Case {
        const char* language;
        std::string expected;
    };
    const std::string own = dir.string() + "/help_tests", common = dir.string() + "/help_varnik";
    const Case cases[] = {
        {"en-US", "The help file was not found: " + own + "_en.chm, " + common + "_en.chm"},
        {"ru-RU", "Файл справки не найден: " + own + ".chm, " + common + ".chm"},
        {"es-ES", "No se encontró el archivo de ayuda: " + own + "_es.chm, " + common + "_es.chm"},
    };
    // With a folder set, InitHelp puts no note about a missing one in front, so the message
    // matches exactly.
    settings::setString(Root::Machine, varnik::os::kProductKey, "DirHelp", dir.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        language(c.language);
        CHelpLauncher launcher;
        EXPECT_FALSE(launcher.InitHelp());
        EXPECT_EQ(varnik::os::utf16ToUtf8(launcher.Message()), c.expected);
        // A failed start keeps the message of the search, with the file names in it, instead of
        // replacing it with a shorter one.
        EXPECT_FALSE(launcher.RunViewer());
        EXPECT_EQ(varnik::os::utf16ToUtf8(launcher.Message()), c.expected);
    }
    // Relative names, when the path library gives no folder.
    language("en-US");
    CHelpLauncher launcher;
    EXPECT_FALSE(launcher.FindHelpFile(u""));
    EXPECT_EQ(varnik::os::utf16ToUtf8(launcher.Message()),
              "The help file was not found: help_tests_en.chm, help_varnik_en.chm");
}

TEST_F(Help, ViewerIsStartedWithItsArgumentsAndEndedWithTheLauncher) {
    language("en-US");
    touch("help_varnik_en.chm");
    const fs::path record = dir / "viewer.out";
    // The space in the name would split the command if it went through a shell.
    const fs::path viewer = dir / "fake viewer";
    // The script records its pid, its argument count and the first argument. It writes to a
    // temporary name and then renames it, so the test cannot read half a record. With exec, sleep
    // takes over the same pid, which therefore stays valid for the checks below.
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$#\" \"$1\" > \"" << record.string()
                          << ".tmp\"\nmv \"" << record.string() << ".tmp\" \"" << record.string()
                          << "\"\nexec sleep 30\n";
    // findProgram accepts only an executable file, and a stream creates one without that
    // permission.
    fs::permissions(viewer, fs::perms::owner_all);
    settings::setString(Root::Machine, varnik::os::kProductKey, "HelpViewer", viewer.string());

    // Declared outside the block, because it is needed after the launcher has been destroyed.
    int pid = 0;
    {
        CHelpLauncher launcher;
        ASSERT_TRUE(launcher.FindHelpFile(d()));
        ASSERT_TRUE(launcher.RunViewer());
        // Waits at most 500 * 10 ms = 5 s for the script to start and write its record.
        for (int i = 0; i < 500 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        std::string line, count, arg;
        std::getline(in, line);
        std::getline(in, count);
        std::getline(in, arg);
        pid = std::atoi(line.c_str());
        EXPECT_EQ(count, "1") << "one argument, however the path is spelt";
        EXPECT_EQ(arg, (dir / "help_varnik_en.chm").string()) << "the file alone, without ::page";
        ASSERT_GT(pid, 0);
        // Signal 0 is not delivered; it only tells whether the process exists.
        EXPECT_EQ(::kill(pid, 0), 0);
        ASSERT_EQ(launcher.ViewerIds().size(), 1u);
        EXPECT_EQ(launcher.ViewerIds()[0], pid);
    }
    // A process that has ended but was not waited for would still accept signal 0, so the
    // destructor has to collect the viewer as well as end it.
    EXPECT_EQ(::kill(pid, 0), -1) << "the viewer ends with its launcher";
}

} // namespace
