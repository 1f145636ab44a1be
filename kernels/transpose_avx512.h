// The AVX-512 traits (F and BW) the kernel families are instantiated with
// (block_loop.h, byte_family.h, nibble_family.h, passes.h), and the squares
// of tile_family.h.
//
// As with AVX2, every 512-bit instruction the passes use works on each
// 128-bit lane on its own, so a register holds four blocks, one per lane,
// and the passes regroup all four at once; the layouts stay those of whole
// 16-element blocks. The lane operations (lane_reg) are the 128-bit
// instructions of AVX2's VEX encoding: nothing here needs AVX512VL.
//
// What it shares with the AVX2 traits is their base, wide_traits in
// transpose_wide.h.
//
// Included only by *_avx512.cpp translation units, compiled with -mavx512f
// -mavx512bw: everything here is a member of avx512_traits (its base's
// included) or a template
// instantiated with it, so none of it can stand in for another tier's
// function at link time (as transpose_avx2.h explains).
#ifndef PLAIT_KERNELS_TRANSPOSE_AVX512_H
#define PLAIT_KERNELS_TRANSPOSE_AVX512_H

#if !defined(__AVX512F__) || !defined(__AVX512BW__)
#error "the AVX-512 kernels must be compiled with -mavx512f -mavx512bw"
#endif

// GCC 12's AVX-512 intrinsics pass an undefined register (initialised from
// itself) as the unused source of their unmasked forms, which its
// uninitialised-value warnings report in the header once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <array>
#include <cstdint>

#include "block_loop.h"
#include "passes.h"
#include "transpose_wide.h"

namespace plait::avx512 {

using vec::output;

// The tier's tuning policy (see avx2_tuning), measured on this instruction
// set: doc/performance.md, "The AVX-512 tier".
struct avx512_tuning {
    // Byte family encoder: as AVX2, a stream's pieces of the held registers
    // are stored back to back; one register already gives each stream 64
    // adjacent bytes, a whole line, so one register is held at a time.
    template <unsigned E>
    static constexpr output kEncoderOutput = E == 8 ? output::cached : output::may_stream;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 2 ? 16 : 8;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = 1;
    static constexpr unsigned kDecoderWide = 8;
    // The encoders of sizes 2 and 4 stream from 16 MiB, where the decoders
    // do, not from 32 MiB as the narrower tiers: at 16 MiB (input and
    // output just the size of L3) they measured 1.25 (size 2) and 1.67
    // (size 4) times as fast streaming, at the speed of a copy. Size 8's
    // eight streams gained nothing and stay cached.
    static constexpr size_t kStreamingStreamsFrom = 16u << 20;

    // Nibble family: a unit (two registers) gives each stream 64 adjacent
    // bytes. Size 8 writes its 16 streams in groups from 256 KiB, as AVX2.
    template <unsigned E>
    static constexpr output kNibbleEncoderOutput = E == 2 ? output::may_stream : output::cached;
    template <unsigned E>
    static constexpr unsigned kNibbleEncoderWide = 8;
    template <unsigned E>
    static constexpr size_t kNibbleGroupedFrom = E == 8 ? 256u << 10 : SIZE_MAX;
    static constexpr unsigned kNibbleDecoderWide = 8;
};

struct avx512_traits : wide::wide_traits<avx512_traits> {
    using tuning = avx512_tuning;
    using reg = __m512i;
    template <unsigned E>
    using regs = passes::regs<avx512_traits, E>;
    static constexpr unsigned kLanes = 4;

    // As in transpose_sse2.h: keeps GCC from loading a value twice instead of
    // copying its register.
    [[gnu::always_inline]] static reg loaded_once(reg v) {
        asm("" : "+v"(v));
        return v;
    }

