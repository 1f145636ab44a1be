// The AVX2 byte layout kernels of sizes 3 and 5 (shuffle_family.h), byte for
// byte the plain and generic kernels of their slots.
#include "transpose_avx2.h"

#include "shuffle_family.h"
#include "tier_avx2.h"

PLAIT_SHUFFLE_FAMILY_KERNELS(plait::avx2::avx2_traits, _avx2)
