// The AVX2 forms of three plain slots (tier_avx2.h), from the squares of
// tile_family.h: the bytes of byte_encode_16, byte_decode_16 and
// byte_decode_generic. Compiled with -mavx2; called only where the processor
// runs AVX2. The generic encoder stays plain: it measured faster than the
// squares (doc/performance.md).
#include "transpose_avx2.h"

#include "tier_avx2.h"
#include "tile_family.h"

namespace {

using V = plait::avx2::avx2_traits;

// Up to this size a 16-byte column group would mostly move padding, and the
// plain loop's halves of 8 streams beat the squares for the multiples of 16
// but 32: the plain loop serves those sizes.
constexpr size_t kPlainUpTo = 8;

bool plain_decodes_faster(size_t e) {
    return e <= kPlainUpTo || e % 16 == 0;
}

// Size 32 as whole elements of two column groups (decode_whole), except in
// cache when its 32 streams share one cache set (m a multiple of 4 KiB):
// there the plain loop's halves of 8 streams measured faster (30 against 24
// GB/s at 256 KiB), and out of cache the whole elements' streaming stores
// (doc/performance.md).
bool whole_elements_decode_faster(size_t n, size_t e) {
    return e == 32 && (n >= plait::vec::kStreamingFrom || n / 32 % 4096 != 0);
}

}  // namespace

extern "C" {

void byte_encode_16_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    plait::tile_family::encode<V, 16>(input, n, output, 16);
}

// Whole elements of one column group: in cache 1.2 to 1.5 times the plain
// halves of 8 streams, out of cache twice (streaming stores).
void byte_decode_16_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    const size_t done = plait::tile_family::decode_whole<V, 1>(input, n, output);
    plait::generic::decode_rest(input, n, output, 16, done);
}

void byte_decode_generic_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    if (whole_elements_decode_faster(n, e)) {
        const size_t done = plait::tile_family::decode_whole<V, 2>(input, n, output);
        return plait::generic::decode_rest(input, n, output, 32, done);
    }
    if (e == 12) {
        const size_t done = plait::tile_family::decode_tiles_12<V>(input, n, output);
        return plait::generic::decode_rest(input, n, output, 12, done);
    }
    if (plain_decodes_faster(e)) return byte_decode_generic(input, n, output, e);
    plait::tile_family::decode<V, 0>(input, n, output, e);
}

}  // extern "C"
