// The delta layouts' piece loops (delta_plain.cpp), which every tier's delta
// kernels share: the base layout a 4 KiB piece at a time through a buffer on
// the stack, each stream's piece delta-coded or summed by the tier's passes
// on its way to or from its place, so that each direction reads its input
// and writes its output once, as the base layout does, and never writes to
// its input.
#ifndef PLAIT_KERNELS_DELTA_PASSES_H
#define PLAIT_KERNELS_DELTA_PASSES_H

#include <cstddef>
#include <cstdint>

#include "kernels.h"

namespace plait::delta {

// A tier's passes over one stream, from src[0..n) into dst[0..n), which may
// be src itself: the delta, with prev before src[0], and the running sum
// from carry, which returns its last byte.
struct stream_passes {
    void (*encode)(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev);
    uint8_t (*sum)(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry);
};

// The plain passes, one byte at a time: the plain and portable tiers'.
extern const stream_passes plain_passes;

// From here the one-pass byte-delta encoders of sizes 2, 4 and 8 go piece
// by piece: out of the caches the pieces' streams measured faster (16 MiB,
// AVX2: 0.97 to 1.09 of the byte layout's speed, against 0.72 to 0.82 in
// one pass; at 4 MiB 0.55 to 0.65 against 0.87 to 0.97; AVX-512 at 16 MiB,
// sizes 2, 4, 8: 29, 25, 21 GB/s against 27, 19, 12).
inline constexpr size_t kPiecesFrom = 8u << 20;

// The byte-delta layout of size e over byte, a kernel of the byte layout at
// that size.
void byte_pieces_encode(const stream_passes &p, transform_fn *byte, const uint8_t *in, size_t n,
                        uint8_t *out, size_t e);
void byte_pieces_decode(const stream_passes &p, transform_fn *byte, const uint8_t *in, size_t n,
                        uint8_t *out, size_t e);

// The nibble-delta layout of size 2, 4 or 8 over nibble, a kernel of the
// nibble layout at that size, and rest, a kernel of the byte-delta layout
// there, which writes the leftover range.
void nibble_pieces_encode(const stream_passes &p, transform_fn *nibble, transform_fn *rest,
                          const uint8_t *in, size_t n, uint8_t *out, size_t e);
void nibble_pieces_decode(const stream_passes &p, transform_fn *nibble, transform_fn *rest,
                          const uint8_t *in, size_t n, uint8_t *out, size_t e);

// The nibble-delta layout of size e, for its loops for any size: its kernel
// of size 2, 4 or 8, else the byte-delta layout's loops, which it is at the
// sizes without nibble streams.
inline transform_fn *nibble_or_byte(size_t e, transform_fn *two, transform_fn *four,
                                    transform_fn *eight, transform_fn *byte_delta) {
    return e == 2 ? two : e == 4 ? four : e == 8 ? eight : byte_delta;
}

}  // namespace plait::delta

extern "C" {

// The byte layout of any size as installed, defined by the dispatcher
// (dispatch/tables.cpp): the delta layouts' loops for any size transpose
// their pieces through it, so that they take the installed byte kernel of
// their size without a table of their own.
transform_fn byte_layout_encode, byte_layout_decode;

}  // extern "C"

#endif
