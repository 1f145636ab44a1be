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

#if defined(__x86_64__)
/* Vector block kernels, sizes 2, 4 and 8: whole blocks of 16 elements get the
 * byte-transposed layout over their own length, then the leftover range gets
 * it on its own (the block-then-leftover layout). */
transform_fn block_encode_2_vec;
transform_fn block_decode_2_vec;
transform_fn block_encode_4_vec;
transform_fn block_decode_4_vec;
transform_fn block_encode_8_vec;
transform_fn block_decode_8_vec;

/* Vector byte kernels, sizes 2, 4 and 8: the byte-transposed layout over the
 * whole buffer, the bytes of the plain kernels. */
transform_fn byte_encode_2_vec;
transform_fn byte_decode_2_vec;
transform_fn byte_encode_4_vec;
transform_fn byte_decode_4_vec;
transform_fn byte_encode_8_vec;
transform_fn byte_decode_8_vec;

/* Nibble kernels, sizes 2, 4 and 8: the whole blocks become 2e nibble streams,
 * the leftover range gets the byte-transposed layout on its own. */
transform_fn nibble_encode_2_vec;
transform_fn nibble_decode_2_vec;
transform_fn nibble_encode_4_vec;
transform_fn nibble_decode_4_vec;
transform_fn nibble_encode_8_vec;
transform_fn nibble_decode_8_vec;
#endif

/* Portable kernels of the same two layouts in plain C++, for every
 * architecture: installed where SSE2 is absent. */
transform_fn block_encode_2_port;
transform_fn block_decode_2_port;
transform_fn block_encode_4_port;
transform_fn block_decode_4_port;
transform_fn block_encode_8_port;
transform_fn block_decode_8_port;
transform_fn nibble_encode_2_port;
transform_fn nibble_decode_2_port;
transform_fn nibble_encode_4_port;
transform_fn nibble_decode_4_port;
transform_fn nibble_encode_8_port;
transform_fn nibble_decode_8_port;

/* The generic loops: any element size, the byte-transposed layout over the
 * whole buffer. Element sizes 0 and 1 copy the buffer unchanged. */
transform_fn byte_encode_generic;
transform_fn byte_decode_generic;

/* AVX2 forms, run only where the processor has AVX2: the same bytes as the
 * plain kernel of their slot (byte_encode_16, the generic loops). */
transform_fn byte_encode_16_avx2;
transform_fn byte_decode_generic_avx2;

/* The same eighteen kernels with AVX2 (x86 only; run them only where the
 * processor has AVX2): each writes exactly the bytes of the _vec kernel of its
 * name. */
transform_fn block_encode_2_avx2;
transform_fn block_decode_2_avx2;
transform_fn block_encode_4_avx2;
transform_fn block_decode_4_avx2;
transform_fn block_encode_8_avx2;
transform_fn block_decode_8_avx2;
transform_fn byte_encode_2_avx2;
transform_fn byte_decode_2_avx2;
transform_fn byte_encode_4_avx2;
transform_fn byte_decode_4_avx2;
transform_fn byte_encode_8_avx2;
transform_fn byte_decode_8_avx2;
transform_fn nibble_encode_2_avx2;
transform_fn nibble_decode_2_avx2;
transform_fn nibble_encode_4_avx2;
transform_fn nibble_decode_4_avx2;
transform_fn nibble_encode_8_avx2;
transform_fn nibble_decode_8_avx2;

#ifdef __cplusplus
}
#endif

#endif
