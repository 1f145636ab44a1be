// The delta passes of the delta layouts, over a tier's traits: a stream is
// stored as its first byte and then the differences of consecutive bytes
// (mod 256), and read back by the running sum.
//
// Both take whole registers (load_reg, store, set1_8). The delta takes
// join<1> (the byte before each one) and sub8; the running sum add8,
// prefix8_lanes (each 16-byte lane's running sum on its own), carry8_lanes
// (each lane's every byte the sum of the last bytes of the lanes before it;
// only for more than one lane) and last8 (every byte the register's last
// one). Its chain from register to register is one addition: each
// register's own sum does not wait for the carry (doc/internals.md).
//
// The one-pass byte-delta decoder takes prefix8_groups<G> (each aligned
// G-byte group's running sum), spread8_lanes<E> (each lane's last E bytes
// over the lane), and with more than one lane sum_lanes_before (each lane
// the sum of the lanes before it) and last_lane (every lane the last).
//
// src and dst may be the same buffer (the pass loads each lane before it
// stores it), or not overlap at all.
#ifndef PLAIT_KERNELS_DELTA_FAMILY_H
#define PLAIT_KERNELS_DELTA_FAMILY_H

#include <cstddef>
#include <cstdint>

#include "block_loop.h"
#include "delta_passes.h"
#include "passes.h"

