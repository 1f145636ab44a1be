// The AVX-512 tier's delta passes (delta_family.h), four 16-byte lanes a
// register.
#include "transpose_avx512.h"

#include "delta_family.h"
#include "delta_passes.h"

extern "C" {

void delta_encode_avx512(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    plait::delta::encode<plait::avx512::avx512_traits>(src, n, dst, prev);
}

uint8_t running_sum_avx512(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    return plait::delta::running_sum<plait::avx512::avx512_traits>(src, n, dst, carry);
}

PLAIT_BYTE_DELTA_KERNELS(plait::avx512::avx512_traits, _avx512)

}  // extern "C"
