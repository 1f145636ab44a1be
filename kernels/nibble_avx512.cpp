// The AVX-512 nibble-transposition kernels of sizes 2, 4 and 8
// (nibble_family.h), byte for byte those of nibble_sse2.cpp. Blocks go four
// to a register, one per lane.
#include "transpose_avx512.h"

#include "nibble_family.h"
#include "tier_avx512.h"

PLAIT_NIBBLE_FAMILY_KERNELS(plait::avx512::avx512_traits, _avx512)
