// The AVX2 form of the block regroup passes of transpose_sse2.h, and the loop
// the AVX2 kernels of sizes 2, 4 and 8 share.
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
// these units take constants, types and unrolled (instantiated only with
// their own lambdas, so never shared), never another inline function, which
// the linker could otherwise merge with the SSE2 units' copy.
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

struct cached_stores {
    static void whole(uint8_t *p, ymm v) { _mm256_storeu_si256(reinterpret_cast<ymm *>(p), v); }
    static void lane(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static void low_half(uint8_t *p, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
};

// 16-byte streaming stores, as the SSE2 kernels use them: the streams need
// start only 16-byte aligned. Halves (only ever a lone last block) go through
// the cache.
struct streaming_stores {
    static void lane(uint8_t *p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i *>(p), v); }
    static void whole(uint8_t *p, ymm v) {
        lane(p, low_lane(v));
        lane(p + 16, high_lane(v));
    }
    static void low_half(uint8_t *p, __m128i v) { cached_stores::low_half(p, v); }
};

// The prefetch addresses of the SSE2 kernels step ReadStep bytes per block;
// one of them per line does what all of them do (a hint never changes a
// result), and each costs a load slot: at 8 KiB, one per 16-byte step costs
// the size 2 decoder 15%.
constexpr size_t kLine = 64;

// The loop of block_loop.h with AVX2 stores: blocks 0 .. n / (16 E) - 1 in
// increasing order, Wide at a time while that many are left, then two and a
// last odd one; the SSE2 kernels' prefetch addresses, in wide steps only
// those a line apart; then finish(R) with R the length of the blocks, also
// when R is n. The stores are chosen once per call, by the same rule as the SSE2
// kernels.
template <unsigned E, size_t ReadStep, output Output, unsigned Wide, class Step, class Finish>
inline void for_each_block(const uint8_t *input, size_t n, uint8_t *out, size_t stride, Step step,
                           Finish finish) {
    static_assert(Wide % 2 == 0 && Wide >= 2);
    const size_t count = n / kBlockBytes<E>;
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(input) + vec::kPrefetchAhead;
    auto prefetch_for = [ahead](size_t b) {
        // Integer arithmetic: the address may lie outside the input.
        _mm_prefetch(reinterpret_cast<const char *>(ahead + uintptr_t{b + 1} * ReadStep),
                     _MM_HINT_T0);
    };
    auto run = [&](auto stores) {
        size_t b = 0;
        if constexpr (Wide > 2) {
            for (; count - b >= Wide; b += Wide) {
                for (unsigned k = 0; k < Wide; ++k)
                    if (k * ReadStep % kLine == 0) prefetch_for(b + k);
                step(b, blocks<Wide>{}, stores);
            }
        }
        for (; count - b >= 2; b += 2) {
            prefetch_for(b);
            prefetch_for(b + 1);
            step(b, blocks<2>{}, stores);
        }
        if (b < count) {
            prefetch_for(b);
            step(b, blocks<1>{}, stores);
        }
    };
    if constexpr (Output == output::may_stream) {
        const size_t from = stride == 0 ? vec::kStreamingFrom : vec::kStreamingStreamsFrom;
        if (n >= from && (reinterpret_cast<uintptr_t>(out) | stride) % 16 == 0) {
            run(streaming_stores{});
            _mm_sfence();
            return finish(count * kBlockBytes<E>);
        }
    }
    run(cached_stores{});
    finish(count * kBlockBytes<E>);
}

}  // namespace plait::avx2

#endif
