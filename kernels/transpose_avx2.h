// The AVX2 form of the block regroup passes of transpose_sse2.h, and the
// traits the kernel families are instantiated with for AVX2.
//
// Every 256-bit instruction the passes use (unpacks, byte shuffles, multiplies,
// logic) works on each 128-bit lane on its own. So a register holds the same
// vector of two blocks, one per lane, and the passes regroup both at once;
// the layouts stay those of whole 16-element blocks. A lone last block runs with
// its vectors in both lanes and stores one lane.
//
// Included only by *_avx2.cpp translation units, which are compiled with
// -mavx2: the inline functions here live in their own namespace so that none
// of them can stand in for an SSE2 function at link time. From block_loop.h
// these units take constants, types and templates instantiated only with
// their own traits and lambdas (so never shared), never another inline
// function, which the linker could otherwise merge with the SSE2 units' copy.
#ifndef PLAIT_KERNELS_TRANSPOSE_AVX2_H
#define PLAIT_KERNELS_TRANSPOSE_AVX2_H

#if !defined(__AVX2__)
#error "the AVX2 kernels must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "block_loop.h"
#include "kernels.h"

namespace plait::avx2 {

using vec::blocks;
using vec::for_each_block;
using vec::kBlockBytes;
using vec::output;
using vec::streams_of;
using vec::unrolled;

using ymm = __m256i;

template <unsigned E>
using regs = ymm[E];

// As in transpose_sse2.h: keeps GCC from loading a value twice instead of
// copying its register.
inline ymm loaded_once(ymm v) {
    asm("" : "+x"(v));
    return v;
}

inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline __m128i load8(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

inline ymm load32(const uint8_t *p) {
    return loaded_once(_mm256_loadu_si256(reinterpret_cast<const ymm *>(p)));
}

// 16 bytes at lo into lane 0, 16 bytes at hi into lane 1.
inline ymm load_lanes(const uint8_t *lo, const uint8_t *hi) {
    return loaded_once(_mm256_inserti128_si256(_mm256_castsi128_si256(load16(lo)), load16(hi), 1));
}

// 8 bytes at lo into the low half of lane 0, 8 at hi into that of lane 1.
inline ymm load_lanes8(const uint8_t *lo, const uint8_t *hi) {
    return loaded_once(_mm256_inserti128_si256(_mm256_castsi128_si256(load8(lo)), load8(hi), 1));
}

inline __m128i low_lane(ymm v) {
    return _mm256_castsi256_si128(v);
}

inline __m128i high_lane(ymm v) {
    return _mm256_extracti128_si256(v, 1);
}

// Registers i and i + E/2 interleaved byte by byte (transpose_sse2.h).
template <unsigned E>
inline void interleave_pass(regs<E> &r) {
    regs<E> t;
    for (unsigned i = 0; i < E / 2; ++i) {
        t[2 * i] = _mm256_unpacklo_epi8(r[i], r[i + E / 2]);
        t[2 * i + 1] = _mm256_unpackhi_epi8(r[i], r[i + E / 2]);
    }
    for (unsigned i = 0; i < E; ++i)
        r[i] = t[i];
}

// Swaps the high nibble of every byte of register i with the low nibble of
// the same byte of register i + E/2 (transpose_sse2.h); its own inverse.
template <unsigned E>
inline void exchange_nibbles(regs<E> &r) {
    const ymm low_nibble = _mm256_set1_epi8(0x0f);
    const ymm by_4096 = _mm256_set1_epi16(0x1000), by_16 = _mm256_set1_epi16(16);
    for (unsigned i = 0; i < E / 2; ++i) {
        ymm &a = r[i], &b = r[i + E / 2];
        const ymm t =
            _mm256_and_si256(_mm256_xor_si256(_mm256_mulhi_epu16(a, by_4096), b), low_nibble);
        b = _mm256_xor_si256(b, t);
        a = _mm256_xor_si256(a, _mm256_mullo_epi16(t, by_16));
    }
}

// Byte d of every lane takes byte source(d) of the same lane.
template <auto source>
inline ymm shuffle_lanes(ymm v) {
    alignas(32) static constexpr auto order = [] {
        std::array<int8_t, 32> o{};
        for (unsigned d = 0; d < 32; ++d)
            o[d] = static_cast<int8_t>(source(d % 16));
        return o;
    }();
    return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const ymm *>(order.data())));
}

// Per lane, the bytes of its 16 / E elements grouped by their place: byte j
// of every element together, in element order, j ascending.
template <unsigned E>
inline ymm group_by_place(ymm v) {
    return shuffle_lanes<[](unsigned d) { return E * (d % (16 / E)) + d / (16 / E); }>(v);
}

