// The shape of the generic loops, which serve every element size without a
// kernel of its own. With m = n / e: output[j*m + i] = input[i*e + j], tail
// copied in place. Included by the plain translation unit and by the AVX2 one,
// which uses these loops where its own do not pay; everything here has
// internal linkage, so each instruction set keeps its own copy.
//
// Moving one byte per stride of m touches a new cache line for almost every
// byte. Instead the elements go in tiles of 64, so that every stream is
// written (or read) in runs of 64 bytes, and at most 32 bytes of each element
// (one column group) are handled at a time. A tile of 64 elements of w bytes
// is a byte sequence of length L = 64*w; the 4-way interleave below moves
// offset q to 4q mod (L - 1), so three of them move element-major offset
// i*w + j to j*64 + i, the stream-major order. The decoder interleaves padded
// stream rows instead (below). Each of these passes is a plain byte loop of
// fixed shape, which the compiler turns into vector unpacks.
#ifndef PLAIT_KERNELS_GENERIC_LOOPS_H
#define PLAIT_KERNELS_GENERIC_LOOPS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plait::generic {
namespace {

constexpr size_t kTileElements = 64;
constexpr size_t kGroupWidth = 32;  // bytes of each element per tile pass
constexpr size_t kTileBytes = kTileElements * kGroupWidth;

// Sizes 0 and 1 are the identity: 1 by the layout, 0 because there is no
// element to divide the buffer into (only a library caller can pass it).
inline bool copy_if_identity(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if (e > 1) return false;
    if (n != 0) std::memcpy(out, in, n);
    return true;
}

// b[4x + k] = a[k*q + x]: the four quarters of a[0, 4q) interleaved.
inline void interleave4(const uint8_t *__restrict a, size_t q, uint8_t *__restrict b) {
    for (size_t x = 0; x < q; ++x) {
        b[4 * x] = a[x];
        b[4 * x + 1] = a[q + x];
        b[4 * x + 2] = a[2 * q + x];
        b[4 * x + 3] = a[3 * q + x];
    }
}

// The last interleave goes straight to the streams: stream j is b[64j, 64j + 64)
// of interleave4, made from a[k*q + x] with x from 16j to 16j + 15.
// The analyzer cannot see that the two interleaves before this one filled a
// (q = 16w, w >= 1), hence the NOLINTs.
inline void interleave4_to_streams(const uint8_t *__restrict a, size_t q, size_t w, uint8_t *out,
                                   size_t m) {
    for (size_t j = 0; j < w; ++j) {
        uint8_t *__restrict s = out + j * m;
        const uint8_t *run = a + 16 * j;
        for (size_t x = 0; x < 16; ++x) {
            // NOLINTBEGIN(clang-analyzer-core.uninitialized.Assign)
            s[4 * x] = run[x];
            s[4 * x + 1] = run[q + x];
            s[4 * x + 2] = run[2 * q + x];
            s[4 * x + 3] = run[3 * q + x];
            // NOLINTEND(clang-analyzer-core.uninitialized.Assign)
        }
    }
}

// Streams c to c + w - 1 of elements i to i + 63.
inline void encode_group(const uint8_t *in, size_t m, uint8_t *out, size_t e, size_t i, size_t c,
                         size_t w) {
    alignas(64) uint8_t a[kTileBytes], b[kTileBytes];
    const uint8_t *rows = in + i * e;
    if (w != e) {  // a column group of wider elements: gather its rows first
        for (size_t r = 0; r < kTileElements; ++r)
            std::memcpy(a + r * w, rows + r * e + c, w);
        rows = a;
    }
    const size_t q = kTileElements * w / 4;
    interleave4(rows, q, b);
    interleave4(b, q, a);
    interleave4_to_streams(a, q, w, out + c * m + i, m);
}

// Decoding goes the other way round: 16 bytes from each of up to 16 streams,
// padded with copies of the last stream to P rows (P a power of two), are one
// P-way interleave away from 16 elements of P bytes (the compiler makes log2 P
// rounds of unpacks of it), fewer rounds than the three 4-way splits, each of
// which costs a mask, a shift and a pack per register. The padded elements
// then go to a stack tile at their real width w: each copy of P bytes spills
// its pad into the next element, which a later copy overwrites (the tile has
// room for the last spill).
constexpr size_t kSubRows = 16;   // elements per interleave
constexpr size_t kSubWidth = 16;  // most streams per interleave

// 16 bytes of each of the s <= P streams at in, m apart, into the first s
// bytes of 16 elements w bytes apart at tile. Kept out of line: inlined into
// the tile loop, the compiler splits the rows into scalar registers and no
// longer vectorises the interleave.
template <size_t P>
[[gnu::noinline]] void unpack_rows(const uint8_t *in, size_t m, size_t s, uint8_t *tile, size_t w) {
    alignas(64) uint8_t a[P * kSubRows], b[kSubRows * P];
    for (size_t k = 0; k < P; ++k, in += k < s ? m : 0)
        std::memcpy(a + kSubRows * k, in, kSubRows);
    for (size_t x = 0; x < kSubRows; ++x)
        for (size_t k = 0; k < P; ++k)
            b[P * x + k] = a[kSubRows * k + x];
    for (size_t x = 0; x < kSubRows; ++x)
        std::memcpy(tile + x * w, b + P * x, P);
}

inline void unpack_rows_any(const uint8_t *in, size_t m, size_t s, uint8_t *tile, size_t w) {
    if (s > 8)
        unpack_rows<16>(in, m, s, tile, w);
    else if (s > 4)
        unpack_rows<8>(in, m, s, tile, w);
    else
        unpack_rows<4>(in, m, s, tile, w);
}

// With more streams than a cache set has ways, all at one page offset (m a
// multiple of 4 KiB), reading 16 bytes of each at a time would evict every
// line before its next 16 bytes are read: such streams are first copied in
// runs of 64 bytes.
constexpr size_t kWays = 8;

inline void decode_group(const uint8_t *in, size_t m, uint8_t *out, size_t n, size_t e, size_t i,
                         size_t c, size_t w) {
    alignas(64) uint8_t staged[kTileBytes], tile[kTileBytes + kSubWidth];
    const uint8_t *streams = in + c * m + i;
    size_t stride = m;
    if (w > kWays && m % 4096 == 0) {
        for (size_t j = 0; j < w; ++j)
            for (size_t k = 0; k < kTileElements; k += 16)
                std::memcpy(staged + j * kTileElements + k, streams + j * m + k, 16);
        streams = staged;
        stride = kTileElements;
    }
    // Whole elements whose last spill stays inside the buffer go straight to
    // the output; the spills there are overwritten by the next tile, or by the
    // elements and tail after the last one.
    const bool direct = w == e && (i + kTileElements) * e + kSubWidth <= n;
    uint8_t *dst = direct ? out + i * e : tile;
    for (size_t g = 0; g < kTileElements; g += kSubRows)
        // The last column group first: its spill goes over the start of the
        // next element, which the full groups then write.
        for (size_t s0 = (w - 1) / kSubWidth * kSubWidth;; s0 -= kSubWidth) {
            const size_t s = w - s0 < kSubWidth ? w - s0 : kSubWidth;
            unpack_rows_any(streams + s0 * stride + g, stride, s, dst + g * w + s0, w);
            if (s0 == 0) break;
        }
    if (direct) return;
    for (size_t r = 0; r < kTileElements; ++r)
        std::memcpy(out + (i + r) * e + c, tile + r * w, w);
}

// The element loop and the tail after the whole tiles from element i on.
inline void encode_rest(const uint8_t *input, size_t n, uint8_t *output, size_t e, size_t i) {
    const size_t m = n / e;
    for (; i < m; ++i)
        for (size_t j = 0; j < e; ++j)
            output[j * m + i] = input[i * e + j];
    for (size_t k = m * e; k < n; ++k)
        output[k] = input[k];
}

inline void decode_rest(const uint8_t *input, size_t n, uint8_t *output, size_t e, size_t i) {
    const size_t m = n / e;
    for (; i < m; ++i)
        for (size_t j = 0; j < e; ++j)
            output[i * e + j] = input[j * m + i];
    for (size_t k = m * e; k < n; ++k)
        output[k] = input[k];
}

inline void encode(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    if (copy_if_identity(input, n, output, e)) return;
    const size_t m = n / e;
    size_t i = 0;
    for (; m - i >= kTileElements; i += kTileElements)
        for (size_t c = 0; c < e; c += kGroupWidth)
            encode_group(input, m, output, e, i, c, e - c < kGroupWidth ? e - c : kGroupWidth);
    encode_rest(input, n, output, e, i);
}

inline void decode(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    if (copy_if_identity(input, n, output, e)) return;
    const size_t m = n / e;
    size_t i = 0;
    for (; m - i >= kTileElements; i += kTileElements)
        for (size_t c = 0; c < e; c += kGroupWidth)
            decode_group(input, m, output, n, e, i, c, e - c < kGroupWidth ? e - c : kGroupWidth);
    decode_rest(input, n, output, e, i);
}

}  // namespace
}  // namespace plait::generic

#endif
