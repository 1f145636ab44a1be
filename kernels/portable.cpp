// The portable kernels: the block-then-leftover and nibble layouts of the
// vector kernels in plain C++, installed from level 20 where SSE2 is absent,
// so that every architecture writes the bytes an x86-64 processor writes.
//
// Whole blocks of 16 elements make the region; the rest goes to the plain
// kernel of the same size as a buffer of its own, as in the vector kernels.
#include <cstddef>
#include <utility>

#include "delta_passes.h"
#include "kernels.h"
#include "tier_portable.h"

namespace {

template <unsigned E>
constexpr size_t region(size_t n) {
    return n - n % (16 * E);
}

// The byte layout of the region is the plain kernel over the region alone.
template <unsigned E>
void blocked(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    const size_t r = region<E>(n);
    plain(in, r, out, E);
    plain(in + r, n - r, out + r, E);
}

// Elements 2p and 2p + 1 share byte p of every nibble stream: stream 2j + h
// holds nibble h of byte j, the earlier element in the low half.
template <unsigned E, std::size_t... J>
void nibble_encode_region(const uint8_t *in, size_t len, uint8_t *out, std::index_sequence<J...>) {
    uint8_t *const low[E] = {(out + 2 * J * len)...};
    uint8_t *const high[E] = {(out + (2 * J + 1) * len)...};
    for (size_t p = 0; p < len; ++p, in += 2 * E) {
        ((low[J][p] = static_cast<uint8_t>((in[J] & 0x0f) | (in[E + J] << 4))), ...);
        ((high[J][p] = static_cast<uint8_t>((in[J] >> 4) | (in[E + J] & 0xf0))), ...);
    }
}

template <unsigned E, std::size_t... J>
void nibble_decode_region(const uint8_t *in, size_t len, uint8_t *out, std::index_sequence<J...>) {
    const uint8_t *const low[E] = {(in + 2 * J * len)...};
    const uint8_t *const high[E] = {(in + (2 * J + 1) * len)...};
    for (size_t p = 0; p < len; ++p, out += 2 * E) {
        ((out[J] = static_cast<uint8_t>((low[J][p] & 0x0f) | (high[J][p] << 4))), ...);
        ((out[E + J] = static_cast<uint8_t>((low[J][p] >> 4) | (high[J][p] & 0xf0))), ...);
    }
}

template <unsigned E>
void nibble_encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    const size_t r = region<E>(n);
    nibble_encode_region<E>(in, r / (2 * E), out, std::make_index_sequence<E>{});
    plain(in + r, n - r, out + r, E);
}

template <unsigned E>
void nibble_decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    const size_t r = region<E>(n);
    nibble_decode_region<E>(in, r / (2 * E), out, std::make_index_sequence<E>{});
    plain(in + r, n - r, out + r, E);
}

// The nibble-delta layout over the tier's nibble kernel of its size and the
// plain passes; the leftover range in the plain byte-delta layout.
template <transform_fn *Nibble, unsigned E>
void nibble_delta_encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *) {
    plait::delta::nibble_pieces_encode(plait::delta::plain_passes, Nibble,
                                       byte_delta_encode_generic, in, n, out, E);
}

template <transform_fn *Nibble, unsigned E>
void nibble_delta_decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *) {
    plait::delta::nibble_pieces_decode(plait::delta::plain_passes, Nibble,
                                       byte_delta_decode_generic, in, n, out, E);
}

}  // namespace

// The kernels of the tier (tier_portable.h), each with the plain kernel of
// its size and direction.
#define PLAIT_PORTABLE_block(DIR, E) blocked<E>
#define PLAIT_PORTABLE_nibble(DIR, E) nibble_##DIR<E>
#define PLAIT_PORTABLE_nibble_delta(DIR, E) nibble_delta_##DIR<nibble_##DIR##_##E##_port, E>
#define PLAIT_PORTABLE_DEFINE(KIND, LAYOUT, DIR, E, SUFFIX, TIER)                                 \
    void PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)(const uint8_t *input, size_t n, uint8_t *output, \
                                                 size_t) {                                        \
        PLAIT_PORTABLE_##KIND(DIR, E)(input, n, output, byte_##DIR##_##E);                        \
    }

extern "C" {
PLAIT_TIER_PORTABLE(PLAIT_PORTABLE_DEFINE)
}
