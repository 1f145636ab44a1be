// The AVX-512 form of the plain size-16 encoder (tier_avx512.h), from the
// squares of tile_family.h at four lanes: a tile is one run of 64 elements.
// Compiled with -mavx512f -mavx512bw; called only where the processor runs
// them.
#include "transpose_avx512.h"

#include "tier_avx512.h"
#include "tile_family.h"

extern "C" void byte_encode_16_avx512(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    plait::tile_family::encode<plait::avx512::avx512_traits, 16>(input, n, output, 16);
}
