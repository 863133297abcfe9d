// Linked into every test binary: before any test runs, the process gets fresh
// runtime, configuration, data and log directories of its own, so tests never
// see the user's settings or each other's shared objects, and may run in
// parallel. Child processes inherit them through the environment. Set
// VARNIK_KEEP_SANDBOX=1 to keep the directories for a look after the run.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Sandbox {
    std::string root;
    pid_t owner = 0;

    Sandbox() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/varnik-test-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        root = tmpl;
        owner = getpid();
        for (auto [var, sub] : {std::pair{"VARNIK_RUNTIME_DIR", "run"},
                                {"VARNIK_CONFIG_DIR", "config"},
                                {"VARNIK_DATA_DIR", "data"},
                                {"VARNIK_LOG_DIR", "log"}}) {
            std::string dir = root + "/" + sub;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            setenv(var, dir.c_str(), 1);
        }
        setenv("VARNIK_NONINTERACTIVE", "1", 1);
    }
    ~Sandbox() {
        if (root.empty() || getpid() != owner || std::getenv("VARNIK_KEEP_SANDBOX")) return;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Sandbox sandbox;

} // namespace
