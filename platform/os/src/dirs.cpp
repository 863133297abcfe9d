// Directories of the running user. The runtime directory is checked on every
// call rather than cached: a test or a caller may point VARNIK_RUNTIME_DIR
// elsewhere, and a directory swapped under us must be refused again.
#include "varnik/os/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varnik::os {

namespace {

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

fs::path homeDir() {
    std::string home = envOr("HOME");
    if (!home.empty()) return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Creates the directory and its missing parents, each with mode 0700, one
// mkdir at a time. The umask is never touched: it belongs to the whole
// process, and another thread setting and restoring it at the same moment
// would leave it changed for good.
void makeDirs(const fs::path& p, std::error_code& ec) {
    ec.clear();
    if (p.empty()) return;
    if (mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return;
    if (errno != ENOENT) {
        ec.assign(errno, std::generic_category());
        return;
    }
    const fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return;
    }
    makeDirs(parent, ec);
    if (ec) return;
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) ec.assign(errno, std::generic_category());
}

// Creates the directory (and its parents) with mode 0700; an existing one is
// kept as it is.
fs::path ensureDir(const fs::path& p) {
    std::error_code ec;
    makeDirs(p, ec);
    return p;
}

fs::path userDir(const char* env, const char* xdgEnv, const fs::path& xdgDefault, const char* sub) {
    std::string v = envOr(env);
    if (!v.empty()) return ensureDir(v);
    std::string xdg = envOr(xdgEnv);
    fs::path base = xdg.empty() ? homeDir() / xdgDefault : fs::path(xdg);
    return ensureDir(base / sub);
}

} // namespace

fs::path runtimeDir(std::error_code& ec) {
    ec.clear();
    fs::path dir;
    std::string v = envOr("VARNIK_RUNTIME_DIR");
    // A directory named by VARNIK_RUNTIME_DIR is the caller's choice and keeps
    // its mode; the default ones are ours alone.
    const bool named = !v.empty();
    if (named)
        dir = v;
    else if (std::string xdg = envOr("XDG_RUNTIME_DIR"); !xdg.empty())
        dir = fs::path(xdg) / "varnik";
    else
        dir = "/tmp/varnik-" + std::to_string(getuid());

    // A parent may be missing (VARNIK_RUNTIME_DIR under a fresh tree).
    makeDirs(dir, ec);
    if (ec) return {};
    // O_NOFOLLOW: a symbolic link planted in /tmp must not lead us into
    // someone else's directory; the checks and the mode change go through the
    // descriptor, so the directory cannot be swapped between them.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ec = errno == ELOOP || errno == ENOTDIR ? std::make_error_code(std::errc::not_a_directory)
                                                : std::error_code(errno, std::generic_category());
        return {};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ec.assign(errno, std::generic_category());
        ::close(fd);
        return {};
    }
    // Another user's directory, or one others may write (they could have
    // planted anything in it), is refused. A default directory of ours that
    // others may merely read or enter (made by hand, or by an older run) is
    // closed to them: the names in it tell what runs, and it is for us alone.
    bool refused = st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!refused && !named && (st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 07700) != 0) refused = true;
    ::close(fd);
    if (refused) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    return dir;
}

fs::path runtimeDir() {
    std::error_code ec;
    fs::path p = runtimeDir(ec);
    if (ec) throw std::system_error(ec, "runtime directory refused");
    return p;
}

fs::path configDir() {
    return userDir("VARNIK_CONFIG_DIR", "XDG_CONFIG_HOME", ".config", "varnik");
}
fs::path dataDir() {
    return userDir("VARNIK_DATA_DIR", "XDG_DATA_HOME", ".local/share", "varnik");
}
fs::path logDir() {
    std::string v = envOr("VARNIK_LOG_DIR");
    if (!v.empty()) return ensureDir(v);
    std::string xdg = envOr("XDG_STATE_HOME");
    fs::path base = xdg.empty() ? homeDir() / ".local/state" : fs::path(xdg);
    return ensureDir(base / "varnik" / "log");
}

} // namespace varnik::os
