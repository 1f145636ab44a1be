// The AVX2 tier's delta passes (delta_family.h), a 16-byte lane at a time
// as in every tier.
#include "transpose_avx2.h"

#include "delta_family.h"
#include "delta_passes.h"

extern "C" {

void delta_encode_avx2(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    plait::delta::encode<plait::avx2::avx2_traits>(src, n, dst, prev);
}

uint8_t running_sum_avx2(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    return plait::delta::running_sum<plait::avx2::avx2_traits>(src, n, dst, carry);
}

PLAIT_BYTE_DELTA_KERNELS(plait::avx2::avx2_traits, _avx2)

}  // extern "C"
