// The dictionary blob's layout and the checks that make every read of it stay
// inside it, and the test hook that points the library at another blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lexmar {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kBlockHead = 184; // size, entries, u16[88] tag
inline constexpr std::size_t kTagUnits = 88;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kRecordHead = 12; // size, text length, key length, phrase
inline constexpr char16_t kContextMark = u'\u2606';

static_assert(kBlockHead == 8 + 2 * kTagUnits);

// Points the library at a blob (the caller keeps it alive) and selects the
// languages as loading does; nullptr unloads. False when the header, a block's
// head or a block's index and offset table fail the checks: the dictionary is
// then unloaded and one line goes to the event log. The records are checked
// by the lookups that reach them: a damaged one fails that lookup with -501
// and one line to the event log.
bool useDictionary(const uint8_t* data, std::size_t size);
// The blob built into the library.
const uint8_t* embeddedDictionary(std::size_t& size);

} // namespace lexmar
