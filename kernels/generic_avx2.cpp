// The generic loops with AVX2: the bytes of byte_encode_generic and
// byte_decode_generic for every element size. Compiled with -mavx2; called
// only where the processor runs AVX2.
#include "byte_tiles_avx2.h"
#include "generic_loops.h"
#include "kernels.h"

namespace {

// Up to this size a 16-byte column group would mostly move padding: the
// plain loops serve those sizes (compiled for AVX2 they measured slower).
constexpr uint32_t kPlainUpTo = 8;

}  // namespace

extern "C" {

void byte_encode_generic_avx2(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    if (e <= kPlainUpTo) return byte_encode_generic(input, n, output, e);
    plait::avx2::encode<0>(input, n, output, e);
}

void byte_decode_generic_avx2(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    if (e <= kPlainUpTo) return byte_decode_generic(input, n, output, e);
    plait::avx2::decode<0>(input, n, output, e);
}

}  // extern "C"
