// The AVX-512 byte-transposition kernels of sizes 2, 4 and 8, in the block
// and the byte layout (byte_family.h), byte for byte those of byte_sse2.cpp.
// Blocks go four to a register, one per lane.
#include "transpose_avx512.h"

#include "byte_family.h"
#include "tier_avx512.h"

PLAIT_BYTE_FAMILY_KERNELS(plait::avx512::avx512_traits, _avx512)
