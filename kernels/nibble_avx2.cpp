// The AVX2 nibble-transposition kernels of sizes 2, 4 and 8
// (nibble_family.h), byte for byte those of nibble_sse2.cpp. Blocks go two to
// a register, one per lane.
#include "transpose_avx2.h"

#include "nibble_family.h"
#include "tier_avx2.h"

PLAIT_NIBBLE_FAMILY_KERNELS(plait::avx2::avx2_traits, _avx2)
