// The SSE2 byte-transposition kernels of sizes 2, 4 and 8, in the block and
// the byte layout (byte_family.h).
#include "byte_family.h"
#include "tier_sse2.h"
#include "transpose_sse2.h"

PLAIT_BYTE_FAMILY_KERNELS(plait::vec::sse2_traits, _vec)
