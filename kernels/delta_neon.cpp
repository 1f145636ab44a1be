// The NEON tier's delta kernels (delta_family.h).
#include "transpose_neon.h"

#include "delta_family.h"
#include "tier_neon.h"

extern "C" {

PLAIT_DELTA_FAMILY_KERNELS(plait::vec::neon_traits, _neon)

}  // extern "C"
