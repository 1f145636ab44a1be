// The SSE2 traits the kernel families are instantiated with (block_loop.h,
// byte_family.h, nibble_family.h, passes.h): one block of 16 elements per
// 128-bit register.
//
// Included only by *_sse2.cpp translation units.
#ifndef PLAIT_KERNELS_TRANSPOSE_SSE2_H
#define PLAIT_KERNELS_TRANSPOSE_SSE2_H

#include <emmintrin.h>

#include <cstdint>

#include "block_loop.h"
#include "passes.h"
#include "tuning_sse2.h"

namespace plait::vec {

struct sse2_traits {
    using tuning = sse2_tuning;
    using reg = __m128i;
    static constexpr unsigned kLanes = 1;

    // GCC would rather load a value again than copy its register (two-operand
    // SSE instructions overwrite an input), which reads input bytes twice.
    // Passing a freshly loaded value through here hides where it came from.
    static reg loaded_once(reg v) {
        asm("" : "+x"(v));
        return v;
    }

    // Plain loads and stores, as the compiler may schedule them.
    static __m128i load8(const uint8_t *p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    }
    static __m128i load16(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void store(uint8_t *p, reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static __m128i lane(reg v, unsigned) { return v; }
    static void stream(uint8_t *p, reg v) { _mm_stream_si128(reinterpret_cast<__m128i *>(p), v); }
    // The last R bytes of prev, then the first 16 - R of next (0 < R < 16):
    // what a stream R bytes past a 16-byte boundary stores at that boundary.
    // SSE2 shifts whole bytes by immediates only, hence R a constant.
    template <unsigned R>
    static reg join(reg prev, reg next) {
        return _mm_or_si128(_mm_srli_si128(prev, 16 - R), _mm_slli_si128(next, R));
    }

    static reg load_reg(const uint8_t *p) { return load16(p); }
    // at(l) is where lane l's bytes are: here at(0) alone.
    template <class At>
    static reg join_lanes(At at) {
        return load16(at(0));
    }

    static reg load(const uint8_t *p) { return loaded_once(load16(p)); }
    static reg load_piece(const uint8_t *p) { return load16(p); }
    template <class At>
    static reg load_lanes(At at) {
        return load(at(0));
    }
    template <class At>
    static reg load_lanes8(At at) {
        return loaded_once(load8(at(0)));
    }

    // What the passes are made of.
    static reg unpacklo8(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
    static reg unpackhi8(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
    static reg unpacklo64(reg a, reg b) { return _mm_unpacklo_epi64(a, b); }
    static reg unpackhi64(reg a, reg b) { return _mm_unpackhi_epi64(a, b); }
    static reg packus16(reg a, reg b) { return _mm_packus_epi16(a, b); }
    static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
    static reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
    static reg mulhi_u16(reg a, reg b) { return _mm_mulhi_epu16(a, b); }
    static reg mullo_16(reg a, reg b) { return _mm_mullo_epi16(a, b); }
    static reg set1_8(char v) { return _mm_set1_epi8(v); }
    static reg set1_16(short v) { return _mm_set1_epi16(v); }

    // Block as loaded (register v = elements 16v/E onwards) to its byte
    // streams (register j = byte j of the 16 elements, in element order):
    // log2 E deinterleave passes for sizes 2 and 4, four interleave passes
    // for size 8.
    template <unsigned E>
    static void byte_streams(passes::regs<sse2_traits, E> &r) {
        if constexpr (E == 8) {
            passes::byte_streams_by_interleave<sse2_traits>(r);
        } else {
            passes::deinterleave_pass<sse2_traits>(r);
            if constexpr (E == 4) passes::deinterleave_pass<sse2_traits>(r);
        }
    }
    template <unsigned E>
    static void byte_elements(passes::regs<sse2_traits, E> &r) {
        passes::byte_elements<sse2_traits>(r);
    }
    template <unsigned E>
    static void nibble_streams(passes::regs<sse2_traits, E> &r) {
        passes::nibble_streams<sse2_traits>(r);
    }

    // The rounds of the squares (tile_family.h).
    static reg unpacklo16(reg a, reg b) { return _mm_unpacklo_epi16(a, b); }
    static reg unpackhi16(reg a, reg b) { return _mm_unpackhi_epi16(a, b); }
    static reg unpacklo32(reg a, reg b) { return _mm_unpacklo_epi32(a, b); }
    static reg unpackhi32(reg a, reg b) { return _mm_unpackhi_epi32(a, b); }

    // One block's 16 bytes, as lane() returns them, and what the families
    // do with it beyond the passes: a lone last block's stores, and the
    // nibble encoder's 8-byte pieces. A register is one lane here.
    using lane_reg = __m128i;
    [[gnu::always_inline]] static void store_lane(uint8_t *p, lane_reg v) { store(p, v); }
    [[gnu::always_inline]] static void stream_lane(uint8_t *p, lane_reg v) { stream(p, v); }
    [[gnu::always_inline]] static void store_low_half(uint8_t *p, lane_reg v) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
    [[gnu::always_inline]] static lane_reg lane_unpacklo64(lane_reg a, lane_reg b) {
        return unpacklo64(a, b);
    }
    [[gnu::always_inline]] static lane_reg lane_unpackhi64(lane_reg a, lane_reg b) {
        return unpackhi64(a, b);
    }

    // The delta passes (delta_family.h).
    [[gnu::always_inline]] static reg sub8(reg a, reg b) { return _mm_sub_epi8(a, b); }
    [[gnu::always_inline]] static reg add8(reg a, reg b) { return _mm_add_epi8(a, b); }
    // Four shifted sums: byte i then holds bytes i - 15 to i.
    [[gnu::always_inline]] static reg prefix8_lanes(reg x) {
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        return _mm_add_epi8(x, _mm_slli_si128(x, 8));
    }
    // The byte-delta kernels' sums (delta_family.h): each G-byte group's own
    // running sum, by shifts within groups, which take no shuffle unit, and
    // the register's last E bytes over all of it.
    template <unsigned G>
    [[gnu::always_inline]] static reg prefix8_groups(reg x) {
        for (int s = 8; s < 8 * static_cast<int>(G); s *= 2) {
            if constexpr (G == 2) x = _mm_add_epi8(x, _mm_slli_epi16(x, s));
            if constexpr (G == 4) x = _mm_add_epi8(x, _mm_slli_epi32(x, s));
            if constexpr (G == 8) x = _mm_add_epi8(x, _mm_slli_epi64(x, s));
        }
        return x;
    }
    template <unsigned E>
    [[gnu::always_inline]] static reg spread8_lanes(reg x) {
        if constexpr (E == 8) return _mm_unpackhi_epi64(x, x);
        if constexpr (E == 4) return _mm_shuffle_epi32(x, 0xff);
        if constexpr (E == 2) return _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xff), 0xff);
    }
    // Byte 15 into every byte: its pair of words, the pair's dword, all four.
    [[gnu::always_inline]] static reg last8(reg v) {
        const reg w = _mm_unpackhi_epi8(v, v);
        return _mm_shuffle_epi32(_mm_unpackhi_epi16(w, w), 0xff);
    }

    // Orders the loop's streaming stores (block_loop.h) before whatever the
    // caller stores next.
    [[gnu::always_inline]] static void fence() { _mm_sfence(); }
    [[gnu::always_inline]] static void prefetch(const void *p) {
        _mm_prefetch(static_cast<const char *>(p), _MM_HINT_T0);
    }
};

}  // namespace plait::vec

#endif
