// The NEON tier's delta passes (delta_family.h).
#include "delta_family.h"
#include "delta_passes.h"
#include "transpose_neon.h"

extern "C" {

void delta_encode_neon(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    plait::delta::encode<plait::vec::neon_traits>(src, n, dst, prev);
}

uint8_t running_sum_neon(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    return plait::delta::running_sum<plait::vec::neon_traits>(src, n, dst, carry);
}

PLAIT_BYTE_DELTA_KERNELS(plait::vec::neon_traits, _neon)

}  // extern "C"
