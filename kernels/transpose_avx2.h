// The AVX2 traits the kernel families are instantiated with (block_loop.h,
// byte_family.h, nibble_family.h, passes.h), and the tiles of
// tile_family.h.
//
// Every 256-bit instruction the passes use (unpacks, byte shuffles, multiplies,
// logic) works on each 128-bit lane on its own. So a register holds the same
// vector of two blocks, one per lane, and the passes regroup both at once;
// the layouts stay those of whole 16-element blocks. A lone last block runs with
// its vectors in both lanes and stores one lane.
//
// What it shares with the AVX-512 traits (the lane operations, the
// regroupings of sizes 2 and 4, the sums across lanes) is their base,
// wide_traits in transpose_wide.h.
//
// Included only by *_avx2.cpp translation units, which are compiled with
// -mavx2: everything here is a member of avx2_traits (its base's included)
// or a template instantiated with it, so none of it can stand in for an SSE2 function at
// link time. From block_loop.h and passes.h these units take constants, types
// and templates instantiated only with their own traits and lambdas (so never
// shared), never another inline function, which the linker could otherwise
// merge with the SSE2 units' copy.
#ifndef PLAIT_KERNELS_TRANSPOSE_AVX2_H
#define PLAIT_KERNELS_TRANSPOSE_AVX2_H

#if !defined(__AVX2__)
#error "the AVX2 kernels must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "block_loop.h"
#include "passes.h"
#include "transpose_wide.h"

namespace plait::avx2 {

using vec::output;

// The tier's tuning policy, kept apart from its operations: what the
// families choose per element size (blocks per step, streaming), measured
// on this instruction set.
struct avx2_tuning {
    // Byte family encoder policy: sizes 2 and 4 may stream (from 32 MiB, as
    // the SSE2 size 2 encoder): each step stores 64 adjacent bytes of a stream
    // back to back, so streaming stores fill whole lines. Eight streams at a
    // time measured slower streaming than cached at 256 MiB (2.1 against 2.6
    // GB/s on a shared machine). Blocks per step; two pairs of blocks are
    // held, so that each stream gets 64 adjacent bytes in two stores back to
    // back: stores to many lines cost more than the bytes they carry, and at
    // multiples of 4 KiB all streams share one cache set.
    template <unsigned E>
    static constexpr output kEncoderOutput = E == 8 ? output::cached : output::may_stream;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = 2;
    // Four blocks per decoder step: the first stream moves a line.
    static constexpr unsigned kDecoderWide = 4;
    static constexpr size_t kStreamingStreamsFrom = vec::kStreamingStreamsFrom;

    // Nibble family policy (nibble_family.h). Blocks per step: two quads give
    // each stream 64 adjacent bytes, and with them the stores may stream; 32
    // would not fill lines. Size 4 would hold more registers than there are
    // and takes one quad, measured faster so in cache despite the 32 bytes.
    // Size 8 takes one quad too, and from 256 KiB eight blocks with its
    // streams in two groups: the groups transform every block twice, which
    // at 32 KiB costs 14%, at 256 KiB (a multiple of 4 KiB) gains 12%, and
    // keeps 16 MiB chunks at the SSE2 kernel's speed instead of 30% below it.
    template <unsigned E>
    static constexpr output kNibbleEncoderOutput = E == 2 ? output::may_stream : output::cached;
    template <unsigned E>
    static constexpr unsigned kNibbleEncoderWide = E == 2 ? 8 : 4;
    template <unsigned E>
    static constexpr size_t kNibbleGroupedFrom = E == 8 ? 256u << 10 : SIZE_MAX;
    // Eight blocks per decoder step: the first stream moves a line.
    static constexpr unsigned kNibbleDecoderWide = 8;
};

struct avx2_traits : wide::wide_traits<avx2_traits> {
    using tuning = avx2_tuning;
    using reg = __m256i;
    template <unsigned E>
    using regs = passes::regs<avx2_traits, E>;
    static constexpr unsigned kLanes = 2;

    // As in transpose_sse2.h: keeps GCC from loading a value twice instead of
    // copying its register.
    static reg loaded_once(reg v) {
        asm("" : "+x"(v));
        return v;
    }

