// The frames a post office socket reads from a peer, cut from a stream that
// arrives in pieces of any size: every frame decodes, is judged, and encodes
// back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "postoffice_format.h"

using namespace varnik::os::postoffice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the size of the pieces the stream arrives in.
    const std::size_t piece = 1 + data[0] % 97;
    ++data;
    --size;
    FrameReader reader;
    std::size_t fed = 0;
    while (fed < size) {
        const std::size_t n = std::min(piece, size - fed);
        if (!reader.feed(data + fed, n)) return 0;
        Frame f;
        while (reader.next(f)) {
            (void)checkRequest(f);
            uint8_t bytes[kFrameSize];
            encodeFrame(f, bytes);
            const Frame back = decodeFrame(bytes);
            if (back.kind != f.kind || back.serial != f.serial || back.window != f.window ||
                back.code != f.code || back.wParam != f.wParam || back.lParam != f.lParam ||
                back.acceptBy != f.acceptBy || back.x != f.x || back.y != f.y || back.width != f.width ||
                back.height != f.height)
                std::abort();
        }
        fed += n;
    }
    if (reader.pending() != size % kFrameSize) std::abort();
    return 0;
}
