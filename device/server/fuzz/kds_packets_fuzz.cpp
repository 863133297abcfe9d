// The server's bytes as the guest reads them: cut into reads of varying
// sizes (the first byte picks them), framed, and every packet applied to the
// device views.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "guest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace kds = varnik::quorin::kds;
    if (size == 0) return 0;
    uint32_t seed = data[0] | 1u;
    ++data;
    --size;
    kds::party::Framer framer;
    kds::Views views;
    while (size > 0) {
        seed = seed * 1103515245u + 12345u;
        std::size_t n = std::min<std::size_t>({size, framer.tailSize(), 1 + (seed >> 16) % 700});
        std::memcpy(framer.tail(), data, n);
        data += n;
        size -= n;
        bool ok = framer.consume(n, [&](const uint8_t* p, uint32_t length) { views.apply(p, length); });
        if (!ok) views.clear(); // the guest drops the connection and its views
    }
    return 0;
}
