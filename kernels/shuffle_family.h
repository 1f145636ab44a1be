// The byte layout's kernels of sizes 3 and 5, written once over an
// instruction set's traits V that have an in-lane byte shuffle
// (V::shuffle_lanes, which zeroes a byte whose source is negative).
//
// A block of 16 elements of E bytes is E 16-byte pieces. Byte d of stream j
// is byte E d + j of the block, so each stream's 16 bytes are the OR of at
// most E byte shuffles of the pieces, with constant masks; decoding is the
// inverse, each piece an OR of shuffles of the E streams. These are the
// byte family's loops (byte_family.h: lanes, steps, streaming and realigned
// stores, the elements after the last block) over shuffle_traits<V>, which
// is V with those regroupings in place of the passes, which need E a power
// of two.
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

// Byte d of stream J's 16 bytes is byte source(d) of piece P, if in it.
template <unsigned E, unsigned J, unsigned P>
constexpr int stream_source(unsigned d) {
    const unsigned p = E * d + J;
    return p / 16 == P ? static_cast<int>(p % 16) : -1;
}

// Byte o of piece P is byte source(o) of stream J's 16 bytes, if from it.
template <unsigned E, unsigned P, unsigned J>
constexpr int piece_source(unsigned o) {
    const unsigned p = 16 * P + o;
    return p % E == J ? static_cast<int>(p / E) : -1;
}

template <auto source>
constexpr bool takes_any() {
    for (unsigned d = 0; d < 16; ++d)
        if (source(d) >= 0) return true;
    return false;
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

    // r[a] = the OR over b of r[b] through Source<a, b>, per lane.
    template <unsigned E, template <unsigned, unsigned> class Source>
    [[gnu::always_inline]] static void regroup(reg (&r)[E]) {
        reg t[E];
        vec::unrolled<E>([&](auto a) __attribute__((always_inline)) {
            bool first = true;
            vec::unrolled<E>([&](auto b) __attribute__((always_inline)) {
                constexpr auto source = Source<a, b>::value;
                if constexpr (takes_any<source>()) {
                    const reg s = V::template shuffle_lanes<source>(r[b]);
                    t[a] = first ? s : V::or_(t[a], s);
                    first = false;
                }
            });
        });
        for (unsigned a = 0; a < E; ++a)
            r[a] = t[a];
    }
    template <unsigned E>
    struct to_streams {
        template <unsigned J, unsigned P>
        struct of {
            static constexpr auto value = stream_source<E, J, P>;
        };
    };
    template <unsigned E>
    struct to_pieces {
        template <unsigned P, unsigned J>
        struct of {
            static constexpr auto value = piece_source<E, P, J>;
        };
    };

    template <unsigned E>
    [[gnu::always_inline]] static void byte_streams(reg (&r)[E]) {
        regroup<E, to_streams<E>::template of>(r);
    }
    template <unsigned E>
    [[gnu::always_inline]] static void byte_elements(reg (&r)[E]) {
        regroup<E, to_pieces<E>::template of>(r);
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