// Block as loaded (register v = elements 16v/E onwards) to its byte streams
// (register j = byte j of the 16 elements, in element order), per lane. Sizes
// 2 and 4 group each register's bytes by place with one byte shuffle, then
// gather the groups by 64- and 32-bit unpacks: half the instructions of the
// deinterleave passes the SSE2 kernels use, for the same bytes.
inline void byte_streams(regs<2> &r) {
    const ymm a = group_by_place<2>(r[0]), b = group_by_place<2>(r[1]);
    r[0] = _mm256_unpacklo_epi64(a, b);
    r[1] = _mm256_unpackhi_epi64(a, b);
}

inline void byte_streams(regs<4> &r) {
    for (unsigned v = 0; v < 4; ++v)
        r[v] = group_by_place<4>(r[v]);
    const ymm t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const ymm t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm256_unpacklo_epi64(t0, t2);
    r[1] = _mm256_unpackhi_epi64(t0, t2);
    r[2] = _mm256_unpacklo_epi64(t1, t3);
    r[3] = _mm256_unpackhi_epi64(t1, t3);
}

inline void byte_streams(regs<8> &r) {
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
}

// Byte streams back to the block, per lane.
template <unsigned E>
inline void byte_elements(regs<E> &r) {
    if constexpr (E >= 2) interleave_pass(r);
    if constexpr (E >= 4) interleave_pass(r);
    if constexpr (E >= 8) interleave_pass(r);
}

// Block as loaded to its nibble streams, per lane: three interleave passes
// leave the even elements in registers below E/2 and the odd ones above, byte
// j of the 8 pairs in the low half for even j and the high half for odd j;
// the exchange then leaves register i = h E/2 + j/2 holding nibble h of byte
// j (transpose_sse2.h).
template <unsigned E>
inline void nibble_streams(regs<E> &r) {
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
    exchange_nibbles(r);
}

// Size 2 reaches the state of the three passes with one byte shuffle per
// register (byte j of its even, then of its odd elements, four bytes each)
// and a 32-bit unpack: four instructions instead of six.
inline void nibble_streams(regs<2> &r) {
    constexpr auto source = [](unsigned d) {
        const unsigned group = d / 4, element = 2 * (d % 4) + group / 2;
        return 2 * element + group % 2;
    };
    const ymm a = shuffle_lanes<source>(r[0]), b = shuffle_lanes<source>(r[1]);
    r[0] = _mm256_unpacklo_epi32(a, b);
    r[1] = _mm256_unpackhi_epi32(a, b);
    exchange_nibbles(r);
}

// Nibble stream 2j + h of the register half that holds it.
template <unsigned E>
constexpr unsigned nibble_stream(unsigned reg, unsigned half) {
    return 4 * (reg % (E / 2)) + 2 * half + reg / (E / 2);
}

// The instruction set's traits for the kernel families (block_loop.h,
// byte_family.h): a register holds one block per 128-bit lane.
struct avx2_traits {
    using reg = ymm;
    static constexpr unsigned kLanes = 2;
    static constexpr bool kPrefetchPerLine = true;
    // Encoder policy: sizes 2 and 4 may stream (from 32 MiB, as the SSE2 size
    // 2 encoder): each step stores 64 adjacent bytes of a stream back to back,
    // so streaming stores fill whole lines. Eight streams at a time measured
    // slower streaming than cached at 256 MiB (2.1 against 2.6 GB/s on a
    // shared machine). Blocks per step; two pairs of blocks are held, so that
    // each stream gets 64 adjacent bytes in two stores back to back: stores
    // to many lines cost more than the bytes they carry, and at multiples of
    // 4 KiB all streams share one cache set.
    template <unsigned E>
    static constexpr output kEncoderOutput = E == 8 ? output::cached : output::may_stream;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = 2;
    // Four blocks per decoder step: the first stream moves a line.
    static constexpr unsigned kDecoderWide = 4;

    static reg load(const uint8_t *p) { return load32(p); }
    static reg load_piece(const uint8_t *p) { return load32(p); }
    static reg load_lanes(const uint8_t *lo, const uint8_t *hi) { return avx2::load_lanes(lo, hi); }
    static __m128i lane(reg v, unsigned l) { return l == 0 ? low_lane(v) : high_lane(v); }
    static void store(uint8_t *p, reg v) { _mm256_storeu_si256(reinterpret_cast<ymm *>(p), v); }
    static void stream(uint8_t *p, reg v) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(p), low_lane(v));
        _mm_stream_si128(reinterpret_cast<__m128i *>(p + 16), high_lane(v));
    }
    // The last R bytes of prev, then the first 32 - R of next (0 < R < 16;
    // stream needs 16-byte alignment only). The byte shift works within
    // lanes, so its low source is the middle 32 bytes of prev and next.
    template <unsigned R>
    static reg join(reg prev, reg next) {
        const ymm middle = _mm256_permute2x128_si256(prev, next, 0x21);
        return _mm256_alignr_epi8(next, middle, 16 - R);
    }
    template <unsigned E>
    static void byte_streams(regs<E> &r) {
        avx2::byte_streams(r);
    }
    template <unsigned E>
    static void byte_elements(regs<E> &r) {
        avx2::byte_elements(r);
    }
};

}  // namespace plait::avx2

#endif
