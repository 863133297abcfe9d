// Every case runs in one fixed zone without daylight saving (UTC+3), so the
// local times in .anp and CSV fixtures are the same on every machine.
#include <cstdlib>
#include <ctime>

namespace {

struct FixedZone {
    FixedZone() {
        ::setenv("TZ", "MSK-3", 1);
        ::tzset();
    }
} fixedZone;

} // namespace
