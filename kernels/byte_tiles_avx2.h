// The byte-transposed layout with 256-bit vectors, for any element size: the
// shape behind byte_encode_16_avx2 and the AVX2 generic loops.
//
// Elements are cut into column groups of up to 16 bytes. A tile is 32
// elements of one group: 16 registers, each holding one row of two 16 x 16
// byte squares, one per 128-bit lane (the unpacks work within lanes). Four
// rounds of unpacks transpose both squares at once, so that encoding loads
// element r into lane 0 and element r + 16 into lane 1 of register r and gets
// 32 consecutive bytes of stream j in register j; decoding loads 32 bytes of
// stream j into register j and gets element r in lane 0 and r + 16 in lane 1.
// A group narrower than 16 bytes reads (encode) or writes (decode) a few bytes
// past each element: the encoder ignores the rows they fill, and the decoder
// writes the last group first, so each spill is overwritten by the next
// element's own bytes; near the end of the buffer the plain tiles of
// generic_loops.h take over, which never pass n.
//
// Tiles go in pairs (64 elements), so each stream is written or read in whole
// 64-byte lines when all streams share one cache set (m a multiple of 4 KiB).
//
// Included only by *_avx2.cpp translation units; internal linkage throughout.
#ifndef PLAIT_KERNELS_BYTE_TILES_AVX2_H
#define PLAIT_KERNELS_BYTE_TILES_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "generic_loops.h"
#include "transpose_avx2.h"

