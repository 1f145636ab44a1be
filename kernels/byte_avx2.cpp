// The AVX2 byte-transposition kernels of sizes 2, 4 and 8, in the block and
// the byte layout (byte_family.h), byte for byte those of byte_sse2.cpp.
// Blocks go two to a register, one per lane.
#include "transpose_avx2.h"

#include "byte_family.h"
#include "tier_avx2.h"

PLAIT_BYTE_FAMILY_KERNELS(plait::avx2::avx2_traits, _avx2)
