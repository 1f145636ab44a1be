// The 128-bit passes that regroup one block of 16 elements of E bytes (E = 2,
// 4 or 8) held in E registers, and the per-size steps built from them.
//
// Number each byte of a block by its place: register r (log2 E bits) above
// byte b (4 bits). Loaded plain, that number is the byte's input offset within
// the block; the byte streams want it rotated left by 4 bits, so that the
// register is the byte position j and the byte index the element. One
// interleave pass rotates the number left by one bit, one deinterleave pass
// right by one. Hence: encoding is 4 interleave passes, or log2 E deinterleave
// passes; decoding is log2 E interleave passes; nibbles split off after 3
// interleave passes, where the element's lowest bit sits in the register
// number and a nibble exchange trades it for the nibble half.
//
// Included only by *_sse2.cpp translation units.
#ifndef PLAIT_KERNELS_TRANSPOSE_SSE2_H
#define PLAIT_KERNELS_TRANSPOSE_SSE2_H

#include <emmintrin.h>

#include <cstdint>

#include "block_loop.h"

namespace plait::vec {

template <unsigned E>
using regs = __m128i[E];

// GCC would rather load a value again than copy its register (two-operand
// SSE instructions overwrite an input), which reads input bytes twice.
// Passing a freshly loaded value through here hides where it came from.
inline __m128i loaded_once(__m128i v) {
    asm("" : "+x"(v));
    return v;
}

// The block at p as E consecutive vectors.
template <unsigned E>
inline void load_block(const uint8_t *p, regs<E> &r) {
    for (unsigned v = 0; v < E; ++v)
        r[v] = loaded_once(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * v)));
}

// Registers i and i + E/2 interleaved byte by byte: their low halves into
// register 2i, their high halves into 2i + 1. E instructions. Any even E: the
// plain kernels' tiles use it on 6 and 16 registers too.
template <unsigned E>
inline void interleave_pass(regs<E> &r) {
    regs<E> t;
    for (unsigned i = 0; i < E / 2; ++i) {
        t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + E / 2]);
        t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + E / 2]);
    }
    for (unsigned i = 0; i < E; ++i)
        r[i] = t[i];
}

// The exact inverse: the even bytes of registers 2i and 2i + 1 into register
// i, their odd bytes into i + E/2. Masking and shifting leave every 16-bit lane
// below 256, so the pack never saturates. 3E instructions, E of them packs.
// The shift is a multiply by 256 keeping the high half: the packs and shifts
// compete for the same two shuffle units, the multiplier is idle.
template <unsigned E>
inline void deinterleave_pass(regs<E> &r) {
    const __m128i low_byte = _mm_set1_epi16(0x00ff);
    const __m128i by_256 = _mm_set1_epi16(0x0100);
    regs<E> t;
    for (unsigned i = 0; i < E / 2; ++i) {
        const __m128i a = r[2 * i], b = r[2 * i + 1];
        t[i] = _mm_packus_epi16(_mm_and_si128(a, low_byte), _mm_and_si128(b, low_byte));
        t[i + E / 2] = _mm_packus_epi16(_mm_mulhi_epu16(a, by_256), _mm_mulhi_epu16(b, by_256));
    }
    for (unsigned i = 0; i < E; ++i)
        r[i] = t[i];
}

// Swaps the high nibble of every byte of register i with the low nibble of the
// same byte of register i + E/2; its own inverse. With the even elements in
// register i and the odd ones in i + E/2, register i ends up holding the low
// nibbles (even element low, odd element high) and i + E/2 the high nibbles.
// 3E instructions; the shifts by 4 are multiplies, as in deinterleave_pass.
template <unsigned E>
inline void exchange_nibbles(regs<E> &r) {
    const __m128i low_nibble = _mm_set1_epi8(0x0f);
    const __m128i by_4096 = _mm_set1_epi16(0x1000), by_16 = _mm_set1_epi16(16);
    for (unsigned i = 0; i < E / 2; ++i) {
        __m128i &a = r[i], &b = r[i + E / 2];
        const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_mulhi_epu16(a, by_4096), b), low_nibble);
        b = _mm_xor_si128(b, t);
        a = _mm_xor_si128(a, _mm_mullo_epi16(t, by_16));
    }
}

