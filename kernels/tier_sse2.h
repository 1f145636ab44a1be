// The SSE2 tier (x86-64 only, installed from level 20): its kernels as
// records (kernels.h), defined by byte_sse2.cpp and nibble_sse2.cpp, and
// its delta layouts' kernels, defined by delta_sse2.cpp.
#ifndef PLAIT_KERNELS_TIER_SSE2_H
#define PLAIT_KERNELS_TIER_SSE2_H

#include "kernels.h"

#define PLAIT_TIER_SSE2(X)           \
    PLAIT_BYTE_FAMILY(X, _vec, sse2) \
    PLAIT_NIBBLE_FAMILY(X, _vec, sse2) PLAIT_DELTA_FAMILY(X, _vec, sse2)

PLAIT_DECLARE_TIER(PLAIT_TIER_SSE2)

#endif