    // Plain loads and stores, as the compiler may schedule them. The members
    // the squares of tile_family.h use are always inlined: left to the
    // inliner, the generic decoder's tiles came out with another register
    // allocation than from helpers of their own.
    [[gnu::always_inline]] static reg load_reg(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const reg *>(p));
    }
    [[gnu::always_inline]] static void store(uint8_t *p, reg v) {
        _mm256_storeu_si256(reinterpret_cast<reg *>(p), v);
    }
    [[gnu::always_inline]] static reg pair_lanes(__m128i lo, __m128i hi) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    // 16 bytes at at(0) into lane 0, 16 bytes at at(1) into lane 1.
    template <class At>
    [[gnu::always_inline]] static reg join_lanes(At at) {
        return pair_lanes(load16(at(0)), load16(at(1)));
    }
    [[gnu::always_inline]] static __m128i lane(reg v, unsigned l) {
        return l == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    }
    [[gnu::always_inline]] static void stream(uint8_t *p, reg v) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(p), lane(v, 0));
        _mm_stream_si128(reinterpret_cast<__m128i *>(p + 16), lane(v, 1));
    }
    // The last R bytes of prev, then the first 32 - R of next (0 < R < 16;
    // stream needs 16-byte alignment only). The byte shift works within
    // lanes, so its low source is the middle 32 bytes of prev and next.
    template <unsigned R>
    static reg join(reg prev, reg next) {
        const reg middle = _mm256_permute2x128_si256(prev, next, 0x21);
        return _mm256_alignr_epi8(next, middle, 16 - R);
    }

    // Loads each read once (loaded_once).
    static reg load(const uint8_t *p) { return loaded_once(load_reg(p)); }
    static reg load_piece(const uint8_t *p) { return load(p); }
    template <class At>
    static reg load_lanes(At at) {
        return loaded_once(join_lanes(at));
    }
    // 8 bytes at at(0) into the low half of lane 0, 8 at at(1) into that of
    // lane 1.
    template <class At>
    static reg load_lanes8(At at) {
        return loaded_once(pair_lanes(load8(at(0)), load8(at(1))));
    }

    // What the passes are made of.
    [[gnu::always_inline]] static reg unpacklo8(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static reg unpackhi8(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static reg unpacklo16(reg a, reg b) {
        return _mm256_unpacklo_epi16(a, b);
    }
    [[gnu::always_inline]] static reg unpackhi16(reg a, reg b) {
        return _mm256_unpackhi_epi16(a, b);
    }
    [[gnu::always_inline]] static reg unpacklo32(reg a, reg b) {
        return _mm256_unpacklo_epi32(a, b);
    }
    [[gnu::always_inline]] static reg unpackhi32(reg a, reg b) {
        return _mm256_unpackhi_epi32(a, b);
    }
    [[gnu::always_inline]] static reg unpacklo64(reg a, reg b) {
        return _mm256_unpacklo_epi64(a, b);
    }
    [[gnu::always_inline]] static reg unpackhi64(reg a, reg b) {
        return _mm256_unpackhi_epi64(a, b);
    }
    // Word d of every lane takes word (Order >> 2d) & 3 of the same lane.
    template <int Order>
    [[gnu::always_inline]] static reg shuffle32(reg v) {
        return _mm256_shuffle_epi32(v, Order);
    }
    // Word d of every lane from b where bit d of Mask is set, else from a.
    template <int Mask>
    [[gnu::always_inline]] static reg blend32(reg a, reg b) {
        return _mm256_blend_epi32(a, b, Mask | Mask << 4);
    }
    static reg packus16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
    static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
    static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
    static reg mulhi_u16(reg a, reg b) { return _mm256_mulhi_epu16(a, b); }
    static reg mullo_16(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
    static reg set1_8(char v) { return _mm256_set1_epi8(v); }
    static reg set1_16(short v) { return _mm256_set1_epi16(v); }

    // Byte d of every lane takes byte source(d) of the same lane.
    template <auto source>
    static reg shuffle_lanes(reg v) {
        alignas(32) static constexpr auto order = [] {
            std::array<int8_t, 32> o{};
            for (unsigned d = 0; d < 32; ++d)
                o[d] = static_cast<int8_t>(source(d % 16));
            return o;
        }();
        return _mm256_shuffle_epi8(v,
                                   _mm256_load_si256(reinterpret_cast<const reg *>(order.data())));
    }

    // The base's, but left to the inliner: always inlined, the nibble
    // size-8 decoder measured 5% slower in cache (52.8 against 50.3 GB/s
    // at 32 KiB, one core).
    template <unsigned E>
    static void byte_elements(regs<E> &r) {
        passes::byte_elements<avx2_traits>(r);
    }

    // Two blocks' byte_elements (r[v] lane l: block l's bytes 16v to 16v +
    // 15) to their output order: r[w] lane q is piece 2w + q of the 32 E
    // bytes, so that each register is stored whole.
    template <unsigned E>
    [[gnu::always_inline]] static void in_output_order(regs<E> &r) {
        constexpr unsigned m = E / 2;
        reg t[E];
        for (unsigned g = 0; g < m; ++g) {
            t[g] = _mm256_permute2x128_si256(r[2 * g], r[2 * g + 1], 0x20);
            t[m + g] = _mm256_permute2x128_si256(r[2 * g], r[2 * g + 1], 0x31);
        }
        for (unsigned w = 0; w < E; ++w)
            r[w] = t[w];
    }

    // The delta passes (delta_family.h).
    [[gnu::always_inline]] static reg sub8(reg a, reg b) { return _mm256_sub_epi8(a, b); }
    [[gnu::always_inline]] static reg add8(reg a, reg b) { return _mm256_add_epi8(a, b); }
    // Each 8-byte half's running sum by shifts within it, which take no
    // shuffle unit, then the lower half's total added to every byte of the
    // upper one: one byte shuffle.
    [[gnu::always_inline]] static reg prefix8_lanes(reg x) {
        x = _mm256_add_epi8(x, _mm256_slli_epi64(x, 8));
        x = _mm256_add_epi8(x, _mm256_slli_epi64(x, 16));
        x = _mm256_add_epi8(x, _mm256_slli_epi64(x, 32));
        const reg seventh =
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7, -1, -1, -1, -1,
                             -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7);
        return _mm256_add_epi8(x, _mm256_shuffle_epi8(x, seventh));
    }
    [[gnu::always_inline]] static reg last8_of_lanes(reg x) {
        return _mm256_shuffle_epi8(x, _mm256_set1_epi8(15));
    }

    // The byte-delta kernels' sums (delta_family.h): each G-byte group's own
    // running sum (shifts within groups, no shuffle unit), each lane's last
    // E bytes over all of it, each lane the sum of the lanes before it, and
    // every lane the last one.
    template <unsigned G>
    [[gnu::always_inline]] static reg prefix8_groups(reg x) {
        for (int s = 8; s < 8 * static_cast<int>(G); s *= 2) {
            if constexpr (G == 2) x = _mm256_add_epi8(x, _mm256_slli_epi16(x, s));
            if constexpr (G == 4) x = _mm256_add_epi8(x, _mm256_slli_epi32(x, s));
            if constexpr (G == 8) x = _mm256_add_epi8(x, _mm256_slli_epi64(x, s));
        }
        return x;
    }
    template <unsigned E>
    [[gnu::always_inline]] static reg spread8_lanes(reg x) {
        if constexpr (E == 8) return _mm256_unpackhi_epi64(x, x);
        if constexpr (E == 4) return _mm256_shuffle_epi32(x, 0xff);
        if constexpr (E == 2) return _mm256_shuffle_epi8(x, _mm256_set1_epi16(0x0f0e));
    }
    [[gnu::always_inline]] static reg sum_lanes_before(reg x) {
        return _mm256_permute2x128_si256(x, x, 0x08);
    }
    [[gnu::always_inline]] static reg last_lane(reg x) {
        return _mm256_permute2x128_si256(x, x, 0x11);
    }

    // --- The byte layout's sizes 3 and 5 (shuffle_family.h) ---
    // Byte d of every lane from b where take(d), else from a.
    template <auto take>
    [[gnu::always_inline]] static reg blend_bytes(reg a, reg b) {
        alignas(32) static constexpr auto mask = [] {
            std::array<int8_t, 32> m{};
            for (unsigned d = 0; d < 32; ++d)
                m[d] = take(d % 16) ? -1 : 0;
            return m;
        }();
        return _mm256_blendv_epi8(a, b,
                                  _mm256_load_si256(reinterpret_cast<const reg *>(mask.data())));
    }
    // Lane q takes lane source(q) % 2 of y[source(q) / 2]: a blend where
    // each lane stays in place, else a 2-source lane permute.
    template <auto source, unsigned N>
    [[gnu::always_inline]] static reg pick_lanes(const reg (&y)[N]) {
        constexpr unsigned a = source(0), b = source(1);
        if constexpr (a / 2 == b / 2)
            return a % 2 == 0 && b % 2 == 1
                       ? y[a / 2]
                       : _mm256_permute2x128_si256(y[a / 2], y[a / 2], a % 2 | (b % 2) << 4);
        else if constexpr (a % 2 == 0 && b % 2 == 1)
            return _mm256_blend_epi32(y[a / 2], y[b / 2], 0xf0);
        else
            return _mm256_permute2x128_si256(y[a / 2], y[b / 2], a % 2 | (2 + b % 2) << 4);
    }
};

}  // namespace plait::avx2

#endif
