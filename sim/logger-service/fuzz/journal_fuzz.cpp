// Fuzz target of the journal a service killed mid-pass leaves: the input is
// the journal file. It is read as a starting service reads it, and when it is
// a journal, the pass it records is finished against a mapping of zeroed
// rings (whose read positions decide between moving them on and cutting the
// files back). A root that is relative and stays below its folder is followed
// inside a scratch folder, where the file of the zeroed slots' stream exists;
// any other root only has its journal read.
#include <fcntl.h>
#include <sys/mman.h>

#include "service.h"

namespace {

uint8_t* mapping() {
    static uint8_t* view = [] {
        void* p = ::mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }();
    return view;
}

bool stays(const std::string& root) {
    if (root.empty() || root.front() == '/') return false;
    return root.find("..") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The journal lives in the runtime directory: one of this process's own,
    // so parallel fuzzing processes never read each other's.
    static const bool own = [] {
        const std::filesystem::path run = fuzzing::scratch() / "run";
        std::error_code ec;
        std::filesystem::create_directory(run, ec);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all, ec);
        return ::setenv("VARNIK_RUNTIME_DIR", run.c_str(), 1) == 0;
    }();
    (void)own;
    const std::string journal = JournalPath();
    if (journal.empty() || !mapping()) return 0;
    if (!fuzzing::writeFile(journal, data, size)) return 0;
    const std::optional<Journal> j = ReadJournal(journal);
    if (!j || !stays(j->root)) {
        ::unlink(journal.c_str());
        return 0;
    }
    // The zeroed slots' stream file, longer than any length a journal records
    // for it would be short of.
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(fuzzing::scratch().c_str()) != 0) {
        if (home >= 0) ::close(home);
        return 0;
    }
    const std::string file = SlotFile(Folder(j->root), *SlotAt(mapping(), 0));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    static const uint8_t kBytes[512] = {};
    fuzzing::writeFile(file, kBytes, sizeof kBytes);
    Service service(mapping(), nullptr, "tree/");
    service.Recover();
    std::filesystem::remove_all(Folder(j->root) + "1970", ec);
    if (::fchdir(home) != 0) std::abort();
    ::close(home);
    for (const auto& e : j->entries)
        StoreRelaxed(SlotAt(mapping(), e.slot)->read_pos, 0);
    return 0;
}
