// The other process of the one-copy test, linked like the program it checks
// (device library, logger-service client, structure logger):
//   one_copy_helper lock NAME        tries the named mutex at once: exits 0
//                                    when it got it, 1 when it is busy
//   one_copy_helper holder NAME PID  exits 0 when process PID holds the hold
//                                    (0: nobody), else 1
//   one_copy_helper crash            installs the crash handler through
//                                    Venmor twice, with the three libraries'
//                                    state loaded, and faults
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>

#include "tabrel/logger.h"
#include "tabrix/tabrix.h"
#include "varnik/os/hold.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/quorin.h"
#include "venmor/KytTools.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "lock" && argc >= 3) {
        std::error_code ec;
        auto mutex = varnik::os::NamedMutex::open(argv[2], ec);
        if (!mutex) return 3;
        const auto r = mutex->lock(0);
        const bool got = r == varnik::os::WaitResult::Acquired || r == varnik::os::WaitResult::Abandoned;
        if (got) mutex->unlock();
        return got ? 0 : 1;
    }
    if (mode == "holder" && argc >= 4) return varnik::os::Hold::holder(argv[2]) == std::atoi(argv[3]) ? 0 : 1;
    if (mode == "crash") {
        ktInitCreateDumpWhenException();
        CTabrix client(true);
        KOpen(13, 0);
        ktInitCreateDumpWhenException();
        std::raise(SIGSEGV);
        return 4;
    }
    return 2;
}
