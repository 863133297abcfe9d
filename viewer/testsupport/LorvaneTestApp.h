// What the viewer's GUI tests share: the program's application object
// started once per process (Russian interface, the shell's classes, the
// hosted controls and the six templates, no main loop), wx assertions made
// test failures, and a fixture that opens the main frame for each test and
// closes it with every document afterwards. Waiting for a condition is the
// window layer's varnik::ui::waitFor.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "LorvaneApp.h"
#include "MainFrame.h"
#include "SingleInstance.h"
#include "varnik/ui/test_app.h"

namespace lorvane::testing {

// How a test binary starts the application.
struct AppStart {
    const char* name; // the process name the application is given
    // A wx assertion fails the test that meets it.
    bool failOnWxAssertions = true;
    // Run before the shell's classes are registered (a test's own document
    // class goes in here, so the shell's default does not take its place).
    std::function<void()> beforeClasses = {};
    // Run after the hosted controls are registered, before the templates.
    std::function<void()> beforeTemplates = {};
};

// Starts wx with the viewer's application object the first time; later
// calls give the same object. Null when wx or the templates did not start.
CLorvaneApp* startApp(const AppStart& start);
// The object startApp made; null before it ran or when it failed.
CLorvaneApp* startedApp();

// A test with the application started and a shown main frame of the given
// size (the frame's own default when none is given) that is the
// application's main window. TearDown closes every document, then the
// frame; a test that has more to undo between the two calls the steps.
class MainFrameTest : public ::testing::Test {
protected:
    explicit MainFrameTest(AppStart start, std::optional<CSize> size = std::nullopt)
        : start_(std::move(start)), size_(size) {}
    void SetUp() override;
    void TearDown() override;
    // Closes every document and lets wx run what that posted.
    void closeDocuments();
    // Destroys the frame, lets wx run, and leaves no main window.
    void closeFrame();
    // A folder of the running test's own under the test temporary
    // directory, PREFIX-PID-TEST, made empty.
    static std::filesystem::path freshFolder(const std::string& prefix);

    CLorvaneApp* app = nullptr;
    SingleInstanceBlock block{};
    CMainFrame* frame = nullptr;

private:
    AppStart start_;
    std::optional<CSize> size_;
};

} // namespace lorvane::testing
