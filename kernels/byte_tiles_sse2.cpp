// Tiles of T elements of E bytes held in R = T*E/16 registers, read as one
// byte sequence of length L = T*E. Interleaving the two halves of a sequence
// byte by byte moves offset q to 2q mod (L - 1), so k rounds multiply by 2^k:
// for T = 2^k, element-major offset i*E + j goes to j*T + i, which is the
// stream-major order the encoder wants; for E = 2^k the same rounds take the
// decoder's stream-major tile back to element-major. The decoder of size 3
// uses the inverse round (split even and odd offsets), k = log2(T) times.
// Both rounds are the vector kernels' passes, which work on any even number
// of registers.
#include <emmintrin.h>

#include <bit>
#include <cstddef>

#include "byte_tiles.h"
#include "transpose_sse2.h"

namespace {

using V = plait::vec::sse2_traits;
template <unsigned R>
using regs = plait::passes::regs<V, R>;

// Groups of G tiles make up a run of G*T bytes of every stream: with G*T = 64
// each stream is written (or read) in whole cache lines even when m is a
// multiple of 4 KiB and all the streams' lines share one cache set. The group
// is staged in a small stack buffer; with G = 1 the registers go straight to
// the streams.
template <unsigned E, unsigned T, unsigned G>
size_t encode_tiles(const uint8_t *in, size_t m, uint8_t *out) {
    constexpr unsigned R = T * E / 16, per_stream = T / 16, run = G * T;
    static_assert(std::has_single_bit(T) && T % 16 == 0);
    size_t i = 0;
    for (; m - i >= run; i += run) {
        alignas(16) uint8_t staged[G == 1 ? 1 : E * run];
        for (unsigned g = 0; g < G; ++g) {
            regs<R> v;
            for (unsigned r = 0; r < R; ++r)
                v[r] = V::load16(in + (i + g * T) * E + 16 * r);
            for (int k = 0; k < std::countr_zero(T); ++k)
                plait::passes::interleave_pass<V>(v);
            for (unsigned j = 0; j < E; ++j)
                for (unsigned s = 0; s < per_stream; ++s) {
                    if constexpr (G == 1)
                        V::store(out + j * m + i + 16 * s, v[j * per_stream + s]);
                    else
                        V::store(staged + j * run + g * T + 16 * s, v[j * per_stream + s]);
                }
        }
        if constexpr (G > 1)
            for (unsigned j = 0; j < E; ++j)
                for (unsigned s = 0; s < run / 16; ++s)
                    V::store(out + j * m + i + 16 * s, V::load16(staged + j * run + 16 * s));
    }
    return i;
}

template <unsigned E, unsigned T, unsigned G>
size_t decode_tiles(const uint8_t *in, size_t m, uint8_t *out) {
    constexpr unsigned R = T * E / 16, per_stream = T / 16, run = G * T;
    static_assert(std::has_single_bit(T) && T % 16 == 0);
    size_t i = 0;
    for (; m - i >= run; i += run) {
        alignas(16) uint8_t staged[G == 1 ? 1 : E * run];
        if constexpr (G > 1)
            for (unsigned j = 0; j < E; ++j)
                for (unsigned s = 0; s < run / 16; ++s)
                    V::store(staged + j * run + 16 * s, V::load16(in + j * m + i + 16 * s));
        for (unsigned g = 0; g < G; ++g) {
            regs<R> v;
            for (unsigned j = 0; j < E; ++j)
                for (unsigned s = 0; s < per_stream; ++s) {
                    if constexpr (G == 1)
                        v[j * per_stream + s] = V::load16(in + j * m + i + 16 * s);
                    else
                        v[j * per_stream + s] = V::load16(staged + j * run + g * T + 16 * s);
                }
            if constexpr (std::has_single_bit(E)) {
                for (int k = 0; k < std::countr_zero(E); ++k)
                    plait::passes::interleave_pass<V>(v);
            } else {
                for (int k = 0; k < std::countr_zero(T); ++k)
                    plait::passes::deinterleave_pass<V>(v);
            }
            for (unsigned r = 0; r < R; ++r)
                V::store(out + (i + g * T) * E + 16 * r, v[r]);
        }
    }
    return i;
}

// Decoder of 16 streams into 16 bytes of each element: streams 0-7 and 8-15
// each go through the size 8 decoder's three passes, giving bytes 0-7 and 8-15
// of every element pair, which one 64-bit unpack joins. A half holds 8
// registers, so nothing spills, and a group of G tiles reads 8 streams' cache
// lines at a time, which fit in the ways of one set when m is a multiple of
// 4 KiB; the low halves wait in a buffer of half the group's size. Elements
// are e bytes apart (e a multiple of 16), one such column group after another.
// Out of cache the streams of a column group are each fetched this many bytes
// ahead: many streams read a few bytes at a time are not seen as sequential.
constexpr size_t kAhead = 256;

template <unsigned G>
inline size_t decode_columns_16(const uint8_t *in, size_t m, uint8_t *out, size_t e) {
    constexpr unsigned run = G * 16;
    size_t i = 0;
    for (; m - i >= run; i += run)
        for (size_t c = 0; c < e; c += 16) {
            const uint8_t *const s = in + c * m + i;
            for (unsigned j = 0; j < 16; ++j)
                _mm_prefetch(reinterpret_cast<const char *>(s + j * m + kAhead), _MM_HINT_T0);
            __m128i low[G][8];
            for (unsigned g = 0; g < G; ++g) {
                regs<8> v;
                for (unsigned j = 0; j < 8; ++j)
                    v[j] = V::load16(s + j * m + 16 * g);
                V::byte_elements(v);
                for (unsigned r = 0; r < 8; ++r)
                    low[g][r] = v[r];
            }
            for (unsigned g = 0; g < G; ++g) {
                regs<8> v;
                for (unsigned j = 0; j < 8; ++j)
                    v[j] = V::load16(s + (8 + j) * m + 16 * g);
                V::byte_elements(v);
                uint8_t *const o = out + (i + 16 * g) * e + c;
                for (unsigned r = 0; r < 8; ++r) {
                    V::store(o + 2 * r * e, V::unpacklo64(low[g][r], v[r]));
                    V::store(o + (2 * r + 1) * e, V::unpackhi64(low[g][r], v[r]));
                }
            }
        }
    return i;
}

}  // namespace

