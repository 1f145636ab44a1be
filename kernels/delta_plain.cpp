// The delta layouts' piece loops, which every tier's delta kernels share
// (delta_passes.h), the plain passes, one byte at a time, and the plain
// tier's delta kernels over them.
#include <algorithm>
#include <cstring>

#include "delta_passes.h"
#include "tier_portable.h"

namespace plait::delta {

namespace {

// The piece buffer. 4 KiB measured fastest out of cache (16 MiB, size 4:
// encode 23 GB/s against 12 with 16 KiB, decode 16 against 9): the pieces
// of all streams and of the output stay in the first-level cache, and
// streams a power of two apart share its sets. Each stream's piece is
// still 64 lanes long at size 4.
constexpr size_t kPiece = 4096;

// The elements of a piece at size e: whole registers of the widest tier in
// each stream's piece (64 bytes) where the piece holds as many, so that the
// passes run no byte-by-byte tail but the buffer's last (size 12: 320, not
// 341; encode 16 against 12 GB/s with AVX-512 in cache).
size_t elements_per_piece(size_t e) {
    const size_t k = kPiece / e;
    return k >= 64 ? k / 64 * 64 : k;
}

}  // namespace

// Sizes whose pieces would hold fewer than 16 elements (above 256 bytes)
// take the whole buffer at once instead: the encoder transposes into the
// output and deltas each stream in place, the decoder sums each stream
// straight into its bytes of the elements.
void byte_pieces_encode(const stream_passes &p, transform_fn *byte, const uint8_t *in, size_t n,
                        uint8_t *out, size_t e) {
    const size_t m = n / e;
    const size_t per_piece = elements_per_piece(e);
    if (per_piece < 16) {
        byte(in, n, out, e);
        for (size_t j = 0; j < e && m > 0; ++j)
            p.encode(out + j * m, m, out + j * m, 0);
        return;
    }
    alignas(64) uint8_t piece[kPiece];
    for (size_t i = 0; i < m; i += per_piece) {
        const size_t k = std::min(per_piece, m - i);
        byte(in + i * e, k * e, piece, e);
        for (size_t j = 0; j < e; ++j)
            p.encode(piece + j * k, k, out + j * m + i, i == 0 ? 0 : in[(i - 1) * e + j]);
    }
    std::memcpy(out + m * e, in + m * e, n - m * e);
}

void byte_pieces_decode(const stream_passes &p, transform_fn *byte, const uint8_t *in, size_t n,
                        uint8_t *out, size_t e) {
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
            byte(piece, k * e, out + i * e, e);
        }
    }
    std::memcpy(out + m * e, in + m * e, n - m * e);
}

// The 2e nibble streams of the whole blocks, then the rest in the byte-delta
// layout as a buffer of its own. A piece is 2k elements: k bytes of each
// stream, k a multiple of 8, so that the piece's nibble layout is whole
// blocks and its streams k bytes.
void nibble_pieces_encode(const stream_passes &p, transform_fn *nibble, transform_fn *rest,
                          const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    const size_t r = n - n % (16 * e);
    const size_t streams = 2 * e, len = r / streams;
    const size_t per_piece = kPiece / streams / 8 * 8;
    alignas(64) uint8_t piece[kPiece];
    uint8_t prev[16] = {};
    for (size_t i = 0; i < len; i += per_piece) {
        const size_t k = std::min(per_piece, len - i);
        nibble(in + 2 * i * e, 2 * k * e, piece, e);
        for (size_t s = 0; s < streams; ++s) {
            p.encode(piece + s * k, k, out + s * len + i, prev[s]);
            prev[s] = piece[s * k + k - 1];
        }
    }
    rest(in + r, n - r, out + r, e);
}

void nibble_pieces_decode(const stream_passes &p, transform_fn *nibble, transform_fn *rest,
                          const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    const size_t r = n - n % (16 * e);
    const size_t streams = 2 * e, len = r / streams;
    const size_t per_piece = kPiece / streams / 8 * 8;
    alignas(64) uint8_t piece[kPiece];
    uint8_t sum[16] = {};
    for (size_t i = 0; i < len; i += per_piece) {
        const size_t k = std::min(per_piece, len - i);
        for (size_t s = 0; s < streams; ++s)
            sum[s] = p.sum(in + s * len + i, k, piece + s * k, sum[s]);
        nibble(piece, 2 * k * e, out + 2 * i * e, e);
    }
    rest(in + r, n - r, out + r, e);
}

}  // namespace plait::delta

namespace {

void delta_encode_plain(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = src[i];
        dst[i] = static_cast<uint8_t>(x - prev);
        prev = x;
    }
}

uint8_t running_sum_plain(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = carry = static_cast<uint8_t>(carry + src[i]);
    return carry;
}

}  // namespace

const plait::delta::stream_passes plait::delta::plain_passes{delta_encode_plain, running_sum_plain};

extern "C" {

// The delta layouts' loops for any size; the nibble-delta layout is the
// byte-delta layout at the sizes without nibble streams, and the portable
// tier's kernels (always built) at the others.
void byte_delta_encode_generic(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::delta::byte_pieces_encode(plait::delta::plain_passes, byte_layout_encode, input, n,
                                     output, e);
}

void byte_delta_decode_generic(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::delta::byte_pieces_decode(plait::delta::plain_passes, byte_layout_decode, input, n,
                                     output, e);
}

void nibble_delta_encode_generic(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::delta::nibble_or_byte(e, nibble_delta_encode_2_port, nibble_delta_encode_4_port,
                                 nibble_delta_encode_8_port,
                                 byte_delta_encode_generic)(input, n, output, e);
}

void nibble_delta_decode_generic(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::delta::nibble_or_byte(e, nibble_delta_decode_2_port, nibble_delta_decode_4_port,
                                 nibble_delta_decode_8_port,
                                 byte_delta_decode_generic)(input, n, output, e);
}

}  // extern "C"
