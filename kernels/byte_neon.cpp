// The NEON byte-transposition kernels of sizes 2, 4 and 8, in the block and
// the byte layout (byte_family.h).
#include "byte_family.h"
#include "tier_neon.h"
#include "transpose_neon.h"

PLAIT_BYTE_FAMILY_KERNELS(plait::vec::neon_traits, _neon)
