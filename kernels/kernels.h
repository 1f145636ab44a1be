/* Every transform kernel of plait, declared under one signature.
 *
 * A kernel reads input[0..n), writes output[0..n) (each byte exactly once),
 * touches nothing else and never allocates. Input and output never overlap.
 * A kernel fixed to one element size ignores its elem_size argument. */
#ifndef PLAIT_KERNELS_H
#define PLAIT_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void transform_fn(const uint8_t *input, size_t n, uint8_t *output, size_t elem_size);

/* Plain kernels: the byte-transposed layout over the whole buffer. */
transform_fn byte_encode_2;
transform_fn byte_decode_2;
transform_fn byte_encode_3;
transform_fn byte_decode_3;
transform_fn byte_encode_4;
transform_fn byte_decode_4;
transform_fn byte_encode_8;
transform_fn byte_decode_8;
transform_fn byte_encode_16;
transform_fn byte_decode_16;

/* The kernels of sizes 2, 4 and 8 of one tier, as lists: X(KIND, LAYOUT, DIR,
 * E, ...) for each, with the rest of the arguments passed on, so that a
 * tier's declarations, definitions and list entries come from one line each.
 * KIND_DIR_E_SUFFIX is a kernel's name, LAYOUT the plait::layout it writes.
 * The byte family writes the block layout (whole blocks of 16 elements in
 * the byte-transposed layout over their own length, then the leftover range
 * on its own) and the byte-transposed layout over the whole buffer; the
 * nibble family turns the whole blocks into 2e nibble streams and gives the
 * leftover range the byte-transposed layout on its own. */
/* Laid out by hand: clang-format settles on no one layout of these lines. */
/* clang-format off */
#define PLAIT_SIZES_2_4_8(X, KIND, LAYOUT, ...)                                     \
    X(KIND, LAYOUT, encode, 2, __VA_ARGS__) X(KIND, LAYOUT, decode, 2, __VA_ARGS__) \
    X(KIND, LAYOUT, encode, 4, __VA_ARGS__) X(KIND, LAYOUT, decode, 4, __VA_ARGS__) \
    X(KIND, LAYOUT, encode, 8, __VA_ARGS__) X(KIND, LAYOUT, decode, 8, __VA_ARGS__)
/* clang-format on */
#define PLAIT_BYTE_FAMILY(X, ...) \
    PLAIT_SIZES_2_4_8(X, block, blocked, __VA_ARGS__) PLAIT_SIZES_2_4_8(X, byte, byte, __VA_ARGS__)
#define PLAIT_NIBBLE_FAMILY(X, ...) PLAIT_SIZES_2_4_8(X, nibble, nibble, __VA_ARGS__)
#define PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX) KIND##_##DIR##_##E##_##SUFFIX
#define PLAIT_DECLARE_KERNEL(KIND, LAYOUT, DIR, E, SUFFIX) \
    transform_fn PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX);

#if defined(__x86_64__)
/* The SSE2 tier (suffix vec). */
PLAIT_BYTE_FAMILY(PLAIT_DECLARE_KERNEL, vec)
PLAIT_NIBBLE_FAMILY(PLAIT_DECLARE_KERNEL, vec)

/* The AVX2 tier (suffix avx2; x86 only; run them only where the processor
 * has AVX2): each writes exactly the bytes of the _vec kernel of its name. */
PLAIT_BYTE_FAMILY(PLAIT_DECLARE_KERNEL, avx2)
PLAIT_NIBBLE_FAMILY(PLAIT_DECLARE_KERNEL, avx2)
#endif

/* The portable tier (suffix port): the block and nibble layouts in plain
 * C++, for every architecture, installed where SSE2 is absent. Its byte
 * layout is the plain kernels'. */
PLAIT_SIZES_2_4_8(PLAIT_DECLARE_KERNEL, block, blocked, port)
PLAIT_NIBBLE_FAMILY(PLAIT_DECLARE_KERNEL, port)

/* The generic loops: any element size, the byte-transposed layout over the
 * whole buffer. Element sizes 0 and 1 copy the buffer unchanged. */
transform_fn byte_encode_generic;
transform_fn byte_decode_generic;

/* AVX2 forms, run only where the processor has AVX2: the same bytes as the
 * plain kernel of their slot (byte_encode_16, the generic loops). */
transform_fn byte_encode_16_avx2;
transform_fn byte_decode_generic_avx2;

#ifdef __cplusplus
}
#endif

#endif
