// The help launcher of a program's main window: finds the program's help file
// in the interface language, starts a viewer on it, and closes the viewers it
// started when it is destroyed.
//
// The viewer program comes from the settings store (machine root, product
// key, value "HelpViewer"), default "xdg-open", and is started with an
// argument vector, never through a shell. Each started viewer is kept by its
// pidfd, so ending it can never hit a process that reused its id. xdg-open
// hands the file to the desktop's viewer and exits, so a viewer it reached
// outlives the program. Link it with varnik_use_help(<target>), after
// varnik_use_translation: the language comes from GetTargetLanguage.
#pragma once

#include <string>
#include <vector>

#include "varnik/os/process.h"

class CHelpLauncher {
public:
    CHelpLauncher();
    ~CHelpLauncher();
    CHelpLauncher(const CHelpLauncher&) = delete;
    CHelpLauncher& operator=(const CHelpLauncher&) = delete;

    // Call once when the owning window is created: true when a help file was found.
    bool InitHelp();
    // Call from the Help command: true when a viewer was started.
    bool RunViewer();

    // Looks in directory (ending with '/', or empty for relative names) for
    // <program>[_lang].chm, else help_varnik[_lang].chm::<program>.htm.
    bool FindHelpFile(const std::u16string& directory);
    const std::u16string& GetHelpFile() const { return m_strHelpFile; }
    const std::u16string& GetProgramName() const { return m_strProgramName; }
    // Why the last InitHelp, FindHelpFile or RunViewer found or started
    // nothing, in the interface language, naming the files or the viewer it
    // looked for (for the host to show); empty when it succeeded. A failed
    // RunViewer also writes it to the event log.
    const std::u16string& Message() const { return m_strMessage; }
    // The viewers still kept (for tests).
    std::vector<int> ViewerIds() const;

private:
    void reapViewers();
    bool fail(); // logs the message; false

    std::u16string m_strProgramName;
    std::u16string m_strViewer; // the viewer program; empty when none is found
    std::u16string m_strHelpFile;
    std::u16string m_strMessage;
    std::vector<varnik::os::Child> m_viewers;
};