    [[gnu::always_inline]] static reg load_reg(const uint8_t *p) { return _mm512_loadu_si512(p); }
    [[gnu::always_inline]] static void store(uint8_t *p, reg v) { _mm512_storeu_si512(p, v); }
    // Lanes 0 to 3 from four 16-byte values: two pairs, then the pairs
    // joined, so that the inserts do not wait on one another.
    [[gnu::always_inline]] static reg quad_lanes(__m128i a, __m128i b, __m128i c, __m128i d) {
        const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(c), d, 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    // 16 bytes at at(l) into lane l.
    template <class At>
    [[gnu::always_inline]] static reg join_lanes(At at) {
        return quad_lanes(load16(at(0)), load16(at(1)), load16(at(2)), load16(at(3)));
    }
    // The families pass l as a constant once unrolled; the switch gives the
    // extract its immediate at any optimisation.
    [[gnu::always_inline]] static __m128i lane(reg v, unsigned l) {
        switch (l) {
            case 0:
                return _mm512_castsi512_si128(v);
            case 1:
                return _mm512_extracti32x4_epi32(v, 1);
            case 2:
                return _mm512_extracti32x4_epi32(v, 2);
            default:
                return _mm512_extracti32x4_epi32(v, 3);
        }
    }
    // Streams need start only 16-byte aligned (block_loop.h), and a 512-bit
    // streaming store needs 64: where the address has it, one store.
    [[gnu::always_inline]] static void stream(uint8_t *p, reg v) {
        if (reinterpret_cast<uintptr_t>(p) % 64 == 0) {
            _mm512_stream_si512(reinterpret_cast<reg *>(p), v);
            return;
        }
        for (unsigned l = 0; l < kLanes; ++l)
            _mm_stream_si128(reinterpret_cast<__m128i *>(p + 16 * l), lane(v, l));
    }
    // The last R bytes of prev, then the first 64 - R of next (0 < R < 16).
    // The byte shift works within lanes: its low source is prev's last lane
    // and next's first three.
    template <unsigned R>
    [[gnu::always_inline]] static reg join(reg prev, reg next) {
        const reg middle = _mm512_alignr_epi64(next, prev, 6);
        return _mm512_alignr_epi8(next, middle, 16 - R);
    }

    // Loads each read once (loaded_once).
    [[gnu::always_inline]] static reg load(const uint8_t *p) { return loaded_once(load_reg(p)); }
    [[gnu::always_inline]] static reg load_piece(const uint8_t *p) { return load(p); }
    template <class At>
    [[gnu::always_inline]] static reg load_lanes(At at) {
        return loaded_once(join_lanes(at));
    }
    // 8 bytes at at(l) into the low half of lane l.
    template <class At>
    [[gnu::always_inline]] static reg load_lanes8(At at) {
        return loaded_once(quad_lanes(load8(at(0)), load8(at(1)), load8(at(2)), load8(at(3))));
    }

    // What the passes are made of.
    [[gnu::always_inline]] static reg unpacklo8(reg a, reg b) { return _mm512_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static reg unpackhi8(reg a, reg b) { return _mm512_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static reg unpacklo16(reg a, reg b) {
        return _mm512_unpacklo_epi16(a, b);
    }
    [[gnu::always_inline]] static reg unpackhi16(reg a, reg b) {
        return _mm512_unpackhi_epi16(a, b);
    }
    [[gnu::always_inline]] static reg unpacklo32(reg a, reg b) {
        return _mm512_unpacklo_epi32(a, b);
    }
    [[gnu::always_inline]] static reg unpackhi32(reg a, reg b) {
        return _mm512_unpackhi_epi32(a, b);
    }
    [[gnu::always_inline]] static reg unpacklo64(reg a, reg b) {
        return _mm512_unpacklo_epi64(a, b);
    }
    [[gnu::always_inline]] static reg unpackhi64(reg a, reg b) {
        return _mm512_unpackhi_epi64(a, b);
    }
    // Word d of every lane takes word (Order >> 2d) & 3 of the same lane.
    template <int Order>
    [[gnu::always_inline]] static reg shuffle32(reg v) {
        return _mm512_shuffle_epi32(v, static_cast<_MM_PERM_ENUM>(Order));
    }
    // Word d of every lane from b where bit d of Mask is set, else from a.
    template <int Mask>
    [[gnu::always_inline]] static reg blend32(reg a, reg b) {
        return _mm512_mask_blend_epi32(static_cast<__mmask16>(Mask * 0x1111), a, b);
    }
    [[gnu::always_inline]] static reg packus16(reg a, reg b) { return _mm512_packus_epi16(a, b); }
    [[gnu::always_inline]] static reg and_(reg a, reg b) { return _mm512_and_si512(a, b); }
    [[gnu::always_inline]] static reg xor_(reg a, reg b) { return _mm512_xor_si512(a, b); }
    [[gnu::always_inline]] static reg mulhi_u16(reg a, reg b) { return _mm512_mulhi_epu16(a, b); }
    [[gnu::always_inline]] static reg mullo_16(reg a, reg b) { return _mm512_mullo_epi16(a, b); }
    [[gnu::always_inline]] static reg set1_8(char v) { return _mm512_set1_epi8(v); }
    [[gnu::always_inline]] static reg set1_16(short v) { return _mm512_set1_epi16(v); }

    // Byte d of every lane takes byte source(d) of the same lane.
    template <auto source>
    [[gnu::always_inline]] static reg shuffle_lanes(reg v) {
        alignas(64) static constexpr auto order = [] {
            std::array<int8_t, 64> o{};
            for (unsigned d = 0; d < 64; ++d)
                o[d] = static_cast<int8_t>(source(d % 16));
            return o;
        }();
        return _mm512_shuffle_epi8(v, _mm512_load_si512(order.data()));
    }

    // Four blocks' byte_elements (r[v] lane l: block l's bytes 16v to 16v +
    // 15) to their output order: r[w] lane q is piece 4w + q of the 64 E
    // bytes, so that each register is stored whole. Size 2 interleaves the
    // lanes of its two registers, the others transpose 4 x 4 lanes in groups
    // of four registers.
    template <unsigned E>
    [[gnu::always_inline]] static void in_output_order(regs<E> &r) {
        const reg low = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
        const reg high = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
        auto pair = [&](reg & a, reg & b) __attribute__((always_inline)) {
            const reg lo = _mm512_permutex2var_epi64(a, low, b);
            b = _mm512_permutex2var_epi64(a, high, b);
            a = lo;
        };
        if constexpr (E == 2) {
            pair(r[0], r[1]);
        } else {
            constexpr unsigned m = E / 4;
            reg t[E];
            for (unsigned g = 0; g < m; ++g) {
                reg a = r[4 * g], b = r[4 * g + 1], c = r[4 * g + 2], d = r[4 * g + 3];
                pair(a, b);  // a0 b0 a1 b1, a2 b2 a3 b3
                pair(c, d);
                t[g] = _mm512_shuffle_i64x2(a, c, 0x44);
                t[m + g] = _mm512_shuffle_i64x2(a, c, 0xee);
                t[2 * m + g] = _mm512_shuffle_i64x2(b, d, 0x44);
                t[3 * m + g] = _mm512_shuffle_i64x2(b, d, 0xee);
            }
            for (unsigned w = 0; w < E; ++w)
                r[w] = t[w];
        }
    }

    // The delta passes (delta_family.h), as AVX2's over four lanes.
    [[gnu::always_inline]] static reg sub8(reg a, reg b) { return _mm512_sub_epi8(a, b); }
    [[gnu::always_inline]] static reg add8(reg a, reg b) { return _mm512_add_epi8(a, b); }
    [[gnu::always_inline]] static reg prefix8_lanes(reg x) {
        x = _mm512_add_epi8(x, _mm512_slli_epi64(x, 8));
        x = _mm512_add_epi8(x, _mm512_slli_epi64(x, 16));
        x = _mm512_add_epi8(x, _mm512_slli_epi64(x, 32));
        const long long none = static_cast<long long>(0x8080808080808080ull);
        const long long seventh = 0x0707070707070707ll;
        const reg order =
            _mm512_set_epi64(seventh, none, seventh, none, seventh, none, seventh, none);
        return _mm512_add_epi8(x, _mm512_shuffle_epi8(x, order));
    }
    [[gnu::always_inline]] static reg last8_of_lanes(reg x) {
        return _mm512_shuffle_epi8(x, _mm512_set1_epi8(15));
    }
    template <unsigned G>
    [[gnu::always_inline]] static reg prefix8_groups(reg x) {
        for (unsigned s = 8; s < 8 * G; s *= 2) {
            if constexpr (G == 2) x = _mm512_add_epi8(x, _mm512_slli_epi16(x, s));
            if constexpr (G == 4) x = _mm512_add_epi8(x, _mm512_slli_epi32(x, s));
            if constexpr (G == 8) x = _mm512_add_epi8(x, _mm512_slli_epi64(x, s));
        }
        return x;
    }
    template <unsigned E>
    [[gnu::always_inline]] static reg spread8_lanes(reg x) {
        if constexpr (E == 8) return _mm512_unpackhi_epi64(x, x);
        if constexpr (E == 4) return _mm512_shuffle_epi32(x, _MM_PERM_DDDD);
        if constexpr (E == 2) return _mm512_shuffle_epi8(x, _mm512_set1_epi16(0x0f0e));
    }
    // Lane l the sum of lanes 0 .. l-1: the lanes shifted up by one, then
    // the sums of pairs and of quads by shifts of one and two.
    [[gnu::always_inline]] static reg sum_lanes_before(reg x) {
        const reg zero = _mm512_setzero_si512();
        reg s = _mm512_alignr_epi64(x, zero, 6);
        s = _mm512_add_epi8(s, _mm512_alignr_epi64(s, zero, 6));
        return _mm512_add_epi8(s, _mm512_alignr_epi64(s, zero, 4));
    }
    [[gnu::always_inline]] static reg last_lane(reg x) { return _mm512_shuffle_i64x2(x, x, 0xff); }

    // --- The byte layout's sizes 3 and 5 (shuffle_family.h) ---
    // Byte d of every lane from b where take(d), else from a.
    template <auto take>
    [[gnu::always_inline]] static reg blend_bytes(reg a, reg b) {
        constexpr __mmask64 mask = [] {
            uint64_t m = 0;
            for (unsigned d = 0; d < 64; ++d)
                m |= static_cast<uint64_t>(take(d % 16)) << d;
            return m;
        }();
        return _mm512_mask_blend_epi8(mask, a, b);
    }
    // Lane q takes lane source(q) % 4 of y[source(q) / 4]: one 2-source
    // permute where the lanes come from two registers or fewer, else one
    // per pair of lanes and a blend.
    template <auto source, unsigned N>
    [[gnu::always_inline]] static reg pick_lanes(const reg (&y)[N]) {
        constexpr unsigned u = source(0) / 4, s1 = source(1) / 4, s2 = source(2) / 4,
                           s3 = source(3) / 4;
        constexpr unsigned v = s1 != u ? s1 : s2 != u ? s2 : s3;
        if constexpr ((s2 == u || s2 == v) && (s3 == u || s3 == v)) {
            return permute_lanes<source, u, v, 0xf>(y);
        } else {
            const reg a = permute_lanes<source, u, s1, 0x3>(y);
            const reg b = permute_lanes<source, s2, s3, 0xc>(y);
            return _mm512_mask_blend_epi64(0xf0, a, b);
        }
    }
    // The lanes q of Lanes (a bit each) as pick_lanes places them, taken
    // from y[U] and y[V]; the others any.
    template <auto source, unsigned U, unsigned V, unsigned Lanes, unsigned N>
    [[gnu::always_inline]] static reg permute_lanes(const reg (&y)[N]) {
        alignas(64) static constexpr auto order = [] {
            std::array<int64_t, 8> o{};
            for (unsigned q = 0; q < 4; ++q) {
                if ((Lanes >> q & 1) == 0) continue;
                const unsigned l = source(q) % 4, from_v = source(q) / 4 == U ? 0 : 8;
                o[2 * q] = from_v + 2 * l;
                o[2 * q + 1] = from_v + 2 * l + 1;
            }
            return o;
        }();
        return _mm512_permutex2var_epi64(y[U], _mm512_load_si512(order.data()), y[V]);
    }
};

}  // namespace plait::avx512

#endif
