// The SSE2 nibble-transposition kernels of sizes 2, 4 and 8 (nibble_family.h).
#include "nibble_family.h"
#include "tier_sse2.h"
#include "transpose_sse2.h"

PLAIT_NIBBLE_FAMILY_KERNELS(plait::vec::sse2_traits, _vec)
