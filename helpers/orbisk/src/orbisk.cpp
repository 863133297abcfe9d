#include "orbisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "holmar/holmar.h"
#include "page.h"
#include "varnik/os/log.h"
#include "varnik/os/process.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

struct COrbisk::PageState {
    std::u16string path;
    std::u16string bubbles;
    std::u16string lines;
    // What the last Show put in front of the markers, so the next Show can
    // take it out again and every call stands in the page once.
    std::u16string shownBubbles;
    std::u16string shownLines;
};

namespace {

std::string narrow(const std::u16string& s) {
    return varnik::os::utf16ToUtf8(s);
}

// Makes the page file private to the user before the base library writes into
// it: created with mode 0600, or an existing regular file set to 0600; a
// symbolic link is not followed. `created` tells whether the file is new.
bool preparePrivateFile(const std::u16string& path, bool& created) {
    kfCreatePath(path.c_str());
    const std::string name = narrow(path);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return regular;
}

void replaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
    if (what.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::u16string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

// Writes the page as the text functions write text (UTF-8 with a byte-order
// mark, each line feed as CR LF) through the suite's replacement file, so a
// failed write keeps the old page; a new page is private to the user.
bool writePage(const std::u16string& path, const std::u16string& text) {
    std::string bytes = "\xEF\xBB\xBF";
    const std::string utf8 = narrow(text);
    bytes.reserve(bytes.size() + utf8.size() + utf8.size() / 16);
    for (char c : utf8) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return varnik::os::replaceFileContents(narrow(path), bytes, varnik::os::ReplacementFile::Mode::Replace,
                                           0600) == 0;
}

// Opens the page in the user's browser through xdg-open, found on PATH.
void openInBrowser(const std::u16string& path) {
    std::error_code ec;
    const std::filesystem::path page = std::filesystem::absolute(std::filesystem::path(narrow(path)), ec);
    if (ec) return;
    struct stat st {};
    if (::lstat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    varnik::os::SpawnOptions options;
    options.searchPath = true;
    options.detached = true;
    varnik::os::Child child = varnik::os::spawn({"xdg-open", page.string()}, ec, options);
    if (ec) varnik::os::debugOut("Orbisk: xdg-open could not be started: " + ec.message());
    varnik::os::closeChild(child);
}

} // namespace

COrbisk::COrbisk() : m_State(new PageState) {}

COrbisk::COrbisk(const COrbisk& other) : m_State(new PageState(*other.m_State)) {}

COrbisk::~COrbisk() {
    delete m_State;
}

COrbisk& COrbisk::operator=(const COrbisk& other) {
    if (this != &other) *m_State = *other.m_State;
    return *this;
}

std::u16string COrbisk::Init(std::u16string path) {
    std::u16string result;
    try {
        const std::string& page = orbisk::pageTemplate();
        bool created = false;
        if (!path.empty() && preparePrivateFile(path, created)) {
            if (kfWriteFileBinary(path.c_str(), page.data(), static_cast<uint32_t>(page.size())) == kfOk)
                result = path;
            else if (created)
                ::unlink(narrow(path).c_str()); // a refused path leaves nothing behind
        }
    } catch (...) {
        result.clear();
    }
    m_State->path = result;
    m_State->shownBubbles.clear();
    m_State->shownLines.clear();
    return result;
}

void COrbisk::AddCustomBubble(double latitude, double longitude, std::u16string hintText,
                              std::u16string captionText) {
    m_State->bubbles += orbisk::bubbleCall(latitude, longitude, hintText, captionText);
}

void COrbisk::AddCustomLine(double latitudeStart, double longitudeStart, double latitudeEnd,
                            double longitudeEnd, std::u16string hintText) {
    m_State->lines += orbisk::lineCall(latitudeStart, longitudeStart, latitudeEnd, longitudeEnd, hintText);
}

void COrbisk::AddCustomLines(double* latitudes, double* longitudes, uint32_t count, std::u16string hintText) {
    m_State->lines += orbisk::linesCall(latitudes, longitudes, count, hintText);
}

void COrbisk::Show() {
    try {
        PageState& s = *m_State;
        if (s.path.empty()) return;
        uint32_t size = 0;
        if (kfGetFileSizeInBytes(s.path.c_str(), &size) != kfOk) return;
        std::vector<char16_t> buffer(static_cast<std::size_t>(size) + 1, u'\0');
        if (kfReadFileTextW(s.path.c_str(), buffer.data(), static_cast<int32_t>(buffer.size())) != kfOk)
            return;
        std::u16string text(buffer.data());

        const std::u16string bubbleMarker(orbisk::kBubbleMarker);
        const std::u16string lineMarker(orbisk::kLineMarker);
        if (!s.shownBubbles.empty()) replaceAll(text, s.shownBubbles + bubbleMarker, bubbleMarker);
        if (!s.shownLines.empty()) replaceAll(text, s.shownLines + lineMarker, lineMarker);
        replaceAll(text, bubbleMarker, s.bubbles + bubbleMarker);
        replaceAll(text, lineMarker, s.lines + lineMarker);

        if (!writePage(s.path, text)) return;
        s.shownBubbles = s.bubbles;
        s.shownLines = s.lines;
        openInBrowser(s.path);
    } catch (...) {
        // Show reports nothing; a page that cannot be built is left as it was.
    }
}

void COrbisk::Close() {
    if (!m_State->path.empty()) kfDeleteFileW(m_State->path.c_str());
}