namespace plait::delta {

// dst[i] = src[i] - src[i-1], with prev before src[0].
template <class V>
void encode(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    using reg = typename V::reg;
    constexpr size_t kWidth = 16 * V::kLanes;
    size_t i = 0;
    if (n >= kWidth) {
        const size_t whole = n - n % kWidth;
        // Read before the loop, which may overwrite it.
        const uint8_t last = src[whole - 1];
        reg before = V::set1_8(static_cast<char>(prev));
        for (; i < whole; i += kWidth) {
            const reg x = V::load_reg(src + i);
            V::store(dst + i, V::sub8(x, V::template join<1>(before, x)));
            before = x;
        }
        prev = last;
    }
    for (; i < n; ++i) {
        const uint8_t x = src[i];
        dst[i] = static_cast<uint8_t>(x - prev);
        prev = x;
    }
}

// dst[i] = carry + src[0] + ... + src[i] (mod 256); returns the last sum.
template <class V>
uint8_t running_sum(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    using reg = typename V::reg;
    constexpr size_t kWidth = 16 * V::kLanes;
    size_t i = 0;
    if (n >= kWidth) {
        reg c = V::set1_8(static_cast<char>(carry));
        for (; i + kWidth <= n; i += kWidth) {
            reg x = V::prefix8_lanes(V::load_reg(src + i));
            if constexpr (V::kLanes > 1) x = V::add8(x, V::carry8_lanes(x));
            V::store(dst + i, V::add8(x, c));
            c = V::add8(c, V::last8(x));
        }
        carry = dst[i - 1];
    }
    for (; i < n; ++i)
        dst[i] = carry = static_cast<uint8_t>(carry + src[i]);
    return carry;
}

// The byte-delta layout of sizes 2, 4 and 8 in one pass over the data: each
// step regroups kLanes blocks of 16 elements as the byte family does
// (byte_streams, byte_elements). The encoder deltas the stream registers on
// the way, with a register of each stream's last bytes carried to the next
// step. The decoder sums the elements instead: stream j holds byte j of
// every element, so the running sum of the streams is, bytewise, that of
// whole elements, out[i*E + j] = out[(i-1)*E + j] + in[j*m + i]. The
// elements after the last whole step go one by one; the tail is copied.
template <class V, unsigned E>
void byte_delta_encode(const uint8_t *in, size_t n, uint8_t *out) {
    using reg = typename V::reg;
    // Two registers of each stream a step, stored back to back: stores to
    // many streams at once cost more than the bytes they carry.
    constexpr size_t kReg = 16 * V::kLanes, kStep = 2 * kReg, kBlock = 16 * E;
    const size_t m = n / E, whole = m - m % kStep;
    reg before[E];
    for (unsigned j = 0; j < E; ++j)
        before[j] = V::set1_8(0);
    for (size_t i = 0; i < whole; i += kStep) {
        passes::regs<V, E> x[2];
        for (unsigned h = 0; h < 2; ++h) {
            for (unsigned v = 0; v < E; ++v)
                x[h][v] = V::load_lanes([=](unsigned l) __attribute__((always_inline)) {
                    return in + ((i + h * kReg) / 16 + l) * kBlock + 16 * v;
                });
            V::template byte_streams<E>(x[h]);
        }
        for (unsigned j = 0; j < E; ++j) {
            V::store(out + j * m + i, V::sub8(x[0][j], V::template join<1>(before[j], x[0][j])));
            V::store(out + j * m + i + kReg,
                     V::sub8(x[1][j], V::template join<1>(x[0][j], x[1][j])));
            before[j] = x[1][j];
        }
    }
    for (size_t i = whole; i < m; ++i)
        for (unsigned j = 0; j < E; ++j)
            out[j * m + i] =
                static_cast<uint8_t>(in[i * E + j] - (i == 0 ? 0 : in[(i - 1) * E + j]));
    for (size_t k = m * E; k < n; ++k)
        out[k] = in[k];
}

// Regrouped, each 16-byte lane of a step holds 16/E whole elements, an
// aligned group of 16/E bytes of each stream; each lane follows the one
// before it in register v - 1 (the lane before, in the last register, for
// v = 0). So each group's own running sum, taken in the streams by shifts
// within groups (no shuffle), is after byte_elements each lane's own sum of
// elements. Each lane's last element spread over the next gives the sums
// from the step's start; the sum of everything before the lane then gives
// the elements. The carry from step to step is one addition: the lanes'
// own sums do not wait for it.
template <class V, unsigned E, class Stores>
void byte_delta_decode_steps(const uint8_t *in, size_t m, size_t whole, uint8_t *out) {
    using reg = typename V::reg;
    constexpr size_t kStep = 16 * V::kLanes;
    reg carry = V::set1_8(0);
    for (size_t i = 0; i < whole; i += kStep) {
        passes::regs<V, E> r;
        for (unsigned j = 0; j < E; ++j)
            r[j] = V::template prefix8_groups<16 / E>(V::load_reg(in + j * m + i));
        V::template byte_elements<E>(r);
        // Each lane's elements summed from the lane's first register on.
        for (unsigned v = 1; v < E; ++v)
            r[v] = V::add8(r[v], V::template spread8_lanes<E>(r[v - 1]));
        const reg total = V::template spread8_lanes<E>(r[E - 1]);
        reg before = carry;
        if constexpr (V::kLanes > 1) {
            const reg lanes_before = V::sum_lanes_before(total);
            before = V::add8(before, lanes_before);
            carry = V::add8(carry, V::last_lane(V::add8(lanes_before, total)));
        } else {
            carry = V::add8(carry, total);
        }
        for (unsigned v = 0; v < E; ++v)
            r[v] = V::add8(r[v], before);
        // The step's output is contiguous: its lanes regrouped into it, each
        // register is stored whole, as the base layout's decoders do.
        if constexpr (V::kLanes > 1) V::template in_output_order<E>(r);
        for (unsigned w = 0; w < E; ++w)
            Stores::whole(out + i * E + 16 * V::kLanes * w, r[w]);
    }
}

// Its stores stream from kStreamingFrom into an aligned output, as the base
// layout's decoders do.
template <class V, unsigned E>
void byte_delta_decode(const uint8_t *in, size_t n, uint8_t *out) {
    constexpr size_t kStep = 16 * V::kLanes;
    const size_t m = n / E, whole = m - m % kStep;
    if (n >= vec::kStreamingFrom && reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        byte_delta_decode_steps<V, E, vec::streaming_stores<V>>(in, m, whole, out);
        V::fence();
    } else {
        byte_delta_decode_steps<V, E, vec::cached_stores<V>>(in, m, whole, out);
    }
    for (size_t i = whole; i < m; ++i)
        for (unsigned j = 0; j < E; ++j)
            out[i * E + j] =
                static_cast<uint8_t>(in[j * m + i] + (i == 0 ? 0 : out[(i - 1) * E + j]));
    for (size_t k = m * E; k < n; ++k)
        out[k] = in[k];
}

}  // namespace plait::delta

