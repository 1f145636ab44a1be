// The SSE2 tier (x86-64 only, installed from level 20): its kernels as
// records (kernels.h), defined by byte_sse2.cpp and nibble_sse2.cpp.
#ifndef PLAIT_KERNELS_TIER_SSE2_H
#define PLAIT_KERNELS_TIER_SSE2_H

#include "kernels.h"

#if PLAIT_X86_64
#define PLAIT_TIER_SSE2(X) PLAIT_BYTE_FAMILY(X, _vec, sse2) PLAIT_NIBBLE_FAMILY(X, _vec, sse2)
#else
#define PLAIT_TIER_SSE2(X)
#endif

#ifdef __cplusplus
extern "C" {
#endif
PLAIT_TIER_SSE2(PLAIT_DECLARE_KERNEL)
#ifdef __cplusplus
}
#endif

#endif
