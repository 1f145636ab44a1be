// The NEON tier (aarch64 only, installed from level 20, as every AArch64
// processor runs it): its kernels as records (kernels.h), defined by
// byte_neon.cpp, nibble_neon.cpp and delta_neon.cpp, each writing exactly
// the bytes of the SSE2 and portable kernels of its slot, and the byte
// layout's sizes 3 and 5 (shuffle_neon.cpp), which write the plain kernels'
// bytes.
#ifndef PLAIT_KERNELS_TIER_NEON_H
#define PLAIT_KERNELS_TIER_NEON_H

#include "kernels.h"

#define PLAIT_TIER_NEON(X)              \
    PLAIT_BYTE_FAMILY(X, _neon, neon)   \
    PLAIT_NIBBLE_FAMILY(X, _neon, neon) \
    PLAIT_SHUFFLE_FAMILY(X, _neon, neon) PLAIT_DELTA_FAMILY(X, _neon, neon)

PLAIT_DECLARE_TIER(PLAIT_TIER_NEON)

#endif
