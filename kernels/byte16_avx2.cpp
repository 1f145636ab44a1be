// Element size 16 with AVX2: the bytes of byte_encode_16. Compiled with
// -mavx2; called only where the processor runs AVX2. The decoder stays the
// plain one, whose SSE2 halves of 8 streams measured faster than these tiles
// (doc/performance.md).
#include "byte_tiles_avx2.h"
#include "tier_avx2.h"

extern "C" void byte_encode_16_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    plait::avx2::encode<16>(input, n, output, 16);
}