namespace plait::avx2 {
namespace {

using V = avx2_traits;
using reg = V::reg;

constexpr size_t kGroup = 16;  // bytes of each element per tile
constexpr size_t kTile = 32;   // elements per tile
constexpr size_t kRun = 64;    // elements per pair of tiles

// Three rounds of unpacks (bytes, 16-bit and 32-bit units) over 8 rows:
// register t then holds bytes 2t and 2t + 1 of the 8 rows, as two 64-bit
// halves. The two sets of 8 rows of a tile go through them apart, which
// keeps fewer registers live than rounds over all 16 rows at once.
[[gnu::always_inline]] inline void three_rounds(reg (&r)[8]) {
    reg a[8], b[8];
    for (unsigned k = 0; k < 4; ++k) {
        a[k] = V::unpacklo8(r[2 * k], r[2 * k + 1]);
        a[4 + k] = V::unpackhi8(r[2 * k], r[2 * k + 1]);
    }
    for (unsigned g = 0; g < 2; ++g)
        for (unsigned p = 0; p < 2; ++p) {
            b[4 * g + p] = V::unpacklo16(a[4 * g + 2 * p], a[4 * g + 2 * p + 1]);
            b[4 * g + 2 + p] = V::unpackhi16(a[4 * g + 2 * p], a[4 * g + 2 * p + 1]);
        }
    for (unsigned t = 0; t < 8; t += 2) {
        r[t] = V::unpacklo32(b[t], b[t + 1]);
        r[t + 1] = V::unpackhi32(b[t], b[t + 1]);
    }
}

// Transposes the rows low[0..8), high[0..8) within each lane and hands column
// c (byte c of the 16 rows) to emit(c, column), c in increasing order.
template <class Emit>
[[gnu::always_inline]] inline void transpose(reg (&low)[8], reg (&high)[8], Emit emit) {
    three_rounds(low);
    three_rounds(high);
    for (unsigned t = 0; t < 8; ++t) {
        emit(2 * t, V::unpacklo64(low[t], high[t]));
        emit(2 * t + 1, V::unpackhi64(low[t], high[t]));
    }
}

// Bytes a group of width w reads or writes past the element's end.
constexpr size_t overrun(size_t e) {
    return (kGroup - e % kGroup) % kGroup;
}

// The column group at rows (elements stride bytes apart) of 64 elements into
// streams s[j*m] for j < w.
[[gnu::always_inline]] inline void encode_run(const uint8_t *rows, size_t stride, size_t w,
                                              uint8_t *s, size_t m) {
    alignas(32) uint8_t staged[kGroup][kTile];
    auto tile = [&](const uint8_t *p, auto emit) __attribute__((always_inline)) {
        reg low[8], high[8];
        for (unsigned r = 0; r < 8; ++r) {
            low[r] = V::join_lanes(V::load16(p + r * stride), V::load16(p + (r + 16) * stride));
            high[r] =
                V::join_lanes(V::load16(p + (r + 8) * stride), V::load16(p + (r + 24) * stride));
        }
        transpose(low, high, emit);
    };
    tile(
        rows, [&](unsigned j, reg v) __attribute__((always_inline)) { V::store(staged[j], v); });
    tile(
        rows + kTile * stride, [&](unsigned j, reg v) __attribute__((always_inline)) {
            if (j >= w) return;
            V::store(s + j * m, V::load32(staged[j]));
            V::store(s + j * m + kTile, v);
        });
}

// Streams s[j*m] for j < w, 64 elements, into the column group at rows. With
// w < 16 each element's store spills into the next element, so the elements
// are stored in increasing order: the high lanes (elements 16 to 31) wait on
// the stack until the low ones are out.
[[gnu::always_inline]] inline void decode_run(const uint8_t *s, size_t m, size_t w, uint8_t *rows,
                                              size_t stride) {
    alignas(32) uint8_t staged[kGroup][kTile];
    alignas(16) uint8_t later[kGroup][kGroup];
    reg low[8], high[8];
    for (unsigned j = 0; j < 16; ++j) {
        const uint8_t *p = s + (j < w ? j : w - 1) * m;
        (j < 8 ? low[j] : high[j - 8]) = V::load32(p);
        V::store(staged[j], V::load32(p + kTile));
    }
    for (int half = 0; half < 2; ++half) {
        transpose(
            low, high, [&](unsigned c, reg v) __attribute__((always_inline)) {
                V::store16(rows + c * stride, V::lane(v, 0));
                V::store16(later[c], V::lane(v, 1));
            });
        for (unsigned c = 0; c < 16; ++c)
            V::store16(rows + (c + 16) * stride, V::load16(later[c]));
        if (half == 1) break;
        for (unsigned j = 0; j < 16; ++j)
            (j < 8 ? low[j] : high[j - 8]) = V::load32(staged[j]);
        rows += kTile * stride;
    }
}

// E is the element size when fixed at compile time, else 0 and e decides.
template <size_t E>
void encode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if constexpr (E != 0) e = E;
    if (generic::copy_if_identity(in, n, out, e)) return;
    const size_t m = n / e;
    size_t i = 0;
    for (; m - i >= kRun && (i + kRun) * e + overrun(e) <= n; i += kRun)
        for (size_t c = 0; c < e; c += kGroup)
            encode_run(in + i * e + c, e, e - c < kGroup ? e - c : kGroup, out + c * m + i, m);
    for (; m - i >= generic::kTileElements; i += generic::kTileElements)
        for (size_t c = 0; c < e; c += generic::kGroupWidth)
            generic::encode_group(in, m, out, e, i, c,
                                  e - c < generic::kGroupWidth ? e - c : generic::kGroupWidth);
    generic::encode_rest(in, n, out, e, i);
}

template <size_t E>
void decode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if constexpr (E != 0) e = E;
    if (generic::copy_if_identity(in, n, out, e)) return;
    const size_t m = n / e;
    size_t i = 0;
    for (; m - i >= kRun && (i + kRun) * e + overrun(e) <= n; i += kRun)
        for (size_t c = (e - 1) / kGroup * kGroup;; c -= kGroup) {
            decode_run(in + c * m + i, m, e - c < kGroup ? e - c : kGroup, out + i * e + c, e);
            if (c == 0) break;
        }
    for (; m - i >= generic::kTileElements; i += generic::kTileElements)
        for (size_t c = 0; c < e; c += generic::kGroupWidth)
            generic::decode_group(in, m, out, n, e, i, c,
                                  e - c < generic::kGroupWidth ? e - c : generic::kGroupWidth);
    generic::decode_rest(in, n, out, e, i);
}

}  // namespace
}  // namespace plait::avx2

#endif
