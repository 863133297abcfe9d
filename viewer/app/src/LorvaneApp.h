// The results viewer's application object: start-up (single instance, the
// six templates, registration, the command line), the hand-over of a file
// from a second start, the application commands and the table keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SingleInstance.h"
#include "varnik/ui/app.h"

class CMainFrame;

// The command line as the framework parses it.
struct LorvaneCommandLine {
    std::u16string fileName; // the first argument that is no switch
    bool embedding = false;  // /Embedding or -Embedding
    bool automation = false; // /Automation
    bool unregister = false; // /Unregister or /UnregServer
    bool print = false;      // /p or /pt: opened (printing asks for a printer)
};
LorvaneCommandLine ParseLorvaneCommandLine(const std::vector<std::u16string>& args);

// A second start's part: hands over the first argument that names an
// existing file (when the first instance's frame exists) and raises that frame.
void HandOverToFirstInstance(SingleInstance& instance, const std::vector<std::u16string>& args);

class CLorvaneApp : public CWinApp {
public:
    CLorvaneApp();
    ~CLorvaneApp() override;

    // The role main() found before the windowing started.
    void AdoptInstance(std::unique_ptr<SingleInstance> instance) { instance_ = std::move(instance); }
    bool InitInstance() override;
    // The document manager and the six templates, from the class table;
    // false (with the template's debug report) when a class is missing.
    bool AddViewerTemplates();
    void AddDocTemplate(std::unique_ptr<CDocTemplate> t);
    int ExitInstance() override;
    bool OnAppCommand(UINT id) override;
    void OnFileNew() override;
    KeyRoute PreTranslateKeyDown(UINT vk, int16_t shift) override;
    std::u16string FrameworkString(UINT id) override;

    // The hand-over: the path in the block, when it names a regular file, is opened.
    void OnOpenPassedFile();
    const std::u16string& PendingOpenPath() const { return pendingOpenPath_; }
    CMainFrame* MainFrame() const;
    SingleInstance* Instance() const { return instance_.get(); }

private:
    std::unique_ptr<SingleInstance> instance_;
    std::u16string pendingOpenPath_;
};
