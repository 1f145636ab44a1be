// Whole tiles of the byte-transposed layout, moved with 128-bit vectors, for
// the plain kernels of the sizes where the compiler cannot vectorise the
// per-element loop by itself.
//
// For a buffer of m whole elements, each function lays out elements [0, k),
// k the largest multiple of its tile that is at most m, straight into the
// buffer's full streams (stream j at offset j*m of the transposed side) and
// returns k. It reads and writes only those elements' bytes; the caller lays
// out elements k to m - 1 and the tail.
#ifndef PLAIT_KERNELS_BYTE_TILES_H
#define PLAIT_KERNELS_BYTE_TILES_H

#include <cstddef>
#include <cstdint>

size_t byte_encode_tiles_3(const uint8_t *input, size_t m, uint8_t *output);
size_t byte_decode_tiles_3(const uint8_t *input, size_t m, uint8_t *output);
size_t byte_encode_tiles_8(const uint8_t *input, size_t m, uint8_t *output);
size_t byte_decode_tiles_8(const uint8_t *input, size_t m, uint8_t *output);
size_t byte_encode_tiles_16(const uint8_t *input, size_t m, uint8_t *output);
size_t byte_decode_tiles_16(const uint8_t *input, size_t m, uint8_t *output);

// The same for any element size e that is a multiple of 16, which the generic
// decoder passes.
size_t byte_decode_tiles_columns(const uint8_t *input, size_t m, uint8_t *output, size_t e);

#endif
