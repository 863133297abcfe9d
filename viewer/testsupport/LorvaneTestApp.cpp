/*
 * Starts the application once per process and gives each GUI test a main frame. startApp runs
 * start through a static, which sets the language, brings wx up, and then registers classes,
 * controls and templates in that order. MainFrameTest takes the shared application in SetUp, and
 * TearDown closes the documents before the frame they are shown in.
 */
#include "LorvaneTestApp.h"

#include <wx/init.h>

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "DocTemplates.h"
#include "Registration.h"
#include "ShellDocument.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace lorvane::testing {

namespace {

CLorvaneApp* gStarted = nullptr;

void failOnWxAssertions() {
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            // ADD_FAILURE marks the running test as failed but lets it go on, so one test can
            // report several assertions.
            ADD_FAILURE() << "wx assertion " << file.utf8_string() << ":" << line << ": "
                          << cond.utf8_string() << " " << msg.utf8_string();
        });
}

// The start itself, run once: the interface language is set before the
// translation is read, and wx is up before the classes and controls that
// make windows are registered.
CLorvaneApp* start(const AppStart& s) {
    // Static because wx keeps the argument pointers after this function returns.
    static int argc = 1;
    static std::string name = s.name;
    static char* argv[] = {name.data(), nullptr};
    if (s.failOnWxAssertions) failOnWxAssertions();
    varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", "ru-RU");
    varnik::translation::resetForTest();
    auto* app = new CLorvaneApp;
    // Has to precede wxEntryStart, which would otherwise create an application object itself.
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return nullptr;
    // Registered only after a successful start, as there is then something to clean up.
    std::atexit([] { wxEntryCleanup(); });
    InitTranslation();
    SetTranslationContext(std::u16string_view(u"Просмотр Результатов"));
    if (s.beforeClasses) s.beforeClasses();
    RegisterShellClasses();
    EnsureHostedControlsRegistered();
    if (s.beforeTemplates) s.beforeTemplates();
    return app->AddViewerTemplates() ? app : nullptr;
}

} // namespace

CLorvaneApp* startApp(const AppStart& s) {
    // The static makes start run once, and its result stays: after a failure later calls also give
    // null, and the settings and hooks they pass are ignored.
    static CLorvaneApp* const app = gStarted = start(s);
    return app;
}

CLorvaneApp* startedApp() {
    return gStarted;
}

std::filesystem::path MainFrameTest::freshFolder(const std::string& prefix) {
    // Needs a running test, since current_test_info is null outside one. The process id keeps
    // parallel runs apart.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      (prefix + "-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void MainFrameTest::SetUp() {
    app = startApp(start_);
    ASSERT_NE(app, nullptr);
    frame = new CMainFrame(&block);
    ASSERT_TRUE(size_ ? frame->CreateFrame(u"Просмотр Результатов", *size_)
                      : frame->CreateFrame(u"Просмотр Результатов"));
    app->m_pMainWnd = frame;
    frame->Show();
}

void MainFrameTest::TearDown() {
    closeDocuments();
    closeFrame();
}

// Both steps do nothing of what a SetUp that stopped early left undone.
void MainFrameTest::closeDocuments() {
    if (!app) return;
    app->GetDocManager()->CloseAllDocuments();
    varnik::ui::pumpWx();
}

void MainFrameTest::closeFrame() {
    if (!frame) return;
    // wx deletes a top-level window later, from its event handling, so the pump below is what lets
    // the deletion happen before the next test.
    frame->Destroy();
    varnik::ui::pumpWx();
    app->m_pMainWnd = nullptr;
}

} // namespace lorvane::testing
