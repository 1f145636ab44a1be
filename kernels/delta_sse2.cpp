// The SSE2 tier's delta kernels (delta_family.h).
#include "transpose_sse2.h"

#include "delta_family.h"
#include "tier_sse2.h"

extern "C" {

PLAIT_DELTA_FAMILY_KERNELS(plait::vec::sse2_traits, _vec)

}  // extern "C"
