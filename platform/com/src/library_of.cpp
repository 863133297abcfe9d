// Kept in its own file so only libraries that define the exports pull in the
// process functions.
#include "varnik/com/module.h"

#include "varnik/os/process.h"

namespace varnik::com::detail {
std::filesystem::path libraryOf(const void* address) {
    return os::modulePath(address);
}
} // namespace varnik::com::detail
