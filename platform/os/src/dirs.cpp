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

// Creates the directory (and its parents) with mode 0700; an existing one is
// kept as it is.
fs::path ensureDir(const fs::path& p) {
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        mode_t old = umask(077);
        fs::create_directories(p, ec);
        umask(old);
    }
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
    if (!v.empty())
        dir = v;
    else if (std::string xdg = envOr("XDG_RUNTIME_DIR"); !xdg.empty())
        dir = fs::path(xdg) / "varnik";
    else
        dir = "/tmp/varnik-" + std::to_string(getuid());

    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // A parent may be missing (VARNIK_RUNTIME_DIR under a fresh tree).
        std::error_code cec;
        mode_t old = umask(077);
        fs::create_directories(dir, cec);
        umask(old);
        if (cec) {
            ec = cec;
            return {};
        }
    }
    struct stat st {};
    // lstat: a symbolic link planted in /tmp must not lead us into someone
    // else's directory.
    if (lstat(dir.c_str(), &st) != 0) {
        ec.assign(errno, std::generic_category());
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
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