// The delta kernels of one tier, its records PLAIT_DELTA_FAMILY (kernels.h):
// at sizes 2, 4 and 8 the one-pass byte-delta kernels (the encoder in pieces
// from kPiecesFrom) and the nibble-delta layout over the tier's nibble
// kernels (of the same suffix); at the other sizes the pieces over the
// installed byte layout, for both layouts (the nibble-delta layout's at
// sizes 2, 4 and 8 its own kernels, so that it writes its layout at every
// size, as every kernel of a slot for any size does). The pieces take the
// tier's passes as named functions of the tier's source (kPasses_SUFFIX):
// through the invokers of lambdas in a variable template of this header,
// the AVX2 nibble-delta encoders measured 14 to 20% slower in cache (32 KiB,
// sizes 2 and 4) with the same instructions in the passes. Laid out by
// hand: clang-format settles on no one layout of these lines.
/* clang-format off */
#define PLAIT_DELTA_DEFINE(E, SUFFIX, V)                                                          \
    void byte_delta_encode_##E##SUFFIX(const uint8_t *input, size_t n, uint8_t *output, size_t) { \
        if (n >= plait::delta::kPiecesFrom)                                                       \
            return plait::delta::byte_pieces_encode(kPasses##SUFFIX, byte_encode_##E##SUFFIX,     \
                                                    input, n, output, E);                         \
        plait::delta::byte_delta_encode<V, E>(input, n, output);                                  \
    }                                                                                             \
    void byte_delta_decode_##E##SUFFIX(const uint8_t *input, size_t n, uint8_t *output, size_t) { \
        plait::delta::byte_delta_decode<V, E>(input, n, output);                                  \
    }                                                                                             \
    void nibble_delta_encode_##E##SUFFIX(const uint8_t *input, size_t n, uint8_t *output,         \
                                         size_t) {                                                \
        plait::delta::nibble_pieces_encode(kPasses##SUFFIX, nibble_encode_##E##SUFFIX,            \
                                           byte_delta_encode_##E##SUFFIX, input, n, output, E);   \
    }                                                                                             \
    void nibble_delta_decode_##E##SUFFIX(const uint8_t *input, size_t n, uint8_t *output,         \
                                         size_t) {                                                \
        plait::delta::nibble_pieces_decode(kPasses##SUFFIX, nibble_decode_##E##SUFFIX,            \
                                           byte_delta_decode_##E##SUFFIX, input, n, output, E);   \
    }
#define PLAIT_DELTA_FAMILY_KERNELS(V, SUFFIX)                                                     \
    static void delta_pass_encode##SUFFIX(const uint8_t *src, size_t n, uint8_t *dst,             \
                                          uint8_t prev) {                                         \
        plait::delta::encode<V>(src, n, dst, prev);                                               \
    }                                                                                             \
    static uint8_t delta_pass_sum##SUFFIX(const uint8_t *src, size_t n, uint8_t *dst,             \
                                          uint8_t carry) {                                        \
        return plait::delta::running_sum<V>(src, n, dst, carry);                                  \
    }                                                                                             \
    static constexpr plait::delta::stream_passes kPasses##SUFFIX{delta_pass_encode##SUFFIX,       \
                                                                 delta_pass_sum##SUFFIX};         \
    PLAIT_DELTA_DEFINE(2, SUFFIX, V)                                                              \
    PLAIT_DELTA_DEFINE(4, SUFFIX, V)                                                              \
    PLAIT_DELTA_DEFINE(8, SUFFIX, V)                                                              \
    void byte_delta_encode_generic##SUFFIX(const uint8_t *input, size_t n, uint8_t *output,       \
                                           size_t e) {                                            \
        plait::delta::byte_pieces_encode(kPasses##SUFFIX, byte_layout_encode, input, n, output,   \
                                         e);                                                      \
    }                                                                                             \
    void byte_delta_decode_generic##SUFFIX(const uint8_t *input, size_t n, uint8_t *output,       \
                                           size_t e) {                                            \
        plait::delta::byte_pieces_decode(kPasses##SUFFIX, byte_layout_decode, input, n, output,   \
                                         e);                                                      \
    }                                                                                             \
    void nibble_delta_encode_generic##SUFFIX(const uint8_t *input, size_t n, uint8_t *output,     \
                                             size_t e) {                                          \
        plait::delta::nibble_or_byte(e, nibble_delta_encode_2##SUFFIX,                            \
                                     nibble_delta_encode_4##SUFFIX,                               \
                                     nibble_delta_encode_8##SUFFIX,                               \
                                     byte_delta_encode_generic##SUFFIX)(input, n, output, e);     \
    }                                                                                             \
    void nibble_delta_decode_generic##SUFFIX(const uint8_t *input, size_t n, uint8_t *output,     \
                                             size_t e) {                                          \
        plait::delta::nibble_or_byte(e, nibble_delta_decode_2##SUFFIX,                            \
                                     nibble_delta_decode_4##SUFFIX,                               \
                                     nibble_delta_decode_8##SUFFIX,                               \
                                     byte_delta_decode_generic##SUFFIX)(input, n, output, e);     \
    }
/* clang-format on */

#endif
