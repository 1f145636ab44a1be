/* The delta layouts' passes, one pair per tier (delta_family.h): the
 * delta of a stream and its running sum, each from src[0..n) into dst[0..n),
 * which may be src itself. prev and carry stand before src[0]; the running
 * sum returns its last byte. */
#ifndef PLAIT_KERNELS_DELTA_PASSES_H
#define PLAIT_KERNELS_DELTA_PASSES_H

#include <stddef.h>
#include <stdint.h>

#include "kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void delta_encode_fn(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev);
typedef uint8_t running_sum_fn(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry);

/* The byte-delta layout of sizes 2, 4 and 8 in one pass (delta_family.h),
 * in the vector tiers: byte_delta_DIR_E_TIER. */
#define PLAIT_BYTE_DELTA_DECLARE(SUFFIX)                                                       \
    transform_fn byte_delta_encode_2##SUFFIX, byte_delta_decode_2##SUFFIX,                     \
        byte_delta_encode_4##SUFFIX, byte_delta_decode_4##SUFFIX, byte_delta_encode_8##SUFFIX, \
        byte_delta_decode_8##SUFFIX;

/* The plain passes serve the plain and portable tiers. */
delta_encode_fn delta_encode_plain;
running_sum_fn running_sum_plain;
#if PLAIT_X86_64
PLAIT_BYTE_DELTA_DECLARE(_sse2)
PLAIT_BYTE_DELTA_DECLARE(_avx2)
delta_encode_fn delta_encode_sse2;
running_sum_fn running_sum_sse2;
delta_encode_fn delta_encode_avx2;
running_sum_fn running_sum_avx2;
PLAIT_BYTE_DELTA_DECLARE(_avx512)
delta_encode_fn delta_encode_avx512;
running_sum_fn running_sum_avx512;
#endif
#if PLAIT_AARCH64
PLAIT_BYTE_DELTA_DECLARE(_neon)
delta_encode_fn delta_encode_neon;
running_sum_fn running_sum_neon;
#endif

#ifdef __cplusplus
}
#endif

#endif