// Tiles: the fewest elements that fill an even number of registers (size 3:
// 32 elements in 6). Size 3 needs no group: its m is never a multiple of 4 KiB
// for a power-of-two n, so its streams spread over the cache sets.
size_t byte_encode_tiles_3(const uint8_t *in, size_t m, uint8_t *out) {
    return encode_tiles<3, 32, 1>(in, m, out);
}
size_t byte_decode_tiles_3(const uint8_t *in, size_t m, uint8_t *out) {
    return decode_tiles<3, 32, 1>(in, m, out);
}
size_t byte_encode_tiles_8(const uint8_t *in, size_t m, uint8_t *out) {
    return encode_tiles<8, 16, 4>(in, m, out);
}
size_t byte_decode_tiles_8(const uint8_t *in, size_t m, uint8_t *out) {
    return decode_tiles<8, 16, 4>(in, m, out);
}
size_t byte_encode_tiles_16(const uint8_t *in, size_t m, uint8_t *out) {
    return encode_tiles<16, 16, 4>(in, m, out);
}
size_t byte_decode_tiles_16(const uint8_t *in, size_t m, uint8_t *out) {
    return decode_columns_16<4>(in, m, out, 16);
}
size_t byte_decode_tiles_columns(const uint8_t *in, size_t m, uint8_t *out, size_t e) {
    return decode_columns_16<4>(in, m, out, e);
}
