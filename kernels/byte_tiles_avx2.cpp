// The AVX2 forms of two plain slots (tier_avx2.h), from the squares of
// tile_family.h: the bytes of byte_encode_16 and of byte_decode_generic.
// Compiled with -mavx2; called only where the processor runs AVX2. The other
// directions stay plain: the size-16 decoder's SSE2 halves of 8 streams
// measured faster than the squares, and so did the plain generic encoder
// (doc/performance.md).
#include "transpose_avx2.h"

#include "tier_avx2.h"
#include "tile_family.h"

namespace {

using V = plait::avx2::avx2_traits;

// Up to this size a 16-byte column group would mostly move padding, and the
// plain loop's halves of 8 streams beat the squares for the multiples of 16:
// the plain loop serves those sizes.
constexpr size_t kPlainUpTo = 8;

bool plain_decodes_faster(size_t e) {
    return e <= kPlainUpTo || e % 16 == 0;
}

}  // namespace

extern "C" {

void byte_encode_16_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    plait::tile_family::encode<V, 16>(input, n, output, 16);
}

void byte_decode_generic_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    if (plain_decodes_faster(e)) return byte_decode_generic(input, n, output, e);
    plait::tile_family::decode<V, 0>(input, n, output, e);
}

}  // extern "C"
