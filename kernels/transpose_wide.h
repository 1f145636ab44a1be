// What the AVX2 and AVX-512 traits share, written once: the base of both
// over the traits V it is instantiated with. Their registers hold one block
// per 128-bit lane and a lane is the same __m128i in both, so the lane
// operations are the same 128-bit instructions; the regroupings and sums
// here are the same steps over V's own register operations. Each tier's
// traits (transpose_avx2.h, transpose_avx512.h) say only what differs.
//
// Every member is a member of wide_traits<V>, a distinct class for each
// tier, so none of it can stand in for another tier's function at link time
// (transpose_avx2.h). All are always inlined: the AVX-512 families called
// byte_streams out of line otherwise, and ran their size-4 and size-8
// encoders at 0.57 and 0.36 of AVX2's speed. (The AVX2 traits take
// byte_elements without the attribute: see there.)
//
// Included only by transpose_avx2.h and transpose_avx512.h.
#ifndef PLAIT_KERNELS_TRANSPOSE_WIDE_H
#define PLAIT_KERNELS_TRANSPOSE_WIDE_H

#if !defined(__AVX2__)
#error "the wide traits must be compiled with -mavx2 or wider"
#endif

#include <immintrin.h>

#include <cstdint>

#include "passes.h"

namespace plait::wide {

template <class V>
struct wide_traits {
    // V is incomplete where this base is instantiated, so V's types stay
    // out of the members' declarations: the registers (passes::regs<V, E>
    // of a block, V::reg of the sums) are deduced.
    // Plain 8- and 16-byte loads, as the compiler may schedule them.
    [[gnu::always_inline]] static __m128i load8(const uint8_t *p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    }
    [[gnu::always_inline]] static __m128i load16(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }

    // Per lane, the bytes of its 16 / E elements grouped by their place: byte
    // j of every element together, in element order, j ascending.
    template <unsigned E>
    [[gnu::always_inline]] static auto group_by_place(auto v) {
        return V::template shuffle_lanes<[](unsigned d) {
            return E * (d % (16 / E)) + d / (16 / E);
        }>(v);
    }

    // Block as loaded (register v = elements 16v/E onwards) to its byte
    // streams (register j = byte j of the 16 elements, in element order), per
    // lane. Sizes 2 and 4 group each register's bytes by place with one byte
    // shuffle, then gather the groups by 64- and 32-bit unpacks: half the
    // instructions of the deinterleave passes the SSE2 kernels use, for the
    // same bytes. Size 8 takes four interleave passes.
    template <unsigned E, class reg>
    [[gnu::always_inline]] static void byte_streams(reg (&r)[E]) {
        if constexpr (E == 2) {
            const reg a = group_by_place<2>(r[0]), b = group_by_place<2>(r[1]);
            r[0] = V::unpacklo64(a, b);
            r[1] = V::unpackhi64(a, b);
        } else if constexpr (E == 4) {
            for (unsigned v = 0; v < 4; ++v)
                r[v] = group_by_place<4>(r[v]);
            const reg t0 = V::unpacklo32(r[0], r[1]), t1 = V::unpackhi32(r[0], r[1]);
            const reg t2 = V::unpacklo32(r[2], r[3]), t3 = V::unpackhi32(r[2], r[3]);
            r[0] = V::unpacklo64(t0, t2);
            r[1] = V::unpackhi64(t0, t2);
            r[2] = V::unpacklo64(t1, t3);
            r[3] = V::unpackhi64(t1, t3);
        } else {
            passes::byte_streams_by_interleave<V>(r);
        }
    }

    template <unsigned E, class reg>
    [[gnu::always_inline]] static void byte_elements(reg (&r)[E]) {
        passes::byte_elements<V>(r);
    }

    // Block as loaded to its nibble streams, per lane (passes.h). Size 2
    // reaches the state of the three interleave passes with one byte shuffle
    // per register (byte j of its even, then of its odd elements, four bytes
    // each) and a 32-bit unpack: four instructions instead of six.
    template <unsigned E, class reg>
    [[gnu::always_inline]] static void nibble_streams(reg (&r)[E]) {
        if constexpr (E == 2) {
            constexpr auto source = [](unsigned d) {
                const unsigned group = d / 4, element = 2 * (d % 4) + group / 2;
                return 2 * element + group % 2;
            };
            const reg a = V::template shuffle_lanes<source>(r[0]);
            const reg b = V::template shuffle_lanes<source>(r[1]);
            r[0] = V::unpacklo32(a, b);
            r[1] = V::unpackhi32(a, b);
            passes::exchange_nibbles<V>(r);
        } else {
            passes::nibble_streams<V>(r);
        }
    }

    // One block's 16 bytes, as lane() returns them, and what the families
    // do with it beyond the passes (transpose_sse2.h).
    using lane_reg = __m128i;
    [[gnu::always_inline]] static void store_lane(uint8_t *p, lane_reg v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    [[gnu::always_inline]] static void stream_lane(uint8_t *p, lane_reg v) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(p), v);
    }
    [[gnu::always_inline]] static void store_low_half(uint8_t *p, lane_reg v) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
    [[gnu::always_inline]] static lane_reg lane_unpacklo64(lane_reg a, lane_reg b) {
        return _mm_unpacklo_epi64(a, b);
    }
    [[gnu::always_inline]] static lane_reg lane_unpackhi64(lane_reg a, lane_reg b) {
        return _mm_unpackhi_epi64(a, b);
    }

    // The delta passes' sums across lanes (delta_family.h), from V's
    // last8_of_lanes (every byte its lane's last), sum_lanes_before and
    // last_lane: the lanes before each one's last bytes into every byte of
    // it, and the register's last byte into every byte.
    [[gnu::always_inline]] static auto carry8_lanes(auto x) {
        return V::sum_lanes_before(V::last8_of_lanes(x));
    }
    [[gnu::always_inline]] static auto last8(auto x) { return V::last_lane(V::last8_of_lanes(x)); }

    [[gnu::always_inline]] static void fence() { _mm_sfence(); }
    [[gnu::always_inline]] static void prefetch(const void *p) {
        _mm_prefetch(static_cast<const char *>(p), _MM_HINT_T0);
    }
};

}  // namespace plait::wide

#endif
