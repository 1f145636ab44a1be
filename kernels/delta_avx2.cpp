// The AVX2 tier's delta kernels (delta_family.h), a 16-byte lane at a
// time as in every tier.
#include "transpose_avx2.h"

#include "delta_family.h"
#include "tier_avx2.h"

extern "C" {

PLAIT_DELTA_FAMILY_KERNELS(plait::avx2::avx2_traits, _avx2)

}  // extern "C"
