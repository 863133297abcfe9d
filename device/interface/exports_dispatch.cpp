// The exports that only dispatch: each finds its type's row and calls the
// entry of its operation (operations.def), or answers 0xFF00.
#include "dispatch.h"
#include "varnik/quorin/quorin.h"

using namespace varnik::quorin;

extern "C" {

// Expands to nothing, so the entries listed in operations.def yield no code here and only the
// three macros below generate functions.
#define QUORIN_OP(entry, signature)
// Parameters and arguments arrive with their own parentheses, which is why none are written around
// them here. The entry is a template argument, fixed at compile time for each export.
#define QUORIN_EXPORT(name, entry, parameters, arguments)                                                    \
    int32_t name parameters {                                                                                \
        return dispatch<&Operations::entry> arguments;                                                       \
    }
// Same shape as above, but routed through dispatchType instead of dispatch.
#define QUORIN_TYPE_EXPORT(name, entry, parameters, arguments)                                               \
    int32_t name parameters {                                                                                \
        return dispatchType<&Operations::entry> arguments;                                                   \
    }
// Turns a bit number into a mask, so the export shares an entry that takes masks.
#define QUORIN_BIT_FORM(name, entry)                                                                         \
    int32_t name(int32_t type, int32_t index, int32_t bit) {                                                 \
        return dispatch<&Operations::entry>(type, index, bitMask(bit));                                      \
    }
#include "operations.def"
#undef QUORIN_OP
#undef QUORIN_EXPORT
#undef QUORIN_TYPE_EXPORT
#undef QUORIN_BIT_FORM

} // extern "C"
