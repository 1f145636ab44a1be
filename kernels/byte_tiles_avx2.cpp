// The AVX2 forms of four plain slots (tier_avx2.h), from the squares of
// tile_family.h: the bytes of byte_encode_16, byte_decode_16,
// byte_encode_generic and byte_decode_generic. Compiled with -mavx2; called
// only where the processor runs AVX2.
#include "transpose_avx2.h"

#include "tier_avx2.h"
#include "tile_family.h"

namespace {

using V = plait::avx2::avx2_traits;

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

void byte_encode_generic_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::tile_family::encode_generic<V>(input, n, output, e);
}

void byte_decode_generic_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::tile_family::decode_generic<V>(input, n, output, e);
}

}  // extern "C"
