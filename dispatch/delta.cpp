// The delta layouts (doc/format.md): the byte or nibble layout, with each of
// its streams stored as its first byte and then the differences of
// consecutive bytes. Built on the base layouts' operations and the installed
// tier's delta passes, a piece at a time through a buffer on the stack: the
// encoder transposes a piece of whole elements into it and writes each of
// its streams' deltas to their place in the output, the decoder sums the
// pieces of the streams into it and transposes them back, so that each
// direction reads its input and writes its output once, as the base layout
// does, and never writes to its input.
#include "delta.h"

#include <algorithm>
#include <cstring>

#include "delta_passes.h"
#include "install.h"
#include "plait.h"

namespace plait_dispatch {

namespace {

// The piece buffer. 4 KiB measured fastest out of cache (16 MiB, size 4:
// encode 23 GB/s against 12 with 16 KiB, decode 16 against 9): the pieces
// of all streams and of the output stay in the first-level cache, and
// streams a power of two apart share its sets. Each stream's piece is
// still 64 lanes long at size 4.
constexpr size_t kPiece = 4096;

// A tier's passes, and its one-pass byte-delta kernels of sizes 2, 4 and 8
// (none in the plain and portable tiers).
struct passes {
    delta_encode_fn *encode;
    running_sum_fn *sum;
    transform_fn *byte_encode[3];
    transform_fn *byte_decode[3];
};

passes installed_passes() {
    switch (installed_kernel_tier()) {
#if PLAIT_X86_64
        case plait::tier::avx512:
            return {delta_encode_avx512,
                    running_sum_avx512,
                    {byte_delta_encode_2_avx512, byte_delta_encode_4_avx512,
                     byte_delta_encode_8_avx512},
                    {byte_delta_decode_2_avx512, byte_delta_decode_4_avx512,
                     byte_delta_decode_8_avx512}};
        case plait::tier::avx2:
            return {delta_encode_avx2,
                    running_sum_avx2,
                    {byte_delta_encode_2_avx2, byte_delta_encode_4_avx2, byte_delta_encode_8_avx2},
                    {byte_delta_decode_2_avx2, byte_delta_decode_4_avx2, byte_delta_decode_8_avx2}};
        case plait::tier::sse2:
            return {delta_encode_sse2,
                    running_sum_sse2,
                    {byte_delta_encode_2_sse2, byte_delta_encode_4_sse2, byte_delta_encode_8_sse2},
                    {byte_delta_decode_2_sse2, byte_delta_decode_4_sse2, byte_delta_decode_8_sse2}};
#endif
#if PLAIT_AARCH64
        case plait::tier::neon:
            return {delta_encode_neon,
                    running_sum_neon,
                    {byte_delta_encode_2_neon, byte_delta_encode_4_neon, byte_delta_encode_8_neon},
                    {byte_delta_decode_2_neon, byte_delta_decode_4_neon, byte_delta_decode_8_neon}};
#endif
        default:
            return {delta_encode_plain, running_sum_plain, {}, {}};
    }
}

// From here the encoder goes piece by piece even where a one-pass kernel
// exists: out of the caches the pieces' streams measured faster (16 MiB,
// AVX2: 0.97 to 1.09 of the byte layout's speed, against 0.72 to 0.82 in
// one pass; at 4 MiB 0.55 to 0.65 against 0.87 to 0.97; AVX-512 at 16 MiB,
// sizes 2, 4, 8: 29, 25, 21 GB/s against 27, 19, 12).
constexpr size_t kPiecesFrom = 8u << 20;

// The elements of a piece at size e: whole registers of the widest tier in
// each stream's piece (64 bytes) where the piece holds as many, so that the
// passes run no byte-by-byte tail but the buffer's last (size 12: 320, not
// 341; encode 16 against 12 GB/s with AVX-512 in cache).
size_t elements_per_piece(size_t e) {
    const size_t k = kPiece / e;
    return k >= 64 ? k / 64 * 64 : k;
}

// The one-pass kernel of size e, or nullptr.
transform_fn *one_pass(transform_fn *const (&kernels)[3], size_t e) {
    return e == 2 ? kernels[0] : e == 4 ? kernels[1] : e == 8 ? kernels[2] : nullptr;
}

// The byte-delta layout. Sizes whose pieces would hold fewer than 16
// elements (above 256 bytes) take the whole buffer at once instead: the encoder transposes into the
// output and deltas each stream in place, the decoder sums each stream
// straight into its bytes of the elements.
void byte_delta_encode(const passes &p, const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    const size_t m = n / e;
    const size_t per_piece = elements_per_piece(e);
    if (per_piece < 16) {
        plait_encode(PLAIT_LAYOUT_BYTE, in, n, out, e);
        for (size_t j = 0; j < e && m > 0; ++j)
            p.encode(out + j * m, m, out + j * m, 0);
        return;
    }
    alignas(64) uint8_t piece[kPiece];
    for (size_t i = 0; i < m; i += per_piece) {
        const size_t k = std::min(per_piece, m - i);
        plait_encode(PLAIT_LAYOUT_BYTE, in + i * e, k * e, piece, e);
        for (size_t j = 0; j < e; ++j)
            p.encode(piece + j * k, k, out + j * m + i, i == 0 ? 0 : in[(i - 1) * e + j]);
    }
    std::memcpy(out + m * e, in + m * e, n - m * e);
}

void byte_delta_decode(const passes &p, const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    const size_t m = n / e;
    const size_t per_piece = elements_per_piece(e);
    if (per_piece < 16) {
        for (size_t j = 0; j < e && m > 0; ++j) {
            uint8_t sum = 0;
            for (size_t i = 0; i < m; ++i)
                out[i * e + j] = sum = static_cast<uint8_t>(sum + in[j * m + i]);
        }
    } else {
        alignas(64) uint8_t piece[kPiece];
        for (size_t i = 0; i < m; i += per_piece) {
            const size_t k = std::min(per_piece, m - i);
            for (size_t j = 0; j < e; ++j)
                p.sum(in + j * m + i, k, piece + j * k, i == 0 ? 0 : out[(i - 1) * e + j]);
            plait_decode(PLAIT_LAYOUT_BYTE, piece, k * e, out + i * e, e);
        }
    }
    std::memcpy(out + m * e, in + m * e, n - m * e);
}

// The nibble-delta layout, for sizes 2, 4 and 8: the 2e nibble streams of the
// whole blocks, then the rest in the byte-delta layout as a buffer of its
// own. A piece is 2k elements: k bytes of each stream, k a multiple of 8, so
// that the piece's nibble layout is whole blocks and its streams k bytes.
void nibble_delta_encode(const passes &p, const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    const size_t r = n - n % (16 * e);
    const size_t streams = 2 * e, len = r / streams;
    const size_t per_piece = kPiece / streams / 8 * 8;
    alignas(64) uint8_t piece[kPiece];
    uint8_t prev[16] = {};
    for (size_t i = 0; i < len; i += per_piece) {
        const size_t k = std::min(per_piece, len - i);
        plait_encode(PLAIT_LAYOUT_NIBBLE, in + 2 * i * e, 2 * k * e, piece, e);
        for (size_t s = 0; s < streams; ++s) {
            p.encode(piece + s * k, k, out + s * len + i, prev[s]);
            prev[s] = piece[s * k + k - 1];
        }
    }
    byte_delta_encode(p, in + r, n - r, out + r, e);
}

void nibble_delta_decode(const passes &p, const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    const size_t r = n - n % (16 * e);
    const size_t streams = 2 * e, len = r / streams;
    const size_t per_piece = kPiece / streams / 8 * 8;
    alignas(64) uint8_t piece[kPiece];
    uint8_t sum[16] = {};
    for (size_t i = 0; i < len; i += per_piece) {
        const size_t k = std::min(per_piece, len - i);
        for (size_t s = 0; s < streams; ++s)
            sum[s] = p.sum(in + s * len + i, k, piece + s * k, sum[s]);
        plait_decode(PLAIT_LAYOUT_NIBBLE, piece, 2 * k * e, out + 2 * i * e, e);
    }
    byte_delta_decode(p, in + r, n - r, out + r, e);
}

bool has_nibbles(size_t e) {
    return e == 2 || e == 4 || e == 8;
}

}  // namespace

void delta_transform(plait::direction dir, int layout, const uint8_t *in, size_t n, uint8_t *out,
                     size_t e) {
    const passes p = installed_passes();
    const bool nibble = layout == PLAIT_LAYOUT_NIBBLE_DELTA && has_nibbles(e);
    const bool encode = dir == plait::direction::encode;
    if (!nibble && !(encode && n >= kPiecesFrom)) {
        if (transform_fn *kernel = one_pass(encode ? p.byte_encode : p.byte_decode, e)) {
            kernel(in, n, out, e);
            return;
        }
    }
    if (encode)
        (nibble ? nibble_delta_encode : byte_delta_encode)(p, in, n, out, e);
    else
        (nibble ? nibble_delta_decode : byte_delta_decode)(p, in, n, out, e);
}

}  // namespace plait_dispatch
