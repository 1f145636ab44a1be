// The NEON tier (aarch64 only, installed from level 20, as every AArch64
// processor runs it): its kernels as records (kernels.h), defined by
// byte_neon.cpp and nibble_neon.cpp, each writing exactly the bytes of the
// SSE2 and portable kernels of its slot.
#ifndef PLAIT_KERNELS_TIER_NEON_H
#define PLAIT_KERNELS_TIER_NEON_H

#include "kernels.h"

#if PLAIT_AARCH64
#define PLAIT_TIER_NEON(X) PLAIT_BYTE_FAMILY(X, _neon, neon) PLAIT_NIBBLE_FAMILY(X, _neon, neon)
#else
#define PLAIT_TIER_NEON(X)
#endif

#ifdef __cplusplus
extern "C" {
#endif
PLAIT_TIER_NEON(PLAIT_DECLARE_KERNEL)
#ifdef __cplusplus
}
#endif

#endif
