// The AVX-512 forms of four plain slots (tier_avx512.h), from the squares
// of tile_family.h at four lanes (a tile is 64 elements): the bytes of
// byte_encode_16, byte_decode_16, byte_encode_generic and
// byte_decode_generic. Compiled with -mavx512f -mavx512bw; called only where
// the processor runs them. The decoders take the AVX2 forms' choices of
// shape, four lanes wide.
#include "transpose_avx512.h"

#include "tier_avx2.h"
#include "tier_avx512.h"
#include "tile_family.h"

namespace {

using V = plait::avx512::avx512_traits;

// Out of cache the wider registers gained nothing: from where the decoders
// stream, the AVX-512 forms of sizes 12, 16 and 32 measured 0.78 to 1.04 of
// the AVX2 ones (doc/performance.md), so those serve there. The AVX-512 tier
// is installed only where AVX2 runs.
bool avx2_decodes_as_fast(size_t n) {
    return n >= plait::vec::kStreamingFrom;
}

}  // namespace

extern "C" {

void byte_encode_16_avx512(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    plait::tile_family::encode<V, 16>(input, n, output, 16);
}

void byte_decode_16_avx512(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    if (avx2_decodes_as_fast(n)) return byte_decode_16_avx2(input, n, output, 16);
    const size_t done = plait::tile_family::decode_whole<V, 1>(input, n, output);
    plait::generic::decode_rest(input, n, output, 16, done);
}

void byte_encode_generic_avx512(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::tile_family::encode_generic<V>(input, n, output, e);
}

void byte_decode_generic_avx512(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    if (avx2_decodes_as_fast(n)) return byte_decode_generic_avx2(input, n, output, e);
    plait::tile_family::decode_generic<V>(input, n, output, e);
}

}  // extern "C"
