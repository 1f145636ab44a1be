// The AVX-512 byte layout kernels of sizes 3 and 5 (shuffle_family.h), byte for
// byte the plain and generic kernels of their slots.
#include "transpose_avx512.h"

#include "shuffle_family.h"
#include "tier_avx512.h"

PLAIT_SHUFFLE_FAMILY_KERNELS(plait::avx512::avx512_traits, _avx512)
