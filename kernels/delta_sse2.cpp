// The SSE2 delta passes (delta_family.h).
#include "delta_family.h"
#include "delta_passes.h"
#include "transpose_sse2.h"

extern "C" {

void delta_encode_sse2(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    plait::delta::encode<plait::vec::sse2_traits>(src, n, dst, prev);
}

uint8_t running_sum_sse2(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    return plait::delta::running_sum<plait::vec::sse2_traits>(src, n, dst, carry);
}

PLAIT_BYTE_DELTA_KERNELS(plait::vec::sse2_traits, _sse2)

}  // extern "C"
