// The generic decoder with AVX2: the bytes of byte_decode_generic for every
// element size. Compiled with -mavx2; called only where the processor runs
// AVX2. There is no AVX2 generic encoder: its tiles measured slower than the
// plain encoder's (doc/performance.md).
#include "byte_tiles_avx2.h"
#include "tier_avx2.h"

namespace {

// Up to this size a 16-byte column group would mostly move padding, and the
// plain loop's halves of 8 streams beat these tiles for the multiples of 16:
// the plain loop serves those sizes.
constexpr size_t kPlainUpTo = 8;

bool plain_decodes_faster(size_t e) {
    return e <= kPlainUpTo || e % 16 == 0;
}

}  // namespace

extern "C" void byte_decode_generic_avx2(const uint8_t *input, size_t n, uint8_t *output,
                                         size_t e) {
    if (plain_decodes_faster(e)) return byte_decode_generic(input, n, output, e);
    plait::avx2::decode<0>(input, n, output, e);
}
