// The named layouts through plait_encode and plait_decode, the delta layouts
// beside the layouts they are made of, as the installed tier runs them.
#include "bench_util.h"
#include "plait.h"

namespace {

template <int Layout, bool Decode>
void named(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    (Decode ? plait_decode : plait_encode)(Layout, in, n, out, e);
}

// Sizes 2, 4 and 8, and 12 for the byte layouts: a size of no one-pass
// kernel.
template <int Layout>
void add(const char *name, bool odd) {
    for (uint32_t e : {2u, 4u, 8u, 12u}) {
        if (e == 12 && !odd) continue;
        const std::string size = std::to_string(e);
        bench::register_transform("layouts", std::string(name) + "_encode_" + size,
                                  named<Layout, false>, e);
        bench::register_transform("layouts", std::string(name) + "_decode_" + size,
                                  named<Layout, true>, e);
    }
}

[[maybe_unused]] const bool registered = [] {
    add<PLAIT_LAYOUT_BYTE>("byte", true);
    add<PLAIT_LAYOUT_BYTE_DELTA>("byte-delta", true);
    add<PLAIT_LAYOUT_NIBBLE>("nibble", false);
    add<PLAIT_LAYOUT_NIBBLE_DELTA>("nibble-delta", false);
    return true;
}();

}  // namespace
