// The generic loops serve every element size without a kernel of its own.
// With m = n / e: output[j*m + i] = input[i*e + j], tail copied in place.
//
// Moving one byte per stride of m touches a new cache line for almost every
// byte. Instead the elements go in tiles of 64, so that every stream is
// written (or read) in runs of 64 bytes, and at most 32 bytes of each element
// (one column group) are handled at a time. A tile of 64 elements of w bytes
// is a byte sequence of length L = 64*w; the 4-way interleave below moves
// offset q to 4q mod (L - 1), so three of them move element-major offset
// i*w + j to j*64 + i, the stream-major order, and three 4-way splits undo
// it. Each of these passes is a plain byte loop of fixed shape, which the
// compiler turns into vector unpacks and packs.
#include <cstring>

#include "tables.h"

namespace {

constexpr uint32_t kTileElements = 64;
constexpr uint32_t kGroupWidth = 32;  // bytes of each element per tile pass
constexpr uint32_t kTileBytes = kTileElements * kGroupWidth;

// Sizes 0 and 1 are the identity: 1 by the layout, 0 because there is no
// element to divide the buffer into (only a library caller can pass it).
bool copy_if_identity(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t e) {
    if (e > 1) return false;
    if (n != 0) std::memcpy(out, in, n);
    return true;
}

// b[4x + k] = a[k*q + x]: the four quarters of a[0, 4q) interleaved.
void interleave4(const uint8_t *__restrict a, uint32_t q, uint8_t *__restrict b) {
    for (uint32_t x = 0; x < q; ++x) {
        b[4 * x] = a[x];
        b[4 * x + 1] = a[q + x];
        b[4 * x + 2] = a[2 * q + x];
        b[4 * x + 3] = a[3 * q + x];
    }
}

// The inverse: b[k*q + x] = a[4x + k].
void split4(const uint8_t *__restrict a, uint32_t q, uint8_t *__restrict b) {
    for (uint32_t x = 0; x < q; ++x) {
        b[x] = a[4 * x];
        b[q + x] = a[4 * x + 1];
        b[2 * q + x] = a[4 * x + 2];
        b[3 * q + x] = a[4 * x + 3];
    }
}

// The last interleave goes straight to the streams: stream j is b[64j, 64j + 64)
// of interleave4, made from a[k*q + x] with x from 16j to 16j + 15.
void interleave4_to_streams(const uint8_t *__restrict a, uint32_t q, uint32_t w, uint8_t *out,
                            uint32_t m) {
    for (uint32_t j = 0; j < w; ++j) {
        uint8_t *__restrict s = out + j * m;
        const uint8_t *run = a + 16 * j;
        for (uint32_t x = 0; x < 16; ++x) {
            s[4 * x] = run[x];
            s[4 * x + 1] = run[q + x];
            s[4 * x + 2] = run[2 * q + x];
            s[4 * x + 3] = run[3 * q + x];
        }
    }
}

// And the first split comes straight from the streams.
void split4_from_streams(const uint8_t *in, uint32_t m, uint32_t w, uint32_t q,
                         uint8_t *__restrict b) {
    for (uint32_t j = 0; j < w; ++j) {
        const uint8_t *__restrict s = in + j * m;
        uint8_t *run = b + 16 * j;
        for (uint32_t x = 0; x < 16; ++x) {
            run[x] = s[4 * x];
            run[q + x] = s[4 * x + 1];
            run[2 * q + x] = s[4 * x + 2];
            run[3 * q + x] = s[4 * x + 3];
        }
    }
}

// Streams c to c + w - 1 of elements i to i + 63.
void encode_group(const uint8_t *in, uint32_t m, uint8_t *out, uint32_t e, uint32_t i, uint32_t c,
                  uint32_t w) {
    alignas(64) uint8_t a[kTileBytes], b[kTileBytes];
    const uint8_t *rows = in + i * e;
    if (w != e) {  // a column group of wider elements: gather its rows first
        for (uint32_t r = 0; r < kTileElements; ++r)
            std::memcpy(a + r * w, rows + r * e + c, w);
        rows = a;
    }
    const uint32_t q = kTileElements * w / 4;
    interleave4(rows, q, b);
    interleave4(b, q, a);
    interleave4_to_streams(a, q, w, out + c * m + i, m);
}

void decode_group(const uint8_t *in, uint32_t m, uint8_t *out, uint32_t e, uint32_t i, uint32_t c,
                  uint32_t w) {
    alignas(64) uint8_t a[kTileBytes], b[kTileBytes];
    const uint32_t q = kTileElements * w / 4;
    split4_from_streams(in + c * m + i, m, w, q, b);
    split4(b, q, a);
    if (w == e) {  // the whole elements: the last pass writes the output
        split4(a, q, out + i * e);
        return;
    }
    split4(a, q, b);
    for (uint32_t r = 0; r < kTileElements; ++r)
        std::memcpy(out + (i + r) * e + c, b + r * w, w);
}

// Elements whose size is a multiple of 16 decode in groups of 16 streams.
// Sixteen is a power of two, so the streams interleave straight into 16-byte
// pieces of the elements (the compiler makes four rounds of unpacks of it),
// cheaper than three splits; each piece is then stored once.
constexpr uint32_t kRowGroup = 16;

void decode_rows16(const uint8_t *in, uint32_t m, uint8_t *out, uint32_t e, uint32_t i,
                   uint32_t c) {
    alignas(64) uint8_t a[kRowGroup * kTileElements], b[kRowGroup * kTileElements];
    for (uint32_t j = 0; j < kRowGroup; ++j)
        std::memcpy(a + j * kTileElements, in + (c + j) * m + i, kTileElements);
    for (uint32_t x = 0; x < kTileElements; ++x)
        for (uint32_t k = 0; k < kRowGroup; ++k)
            b[kRowGroup * x + k] = a[k * kTileElements + x];
    for (uint32_t r = 0; r < kTileElements; ++r)
        std::memcpy(out + (i + r) * e + c, b + r * kRowGroup, kRowGroup);
}

}  // namespace

extern "C" {

void byte_encode_generic(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    if (copy_if_identity(input, n, output, e)) return;
    const uint32_t m = n / e;
    uint32_t i = 0;
    for (; m - i >= kTileElements; i += kTileElements)
        for (uint32_t c = 0; c < e; c += kGroupWidth)
            encode_group(input, m, output, e, i, c, e - c < kGroupWidth ? e - c : kGroupWidth);
    for (; i < m; ++i)
        for (uint32_t j = 0; j < e; ++j)
            output[j * m + i] = input[i * e + j];
    for (uint32_t k = m * e; k < n; ++k)
        output[k] = input[k];
}

void byte_decode_generic(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    if (copy_if_identity(input, n, output, e)) return;
    const uint32_t m = n / e;
    uint32_t i = 0;
    for (; m - i >= kTileElements; i += kTileElements) {
        if (e % kRowGroup == 0) {
            for (uint32_t c = 0; c < e; c += kRowGroup)
                decode_rows16(input, m, output, e, i, c);
            continue;
        }
        for (uint32_t c = 0; c < e; c += kGroupWidth)
            decode_group(input, m, output, e, i, c, e - c < kGroupWidth ? e - c : kGroupWidth);
    }
    for (; i < m; ++i)
        for (uint32_t j = 0; j < e; ++j)
            output[i * e + j] = input[j * m + i];
    for (uint32_t k = m * e; k < n; ++k)
        output[k] = input[k];
}

}  // extern "C"
