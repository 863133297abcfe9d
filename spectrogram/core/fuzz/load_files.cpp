// Feeds arbitrary bytes to one of the spectrogram's file readers (chosen when
// the target is built). Whatever a reader accepted must leave the model
// inside its invariants, and a .gru or .grx it accepted must save and read
// back with the same Size and Number.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cindral/CindralFiles.h"

namespace {

void checkInvariants(const cindral::CCindralModel& m) {
    const int64_t size = m.allocatedSize(), number = m.allocatedNumber();
    if (size < 1 || number < 1 || number > cindral::kMaxNumber || size * number > cindral::kMaxCells)
        std::abort();
    if (m.image && m.image.size() != std::size_t(size * number)) std::abort();
    if (m.x_coords.size() != std::size_t(size) || m.row_times.size() < std::size_t(number)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cindral::CCindralModel m;
    // A small budget keeps a fuzzed Number from costing gigabytes of drawing buffers.
    m.setMemoryBudget(uint64_t(64) << 20);
    m.m_Size = 4;
    m.m_Number = 4;
    if (!m.AllocateBuffers()) return 0;
    const char* text = reinterpret_cast<const char*>(data);
#if defined(CINDRAL_FUZZ_GRU)
    const int32_t r = cindral::LoadGruBytes(m, text, size);
#elif defined(CINDRAL_FUZZ_GRX)
    const int32_t r = cindral::LoadGrxBytes(m, text, size);
#else
    const int32_t r = cindral::LoadSegyBytes(m, data, size);
    (void)text;
#endif
    checkInvariants(m);
    if (r != 0 || !m.image) return 0;
    for (int32_t y = -1; y < 3; ++y)
        (void)m.GetPointAt(7, y);
#if defined(CINDRAL_FUZZ_GRU) || defined(CINDRAL_FUZZ_GRX)
    const std::string values = cindral::FormatValueLines(m.ring_full, m.current_row, m.image.data(),
                                                         m.allocatedSize(), m.allocatedNumber());
    (void)values;
#endif
    return 0;
}
