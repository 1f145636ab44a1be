// The AVX2 tier (x86-64 only, installed from level 52 where the processor
// runs AVX2): its kernels as records (kernels.h), defined by byte_avx2.cpp
// and nibble_avx2.cpp, each writing exactly the bytes of the SSE2 kernel of
// its slot, and byte layout kernels of eight more slots, which write the
// plain kernels' bytes: sizes 3 and 5 (shuffle_avx2.cpp), and the size-16
// encoder and decoder and the generic encoder and decoder
// (byte_tiles_avx2.cpp); its delta layouts' kernels, defined by
// delta_avx2.cpp.
#ifndef PLAIT_KERNELS_TIER_AVX2_H
#define PLAIT_KERNELS_TIER_AVX2_H

#include "kernels.h"

#define PLAIT_TIER_AVX2(X)                      \
    PLAIT_BYTE_FAMILY(X, _avx2, avx2)           \
    PLAIT_NIBBLE_FAMILY(X, _avx2, avx2)         \
    PLAIT_SHUFFLE_FAMILY(X, _avx2, avx2)        \
    X(byte, byte, encode, 16, _avx2, avx2)      \
    X(byte, byte, decode, 16, _avx2, avx2)      \
    X(byte, byte, decode, generic, _avx2, avx2) \
    X(byte, byte, encode, generic, _avx2, avx2) PLAIT_DELTA_FAMILY(X, _avx2, avx2)

PLAIT_DECLARE_TIER(PLAIT_TIER_AVX2)

#endif
