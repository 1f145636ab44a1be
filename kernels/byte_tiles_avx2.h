// The byte-transposed layout with 256-bit vectors, for any element size: the
// shape behind byte_encode_16_avx2 and the AVX2 generic loops.
//
// Elements are cut into column groups of up to 16 bytes. A tile is 32
// elements of one group: 16 registers, each holding one row of two 16 x 16
// byte squares, one per 128-bit lane (the unpacks work within lanes). Four
// interleave passes transpose both squares at once, so that encoding loads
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

namespace plait::avx2 {
namespace {

using reg = __m256i;
using regs = reg[16];

constexpr uint32_t kGroup = 16;  // bytes of each element per tile
constexpr uint32_t kTile = 32;   // elements per tile
constexpr uint32_t kRun = 64;    // elements per pair of tiles

inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline reg load32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const reg *>(p));
}
inline void store16(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
inline void store32(uint8_t *p, reg v) {
    _mm256_storeu_si256(reinterpret_cast<reg *>(p), v);
}
inline reg load_lanes(const uint8_t *low, const uint8_t *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(low)), load16(high), 1);
}

// Registers i and i + 8 interleaved byte by byte, within each lane.
[[gnu::always_inline]] inline void interleave_pass(regs &r) {
    regs t;
    for (unsigned i = 0; i < 8; ++i) {
        t[2 * i] = _mm256_unpacklo_epi8(r[i], r[i + 8]);
        t[2 * i + 1] = _mm256_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (unsigned i = 0; i < 16; ++i)
        r[i] = t[i];
}

[[gnu::always_inline]] inline void transpose(regs &r) {
    for (int k = 0; k < 4; ++k)
        interleave_pass(r);
}

// Bytes a group of width w reads or writes past the element's end.
constexpr uint32_t overrun(uint32_t e) {
    return (kGroup - e % kGroup) % kGroup;
}

// The column group at rows (elements stride bytes apart) of 64 elements into
// streams s[j*m] for j < w.
[[gnu::always_inline]] inline void encode_run(const uint8_t *rows, uint32_t stride, uint32_t w,
                                              uint8_t *s, uint32_t m) {
    alignas(32) uint8_t staged[kGroup][kTile];
    regs v;
    for (unsigned r = 0; r < 16; ++r)
        v[r] = load_lanes(rows + r * stride, rows + (r + 16) * stride);
    transpose(v);
    for (unsigned j = 0; j < 16; ++j)
        store32(staged[j], v[j]);
    rows += kTile * stride;
    for (unsigned r = 0; r < 16; ++r)
        v[r] = load_lanes(rows + r * stride, rows + (r + 16) * stride);
    transpose(v);
    for (unsigned j = 0; j < 16; ++j) {
        if (j >= w) break;
        store32(s + j * m, load32(staged[j]));
        store32(s + j * m + kTile, v[j]);
    }
}

// Streams s[j*m] for j < w, 64 elements, into the column group at rows.
[[gnu::always_inline]] inline void decode_run(const uint8_t *s, uint32_t m, uint32_t w,
                                              uint8_t *rows, uint32_t stride) {
    alignas(32) uint8_t staged[kGroup][kTile];
    regs v;
    for (unsigned j = 0; j < 16; ++j) {
        const uint8_t *p = s + (j < w ? j : w - 1) * m;
        v[j] = load32(p);
        store32(staged[j], load32(p + kTile));
    }
    for (int half = 0; half < 2; ++half) {
        transpose(v);
        for (unsigned r = 0; r < 16; ++r)
            store16(rows + r * stride, _mm256_castsi256_si128(v[r]));
        for (unsigned r = 0; r < 16; ++r)
            store16(rows + (r + 16) * stride, _mm256_extracti128_si256(v[r], 1));
        if (half == 1) break;
        for (unsigned j = 0; j < 16; ++j)
            v[j] = load32(staged[j]);
        rows += kTile * stride;
    }
}

// E is the element size when fixed at compile time, else 0 and e decides.
template <uint32_t E>
void encode(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t e) {
    if constexpr (E != 0) e = E;
    if (generic::copy_if_identity(in, n, out, e)) return;
    const uint32_t m = n / e;
    uint32_t i = 0;
    for (; m - i >= kRun && (i + kRun) * e + overrun(e) <= n; i += kRun)
        for (uint32_t c = 0; c < e; c += kGroup)
            encode_run(in + i * e + c, e, e - c < kGroup ? e - c : kGroup, out + c * m + i, m);
    for (; m - i >= generic::kTileElements; i += generic::kTileElements)
        for (uint32_t c = 0; c < e; c += generic::kGroupWidth)
            generic::encode_group(in, m, out, e, i, c,
                                  e - c < generic::kGroupWidth ? e - c : generic::kGroupWidth);
    generic::encode_rest(in, n, out, e, i);
}

template <uint32_t E>
void decode(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t e) {
    if constexpr (E != 0) e = E;
    if (generic::copy_if_identity(in, n, out, e)) return;
    const uint32_t m = n / e;
    uint32_t i = 0;
    for (; m - i >= kRun && (i + kRun) * e + overrun(e) <= n; i += kRun)
        for (uint32_t c = (e - 1) / kGroup * kGroup;; c -= kGroup) {
            decode_run(in + c * m + i, m, e - c < kGroup ? e - c : kGroup, out + i * e + c, e);
            if (c == 0) break;
        }
    for (; m - i >= generic::kTileElements; i += generic::kTileElements)
        for (uint32_t c = 0; c < e; c += generic::kGroupWidth)
            generic::decode_group(in, m, out, n, e, i, c,
                                  e - c < generic::kGroupWidth ? e - c : generic::kGroupWidth);
    generic::decode_rest(in, n, out, e, i);
}

}  // namespace
}  // namespace plait::avx2

#endif
