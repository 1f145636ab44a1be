// The AVX-512 forms of four plain slots (tier_avx512.h), from the squares
// of tile_family.h at four lanes (a tile is 64 elements): the bytes of
// byte_encode_16, byte_decode_16 and byte_decode_generic. Compiled with
// -mavx512f -mavx512bw; called only where the processor runs them. The
// decoders take the AVX2 forms' choices (byte_tiles_avx2.cpp), four lanes
// wide.
#include "transpose_avx512.h"

#include "tier_avx2.h"
#include "tier_avx512.h"
#include "tile_family.h"

namespace {

using V = plait::avx512::avx512_traits;

// As in byte_tiles_avx2.cpp: the plain loop serves the sizes up to 8 and the
// multiples of 16 but 32.
constexpr size_t kPlainUpTo = 8;

bool plain_decodes_faster(size_t e) {
    return e <= kPlainUpTo || e % 16 == 0;
}

// Size 32 as whole elements but in cache when its 32 streams share one cache
// set (m a multiple of 4 KiB), as in byte_tiles_avx2.cpp.
bool whole_elements_decode_faster(size_t n, size_t e) {
    return e == 32 && (n >= plait::vec::kStreamingFrom || n / 32 % 4096 != 0);
}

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

void byte_decode_generic_avx512(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    if (avx2_decodes_as_fast(n)) return byte_decode_generic_avx2(input, n, output, e);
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
