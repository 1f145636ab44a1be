// The passes that regroup one block of 16 elements of E bytes (E = 2, 4 or 8)
// held in E registers, written once over an instruction set's traits V
// (transpose_sse2.h, transpose_avx2.h). A register holds V::kLanes blocks,
// one per 128-bit lane; every operation the passes use works on each lane on
// its own, so one pass regroups all of them at once.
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
// Every instantiation names its traits, so none compiled for one instruction
// set can stand in for another's at link time.
#ifndef PLAIT_KERNELS_PASSES_H
#define PLAIT_KERNELS_PASSES_H

namespace plait::passes {

template <class V, unsigned E>
using regs = typename V::reg[E];

// Registers i and i + E/2 interleaved byte by byte: their low halves into
// register 2i, their high halves into 2i + 1. E instructions. Any even E: the
// plain kernels' tiles use it on 6 and 16 registers too.
template <class V, unsigned E>
inline void interleave_pass(regs<V, E> &r) {
    regs<V, E> t;
    for (unsigned i = 0; i < E / 2; ++i) {
        t[2 * i] = V::unpacklo8(r[i], r[i + E / 2]);
        t[2 * i + 1] = V::unpackhi8(r[i], r[i + E / 2]);
    }
    for (unsigned i = 0; i < E; ++i)
        r[i] = t[i];
}

// The exact inverse: the even bytes of registers 2i and 2i + 1 into register
// i, their odd bytes into i + E/2. Masking and shifting leave every 16-bit lane
// below 256, so the pack never saturates. 3E instructions, E of them packs.
// The shift is a multiply by 256 keeping the high half: the packs and shifts
// compete for the same two shuffle units, the multiplier is idle.
template <class V, unsigned E>
inline void deinterleave_pass(regs<V, E> &r) {
    const typename V::reg low_byte = V::set1_16(0x00ff);
    const typename V::reg by_256 = V::set1_16(0x0100);
    regs<V, E> t;
    for (unsigned i = 0; i < E / 2; ++i) {
        const typename V::reg a = r[2 * i], b = r[2 * i + 1];
        t[i] = V::packus16(V::and_(a, low_byte), V::and_(b, low_byte));
        t[i + E / 2] = V::packus16(V::mulhi_u16(a, by_256), V::mulhi_u16(b, by_256));
    }
    for (unsigned i = 0; i < E; ++i)
        r[i] = t[i];
}

// Swaps the high nibble of every byte of register i with the low nibble of the
// same byte of register i + E/2; its own inverse. With the even elements in
// register i and the odd ones in i + E/2, register i ends up holding the low
// nibbles (even element low, odd element high) and i + E/2 the high nibbles.
// 3E instructions; the shifts by 4 are multiplies, as in deinterleave_pass.
template <class V, unsigned E>
inline void exchange_nibbles(regs<V, E> &r) {
    const typename V::reg low_nibble = V::set1_8(0x0f);
    const typename V::reg by_4096 = V::set1_16(0x1000), by_16 = V::set1_16(16);
    for (unsigned i = 0; i < E / 2; ++i) {
        typename V::reg &a = r[i], &b = r[i + E / 2];
        const typename V::reg t = V::and_(V::xor_(V::mulhi_u16(a, by_4096), b), low_nibble);
        b = V::xor_(b, t);
        a = V::xor_(a, V::mullo_16(t, by_16));
    }
}

// Byte streams back to the block (register v = elements 16v/E onwards).
template <class V, unsigned E>
inline void byte_elements(regs<V, E> &r) {
    static_assert(E == 2 || E == 4 || E == 8);
    interleave_pass<V>(r);
    if constexpr (E >= 4) interleave_pass<V>(r);
    if constexpr (E >= 8) interleave_pass<V>(r);
}

// Block as loaded to its byte streams by four interleave passes (register j
// = byte j of the 16 elements, in element order): the form for size 8.
template <class V>
inline void byte_streams_by_interleave(regs<V, 8> &r) {
    interleave_pass<V>(r);
    interleave_pass<V>(r);
    interleave_pass<V>(r);
    interleave_pass<V>(r);
}

// Block as loaded to its nibble streams: after three interleave passes the
// even elements sit in registers below E/2 and the odd ones above, byte j of
// the 8 pairs in the low half for even j and the high half for odd j; the
// exchange then leaves register i = h E/2 + j/2 holding nibble h of byte j.
template <class V, unsigned E>
inline void nibble_streams(regs<V, E> &r) {
    interleave_pass<V>(r);
    interleave_pass<V>(r);
    interleave_pass<V>(r);
    exchange_nibbles<V>(r);
}

// Nibble stream 2j + h of the register half that holds it (see nibble_streams).
template <unsigned E>
consteval unsigned nibble_stream(unsigned reg, unsigned half) {
    return 4 * (reg % (E / 2)) + 2 * half + reg / (E / 2);
}

}  // namespace plait::passes

#endif
