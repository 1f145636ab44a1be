// The NEON byte layout kernels of sizes 3 and 5 (shuffle_family.h), byte for
// byte the plain and generic kernels of their slots.
#include "shuffle_family.h"
#include "tier_neon.h"
#include "transpose_neon.h"

PLAIT_SHUFFLE_FAMILY_KERNELS(plait::vec::neon_traits, _neon)
