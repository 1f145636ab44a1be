/* plait: reversible byte and nibble transposition of fixed-size elements.
 *
 * Every operation takes a whole buffer: it reads input[0..n), writes exactly
 * output[0..n) and cannot fail. Input and output must not overlap. A buffer is
 * restored only by decoding exactly that buffer (same n) with the same
 * transform and element size. */
#ifndef PLAIT_H
#define PLAIT_H

#include <stdint.h>

#if defined(PLAIT_BUILDING)
#define PLAIT_API __attribute__((visibility("default")))
#else
#define PLAIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Byte transposition: byte j of every element is gathered into stream j. */
PLAIT_API void byte_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output,
                                     uint32_t elem_size);
PLAIT_API void byte_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output,
                                     uint32_t elem_size);

/* Nibble transposition for element sizes 2, 4 and 8 (byte transposition for
 * every other size, and below processor level 20). */
PLAIT_API void nibble_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output,
                                       uint32_t elem_size);
PLAIT_API void nibble_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output,
                                       uint32_t elem_size);

#ifdef __cplusplus
}
#endif

#endif
