// The AVX-512 tier's delta kernels (delta_family.h), four 16-byte lanes a
// register.
#include "transpose_avx512.h"

#include "delta_family.h"
#include "tier_avx512.h"

extern "C" {

PLAIT_DELTA_FAMILY_KERNELS(plait::avx512::avx512_traits, _avx512)

}  // extern "C"
