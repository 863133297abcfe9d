/*
 * Finds a program's help file and runs a viewer on it, keeping the viewer processes so that they
 * can be ended later. InitHelp gets the folder from the path library and passes it to
 * FindHelpFile, which fills in the program name, the viewer, the help file and the message.
 * RunViewer works from these members, so one of the two has to run first. Started viewers collect
 * in m_viewers, which is cleared of ended ones before each start and terminated by the destructor.
 */
#include "varnik/help_launcher.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "holmar/holmar.h"
#include "varnik/os/log.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

constexpr int kHelpDirBuffer = 260;

// A bare name is looked up along PATH; a path must name an executable file.
std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        // Without another colon, substr takes the whole rest and dirs becomes empty, which ends
        // the loop.
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue; // an empty entry would mean the current directory
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

} // namespace

CHelpLauncher::CHelpLauncher() = default;

CHelpLauncher::~CHelpLauncher() {
    for (varnik::os::Child& c : m_viewers)
        varnik::os::terminateChild(c, 500);
}

bool CHelpLauncher::InitHelp() {
    wchar_t buffer[kHelpDirBuffer] = {};
    std::u16string dir;
    // On any other result dir stays empty, and the file names are then relative to the current
    // directory.
    if (kpQueryDirHelp(buffer, kHelpDirBuffer) == 0) dir = varnik::os::wideToUtf16(buffer);
    const bool found = FindHelpFile(dir);
    // FindHelpFile resets the message, so the note about the folder can only be put in front
    // afterwards.
    if (!found && dir.empty())
        m_strMessage = TranslateText(u"Папка справки не задана") + u". " + m_strMessage;
    return found;
}

bool CHelpLauncher::FindHelpFile(const std::u16string& directory) {
    m_strProgramName = varnik::os::utf8ToUtf16(varnik::os::executablePath().filename().string());
    std::string viewer =
        varnik::os::settings::getString(varnik::os::Root::Machine, varnik::os::kProductKey, "HelpViewer")
            .value_or("xdg-open");
    m_strViewer = varnik::os::utf8ToUtf16(findProgram(viewer));

    std::u16string suffix;
    std::u16string target = GetTargetLanguage();
    // "es-ES" gives the suffix "_es". Russian files carry none, and a tag without a hyphen gives
    // none either.
    if (std::size_t hyphen = target.find(u'-'); hyphen != std::u16string::npos) {
        std::u16string language = target.substr(0, hyphen);
        if (language != u"ru") suffix = u"_" + language;
    }
    m_strHelpFile.clear();
    m_strMessage.clear();
    std::u16string own = directory + m_strProgramName + suffix + u".chm";
    std::u16string common = directory + u"help_varnik" + suffix + u".chm";
    // The program's own file wins. The common one gets the program's page appended, which
    // RunViewer cuts off again.
    if (kfFileExistsW(own.c_str()) == 1)
        m_strHelpFile = own;
    else if (kfFileExistsW(common.c_str()) == 1)
        m_strHelpFile = common + u"::" + m_strProgramName + u".htm";
    else
        m_strMessage = TranslateText(u"Файл справки не найден") + u": " + own + u", " + common;
    return !m_strHelpFile.empty();
}

void CHelpLauncher::reapViewers() {
    std::vector<varnik::os::Child> running;
    for (varnik::os::Child& c : m_viewers) {
        // A wait time of 0 keeps this from blocking on a running viewer; an ended one is
        // recognised by a pid that is no longer positive.
        varnik::os::waitChild(c, 0);
        if (c.pid > 0) running.push_back(c);
    }
    m_viewers = std::move(running);
}

bool CHelpLauncher::RunViewer() {
    if (m_strHelpFile.empty()) {
        // The message is empty here only when no search has run yet, since a failed search leaves
        // its own text.
        if (m_strMessage.empty()) m_strMessage = TranslateText(u"Файл справки не найден");
        return fail();
    }
    if (m_strViewer.empty()) {
        // m_strViewer is empty, so the setting is read again to name the program that was looked
        // for.
        m_strMessage =
            TranslateText(u"Программа просмотра справки не найдена") + u": " +
            varnik::os::utf8ToUtf16(varnik::os::settings::getString(varnik::os::Root::Machine,
                                                                    varnik::os::kProductKey, "HelpViewer")
                                        .value_or("xdg-open"));
        return fail();
    }
    m_strMessage.clear();
    reapViewers();
    // The viewer gets the help file itself: it cannot address a page inside it.
    std::u16string file = m_strHelpFile.substr(0, m_strHelpFile.find(u"::"));
    std::error_code ec;
    varnik::os::Child child =
        varnik::os::spawn({varnik::os::utf16ToUtf8(m_strViewer), varnik::os::utf16ToUtf8(file)}, ec);
    if (ec || child.pid <= 0) {
        m_strMessage =
            TranslateText(u"Не удалось запустить программу просмотра справки") + u": " + m_strViewer;
        return fail();
    }
    m_viewers.push_back(child);
    return true;
}

// Callers set m_strMessage first; the false result lets them log and leave in one statement.
bool CHelpLauncher::fail() {
    varnik::os::eventLog(varnik::os::Severity::Warning, varnik::os::utf16ToUtf8(m_strProgramName),
                         varnik::os::utf16ToUtf8(m_strMessage));
    return false;
}

std::vector<int> CHelpLauncher::ViewerIds() const {
    std::vector<int> ids;
    for (const varnik::os::Child& c : m_viewers)
        ids.push_back(c.pid);
    return ids;
}
