// The AVX-512 tier (x86-64 only, installed over the AVX2 tier from level 52
// where the processor runs AVX512F and AVX512BW and the operating system
// saves their state): its kernels as records (kernels.h), defined by
// byte_avx512.cpp and nibble_avx512.cpp, each writing exactly the bytes of
// the SSE2 kernel of its slot, and byte layout kernels of eight more slots,
// which write the plain kernels' bytes: sizes 3 and 5 (shuffle_avx512.cpp),
// and the size-16 encoder and decoder and the generic encoder and decoder
// (byte_tiles_avx512.cpp); its delta layouts' kernels, defined by
// delta_avx512.cpp. Slots it has no kernel for keep the AVX2 tier's.
#ifndef PLAIT_KERNELS_TIER_AVX512_H
#define PLAIT_KERNELS_TIER_AVX512_H

#include "kernels.h"

#define PLAIT_TIER_AVX512(X)                        \
    PLAIT_BYTE_FAMILY(X, _avx512, avx512)           \
    PLAIT_NIBBLE_FAMILY(X, _avx512, avx512)         \
    PLAIT_SHUFFLE_FAMILY(X, _avx512, avx512)        \
    X(byte, byte, encode, 16, _avx512, avx512)      \
    X(byte, byte, decode, 16, _avx512, avx512)      \
    X(byte, byte, decode, generic, _avx512, avx512) \
    X(byte, byte, encode, generic, _avx512, avx512) \
    PLAIT_DELTA_FAMILY(X, _avx512, avx512)

PLAIT_DECLARE_TIER(PLAIT_TIER_AVX512)

#endif