// Block as loaded (register v = elements 16v/E onwards) to its byte streams
// (register j = byte j of the 16 elements, in element order).
inline void byte_streams(regs<2> &r) {
    deinterleave_pass(r);
}

inline void byte_streams(regs<4> &r) {
    deinterleave_pass(r);
    deinterleave_pass(r);
}

inline void byte_streams(regs<8> &r) {
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
}

// Byte streams back to the block (register v = elements 16v/E onwards).
inline void byte_elements(regs<2> &r) {
    interleave_pass(r);
}

inline void byte_elements(regs<4> &r) {
    interleave_pass(r);
    interleave_pass(r);
}

inline void byte_elements(regs<8> &r) {
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
}

// Block as loaded to its nibble streams: after three interleave passes the
// even elements sit in registers below E/2 and the odd ones above, byte j of
// the 8 pairs in the low half for even j and the high half for odd j; the
// exchange then leaves register i = h E/2 + j/2 holding nibble h of byte j.
template <unsigned E>
inline void nibble_streams(regs<E> &r) {
    interleave_pass(r);
    interleave_pass(r);
    interleave_pass(r);
    exchange_nibbles(r);
}

// Nibble stream 2j + h of the register half that holds it (see nibble_streams).
template <unsigned E>
constexpr unsigned nibble_stream(unsigned reg, unsigned half) {
    return 4 * (reg % (E / 2)) + 2 * half + reg / (E / 2);
}

// The instruction set's traits for the kernel families (block_loop.h,
// byte_family.h): one block per register.
struct sse2_traits {
    using reg = __m128i;
    static constexpr unsigned kLanes = 1;
    static constexpr bool kPrefetchPerLine = false;
    // Encoder policy. Streaming stores need a stream's 64 bytes stored back
    // to back (see kStreamingFrom), four blocks held in 4E registers: only
    // size 2 has room. They pay off for size 2 out of cache and lose for size
    // 4, which can only stream two streams at a time. Blocks per step: size 2
    // does the least per block, so the loop weighs most there and eight
    // blocks win; sizes 4 and 8 measured slower with eight than with four
    // (doc/performance.md, "Design measurements"). Both blocks of a pair
    // store their piece of a stream back to back: at lengths that are
    // multiples of 4 KiB all streams share one cache set, and a line is often
    // gone before a single block's next visit.
    template <unsigned E>
    static constexpr output kEncoderOutput = E == 2 ? output::may_stream : output::cached;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = Streaming ? 4 : 2;
    static constexpr unsigned kDecoderWide = 2;

    static reg load(const uint8_t *p) {
        return loaded_once(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static reg load_piece(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static reg load_lanes(const uint8_t *p, const uint8_t *) { return load(p); }
    static __m128i lane(reg v, unsigned) { return v; }
    static void store(uint8_t *p, reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static void stream(uint8_t *p, reg v) { _mm_stream_si128(reinterpret_cast<__m128i *>(p), v); }
    // The last R bytes of prev, then the first 16 - R of next (0 < R < 16):
    // what a stream R bytes past a 16-byte boundary stores at that boundary.
    // SSE2 shifts whole bytes by immediates only, hence R a constant.
    template <unsigned R>
    static reg join(reg prev, reg next) {
        return _mm_or_si128(_mm_srli_si128(prev, 16 - R), _mm_slli_si128(next, R));
    }
    template <unsigned E>
    static void byte_streams(regs<E> &r) {
        vec::byte_streams(r);
    }
    template <unsigned E>
    static void byte_elements(regs<E> &r) {
        vec::byte_elements(r);
    }
};

}  // namespace plait::vec

#endif
