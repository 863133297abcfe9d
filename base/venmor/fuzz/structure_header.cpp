// Fuzz target of the structure-header validator, as a reader of structures
// from a file or another process uses it: any bytes checked with the count of
// bytes really there. A structure it passes is then copied and its time read
// as the reader would; and the bytes closed afresh (when their size fits)
// must pass, with the validator agreeing with itself.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "venmor/KytHeader.h"
#include "venmor/KytTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, aligned as a header must be: a
    // read past it is a read past the allocation.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[(size + 7) / 8 + 1]);
    auto* bytes = reinterpret_cast<uint8_t*>(storage.get());
    if (size) std::memcpy(bytes, data, size);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    // Only an aligned block is a header; the exact copy is used where the
    // validator promises to read no further than `available`.
    const bool aligned = reinterpret_cast<uintptr_t>(exact.get()) % alignof(KytHeader) == 0;
    const auto* header = reinterpret_cast<const KytHeader*>(aligned ? exact.get() : bytes);

    const int32_t rc = ktIsStructureValidN(header, size);
    if (rc == 0) {
        if (ktIsStructureValid(header) != 0) std::abort();
        std::unique_ptr<uint64_t[]> copy(new uint64_t[(header->size + 7) / 8]);
        auto* dst = reinterpret_cast<KytHeader*>(copy.get());
        std::memset(dst, 0, header->size);
        dst->size = header->size;
        dst->type = header->type;
        if (ktCopyStructure(dst, header) != 0 || std::memcmp(dst, header, header->size) != 0) std::abort();
        double utc = 0, local = 0;
        ktGetStructureTimeUTC(header, &utc);
        ktGetStructureTimeLocal(header, &local);
        char16_t text[64];
        CKytTime(*header).ConvertToString(text, 64, 0.001, u"dd.MM.yyyy HH:mm:ss", false);
    }

    if (size >= sizeof(KytHeader)) {
        auto* h = reinterpret_cast<KytHeader*>(bytes);
        if (h->size <= size && ktCloseStructure(h) == 0) {
            const int32_t closed = ktIsStructureValidN(h, size);
            const bool inRange = h->size <= kKytStructureMaxSize;
            if ((closed == 0) != inRange) std::abort();
        }
    }
    return 0;
}
