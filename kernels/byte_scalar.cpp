// The ten plain byte-transposition kernels.
//
// Layout, for element size E and m = n / E whole elements: output[j*m + i] =
// input[i*E + j], and the n % E tail bytes are copied to the same offsets.
#include <cstddef>
#include <cstring>
#include <utility>

#include "byte_tiles.h"
#include "kernels.h"

namespace {

// The tail (fewer than E bytes) keeps its offsets. Empty tails skip memcpy so
// that a zero-length call may pass null pointers.
inline void copy_tail(const uint8_t *in, size_t len, uint8_t *out) {
    if (len != 0) std::memcpy(out, in, len);
}

// Lays out the leading whole tiles of a buffer of m elements; returns how
// many elements it did (byte_tiles.h).
using tiles_fn = size_t(const uint8_t *in, size_t m, uint8_t *out);

// Sizes 2 and 4 have no tiles: the compiler vectorises their element loops.
// The tiles are SSE2 code; elsewhere every size takes the element loop alone,
// which writes the same bytes.
template <unsigned E>
constexpr bool has_tiles = false;
template <unsigned E>
constexpr tiles_fn *encode_tiles = nullptr;
template <unsigned E>
constexpr tiles_fn *decode_tiles = nullptr;
#if PLAIT_X86_64
template <>
constexpr bool has_tiles<3> = true;
template <>
constexpr bool has_tiles<8> = true;
template <>
constexpr bool has_tiles<16> = true;
template <>
constexpr tiles_fn *encode_tiles<3> = byte_encode_tiles_3;
template <>
constexpr tiles_fn *decode_tiles<3> = byte_decode_tiles_3;
template <>
constexpr tiles_fn *encode_tiles<8> = byte_encode_tiles_8;
template <>
constexpr tiles_fn *decode_tiles<8> = byte_decode_tiles_8;
template <>
constexpr tiles_fn *encode_tiles<16> = byte_encode_tiles_16;
template <>
constexpr tiles_fn *decode_tiles<16> = byte_decode_tiles_16;
#endif

// Elements i to m - 1, one at a time. The E moves of one element are expanded
// at compile time, so the per-element work has no loop over j and no
// multiplication: stream positions are fixed once per call.
template <unsigned E, std::size_t... J>
void encode_elements(const uint8_t *in, size_t i, size_t m, uint8_t *out,
                     std::index_sequence<J...>) {
    // Pointers that move, not an index: with the index in 64 bits GCC emits
    // the same loop with its compare reversed, which runs size 2 at 0.7 of
    // the speed (doc/performance.md).
    uint8_t *stream[E] = {(out + J * m + i)...};
    const uint8_t *const end = in + m * E;
    for (const uint8_t *p = in + i * E; p != end; p += E)
        ((*stream[J]++ = p[J]), ...);
}

template <unsigned E, std::size_t... J>
void decode_elements(const uint8_t *in, size_t i, size_t m, uint8_t *out,
                     std::index_sequence<J...>) {
    const uint8_t *const stream[E] = {(in + J * m)...};
    for (uint8_t *p = out + i * E; i < m; ++i, p += E)
        ((p[J] = stream[J][i]), ...);
}

// Whole tiles first where the size has them, then the remaining elements,
// then the tail.
template <unsigned E>
void encode(const uint8_t *in, size_t n, uint8_t *out) {
    const size_t m = n / E;
    size_t i = 0;
    if constexpr (has_tiles<E>) i = encode_tiles<E>(in, m, out);
    encode_elements<E>(in, i, m, out, std::make_index_sequence<E>{});
    copy_tail(in + m * E, n - m * E, out + m * E);
}

template <unsigned E>
void decode(const uint8_t *in, size_t n, uint8_t *out) {
    const size_t m = n / E;
    size_t i = 0;
    if constexpr (has_tiles<E>) i = decode_tiles<E>(in, m, out);
    decode_elements<E>(in, i, m, out, std::make_index_sequence<E>{});
    copy_tail(in + m * E, n - m * E, out + m * E);
}

}  // namespace

// The ten kernels (PLAIT_PLAIN_SIZES in kernels.h).
#define PLAIT_PLAIN_DEFINE(KIND, LAYOUT, DIR, E, SUFFIX, ...)                                     \
    void PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)(const uint8_t *input, size_t n, uint8_t *output, \
                                                 size_t) {                                        \
        DIR<E>(input, n, output);                                                                 \
    }

extern "C" {
PLAIT_PLAIN_SIZES(PLAIT_PLAIN_DEFINE)
}
