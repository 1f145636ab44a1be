// The NEON nibble-transposition kernels of sizes 2, 4 and 8 (nibble_family.h).
#include "nibble_family.h"
#include "tier_neon.h"
#include "transpose_neon.h"

PLAIT_NIBBLE_FAMILY_KERNELS(plait::vec::neon_traits, _neon)
