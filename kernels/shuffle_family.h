// The byte layout's kernels of sizes 3 and 5, written once over an
// instruction set's traits V that have an in-lane byte shuffle and byte
// blend with constant masks (V::shuffle_lanes, V::blend_bytes), and lane
// moves for whole-register decoder stores (V::pick_lanes).
//
// A block of 16 elements of E bytes is E 16-byte pieces, and byte d of
// stream j is byte E d + j of the block: byte o of piece v belongs to
// stream (v + o) mod E (16 = 1 mod E for E = 3 and 5). So the bytes stream
// j takes from the E pieces sit at distinct offsets: one byte blend per
// piece gathers them into one register, and one byte shuffle puts them in
// element order. Decoding undoes it: one shuffle per stream, then the
// blends. E shuffles and E (E - 1) blends per E registers, all in-lane with
// constant masks. These are the byte family's loops (byte_family.h: lanes,
// steps, streaming and realigned stores, the elements after the last block)
// over shuffle_traits<V>, which is V with these regroupings in place of the
// passes, which need E a power of two.
//
// Everything here has internal linkage: each instruction set's file keeps
// its own copy.
#ifndef PLAIT_KERNELS_SHUFFLE_FAMILY_H
#define PLAIT_KERNELS_SHUFFLE_FAMILY_H

#include <cstddef>
#include <cstdint>

#include "block_loop.h"
#include "byte_family.h"
#include "kernels.h"

namespace plait::shuffle_family {
namespace {

// Which register byte o of register A takes when the E registers are
// blended: the piece it comes from (encoding: A a stream) or the stream it
// goes to (decoding: A a piece).
template <unsigned E, bool Encode>
constexpr unsigned blend_source(unsigned a, unsigned o) {
    return Encode ? (a + 16 * E - o) % E : (a + o) % E;
}
template <unsigned E, bool Encode, unsigned A, unsigned B>
constexpr bool takes(unsigned o) {
    return blend_source<E, Encode>(A, o) == B;
}

// Stream J's blend (byte o: byte 16 v + o of the block, v its piece) to
// element order, and back.
template <unsigned E, unsigned J>
constexpr int to_elements(unsigned d) {
    return static_cast<int>((E * d + J) % 16);
}
template <unsigned E, unsigned J>
constexpr int to_blend(unsigned o) {
    return static_cast<int>((16 * blend_source<E, true>(J, o) + o) / E);
}

// Register W lane q of L blocks' output order (piece L W + q of their 16 E L
// bytes) is lane l of piece v, as source(q) = L v + l gives it.
template <unsigned E, unsigned L, unsigned W>
constexpr unsigned output_source(unsigned q) {
    const unsigned p = L * W + q;
    return L * (p % E) + p / E;
}

template <class V>
struct shuffle_traits : V {
    using reg = typename V::reg;

    // r[a] = the blend of the E registers blend_source names, per lane.
    template <unsigned E, bool Encode>
    [[gnu::always_inline]] static void blend(reg (&r)[E]) {
        static_assert(16 % E == 1, "each stream's bytes at distinct offsets of the pieces");
        reg t[E];
        vec::unrolled<E>([&](auto a) __attribute__((always_inline)) {
            constexpr unsigned first = blend_source<E, Encode>(a, 0);
            t[a] = r[first];
            vec::unrolled<E>([&](auto b) __attribute__((always_inline)) {
                if constexpr (b != first)
                    t[a] = V::template blend_bytes<takes<E, Encode, a, b>>(t[a], r[b]);
            });
        });
        for (unsigned a = 0; a < E; ++a)
            r[a] = t[a];
    }

    template <unsigned E>
    [[gnu::always_inline]] static void byte_streams(reg (&r)[E]) {
        blend<E, true>(r);
        vec::unrolled<E>([&](auto j) __attribute__((always_inline)) {
            r[j] = V::template shuffle_lanes<to_elements<E, j>>(r[j]);
        });
    }
    template <unsigned E>
    [[gnu::always_inline]] static void byte_elements(reg (&r)[E]) {
        vec::unrolled<E>([&](auto j) __attribute__((always_inline)) {
            r[j] = V::template shuffle_lanes<to_blend<E, j>>(r[j]);
        });
        blend<E, false>(r);
    }
    template <unsigned E>
    [[gnu::always_inline]] static void in_output_order(reg (&r)[E]) {
        reg t[E];
        vec::unrolled<E>([&](auto w) __attribute__((always_inline)) {
            t[w] = V::template pick_lanes<output_source<E, V::kLanes, w>>(r);
        });
        for (unsigned w = 0; w < E; ++w)
            r[w] = t[w];
    }
};

}  // namespace
}  // namespace plait::shuffle_family

// The four kernels of one instruction set (PLAIT_SHUFFLE_FAMILY in
// kernels.h), the byte layout only: the plain kernel argument of the byte
// family's loops is for the block layout's leftover range.
#define PLAIT_SHUFFLE_FAMILY_DEFINE(KIND, LAYOUT, DIR, E, SUFFIX, V)                              \
    void PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)(const uint8_t *input, size_t n, uint8_t *output, \
                                                 size_t) {                                        \
        plait::byte_family::DIR<plait::shuffle_family::shuffle_traits<V>, E,                      \
                                plait::vec::streams_of::buffer>(input, n, output, nullptr);       \
    }
#define PLAIT_SHUFFLE_FAMILY_KERNELS(V, SUFFIX)                  \
    extern "C" {                                                 \
    PLAIT_SHUFFLE_FAMILY(PLAIT_SHUFFLE_FAMILY_DEFINE, SUFFIX, V) \
    }

#endif
