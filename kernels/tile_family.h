// Whole tiles of the byte-transposed layout (output[j*m + i] = input[i*e + j],
// m = n / e), written once over an instruction set's traits V (sse2_traits in
// transpose_sse2.h, avx2_traits in transpose_avx2.h) and compiled once per
// instruction set by the file that includes this one: byte_tiles_sse2.cpp
// for the plain kernels' tiles (byte_tiles.h), byte_tiles_avx2.cpp for the
// AVX2 size-16 encoder and decoder and generic decoder.
//
// Five shapes, each for the sizes it measured fastest at:
// - interleave tiles (the plain kernels of sizes 3 and 8): a tile read as one
//   byte sequence, reordered by the passes of passes.h;
// - column decoder (the plain size-16 and generic decoders, e a multiple of
//   16): two halves of 8 streams through the size-8 decoder's passes;
// - squares (the size-16 encoders of both sets, the AVX2 generic decoder):
//   column groups of up to 16 bytes, 16 x 16 byte squares transposed by
//   unpack rounds, one square per lane. With SSE2 they replaced interleave
//   tiles at size 16, the same number of unpacks over all 16 rows at once,
//   which measured slower (doc/performance.md);
// - whole elements (the AVX2 decoders of sizes 16 and 32): the squares of
//   every column group of a tile before any is stored, so that the output is
//   written in order and may stream;
// - the size-12 decoder (AVX2): three groups of 4 streams through the size-4
//   decoder's passes, their words then interleaved by shuffles and blends.
//
// The interleave tiles and the column decoder are single-lane; the others
// take 1, 2 or 4 lanes.
//
// Everything here has internal linkage: each instruction set's file keeps
// its own copy.
#ifndef PLAIT_KERNELS_TILE_FAMILY_H
#define PLAIT_KERNELS_TILE_FAMILY_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "block_loop.h"
#include "generic_loops.h"
#include "kernels.h"
#include "passes.h"

namespace plait::tile_family {
namespace {

template <class V, unsigned R>
using regs = passes::regs<V, R>;

// ---- Interleave tiles ----
//
// Tiles of T elements of E bytes held in R = T*E/16 registers, read as one
// byte sequence of length L = T*E. Interleaving the two halves of a sequence
// byte by byte moves offset q to 2q mod (L - 1), so k rounds multiply by 2^k:
// for T = 2^k, element-major offset i*E + j goes to j*T + i, which is the
// stream-major order the encoder wants; for E = 2^k the same rounds take the
// decoder's stream-major tile back to element-major. The decoder of size 3
// uses the inverse round (split even and odd offsets), k = log2(T) times.
//
// Groups of G tiles make up a run of G*T bytes of every stream: with G*T = 64
// each stream is written (or read) in whole cache lines even when m is a
// multiple of 4 KiB and all the streams' lines share one cache set. The group
// is staged in a small stack buffer; with G = 1 the registers go straight to
// the streams. For m whole elements, each lays out elements [0, k), k the
// largest multiple of G*T at most m, and returns k.
//
// A tile's R registers, per_stream of them from each stream, and a group's
// run of every stream.
template <class V, unsigned E, unsigned T, unsigned G>
struct tile_shape {
    static_assert(V::kLanes == 1, "a tile's registers hold one piece of a stream each");
    static_assert(std::has_single_bit(T) && T % 16 == 0);
    static constexpr unsigned R = T * E / 16, per_stream = T / 16, run = G * T;
    using staging = uint8_t[G == 1 ? 1 : E * run];
};

template <class V, unsigned E, unsigned T, unsigned G>
size_t encode_tiles(const uint8_t *in, size_t m, uint8_t *out) {
    using shape = tile_shape<V, E, T, G>;
    constexpr unsigned R = shape::R, per_stream = shape::per_stream, run = shape::run;
    size_t i = 0;
    for (; m - i >= run; i += run) {
        alignas(16) typename shape::staging staged;
        for (unsigned g = 0; g < G; ++g) {
            regs<V, R> v;
            for (unsigned r = 0; r < R; ++r)
                v[r] = V::load16(in + (i + g * T) * E + 16 * r);
            for (int k = 0; k < std::countr_zero(T); ++k)
                passes::interleave_pass<V>(v);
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

template <class V, unsigned E, unsigned T, unsigned G>
size_t decode_tiles(const uint8_t *in, size_t m, uint8_t *out) {
    using shape = tile_shape<V, E, T, G>;
    constexpr unsigned R = shape::R, per_stream = shape::per_stream, run = shape::run;
    size_t i = 0;
    for (; m - i >= run; i += run) {
        alignas(16) typename shape::staging staged;
        if constexpr (G > 1)
            for (unsigned j = 0; j < E; ++j)
                for (unsigned s = 0; s < run / 16; ++s)
                    V::store(staged + j * run + 16 * s, V::load16(in + j * m + i + 16 * s));
        for (unsigned g = 0; g < G; ++g) {
            regs<V, R> v;
            for (unsigned j = 0; j < E; ++j)
                for (unsigned s = 0; s < per_stream; ++s) {
                    if constexpr (G == 1)
                        v[j * per_stream + s] = V::load16(in + j * m + i + 16 * s);
                    else
                        v[j * per_stream + s] = V::load16(staged + j * run + g * T + 16 * s);
                }
            if constexpr (std::has_single_bit(E)) {
                for (int k = 0; k < std::countr_zero(E); ++k)
                    passes::interleave_pass<V>(v);
            } else {
                for (int k = 0; k < std::countr_zero(T); ++k)
                    passes::deinterleave_pass<V>(v);
            }
            for (unsigned r = 0; r < R; ++r)
                V::store(out + (i + g * T) * E + 16 * r, v[r]);
        }
    }
    return i;
}

// ---- Column decoder ----
//
// 16 streams into 16 bytes of each element: streams 0-7 and 8-15 each go
// through the size 8 decoder's three passes, giving bytes 0-7 and 8-15 of
// every element pair, which one 64-bit unpack joins. A half holds 8
// registers, so nothing spills, and a group of G tiles reads 8 streams' cache
// lines at a time, which fit in the ways of one set when m is a multiple of
// 4 KiB; the low halves wait in a buffer of half the group's size. Elements
// are e bytes apart (e a multiple of 16), one such column group after another.
// Out of cache the streams of a column group are each fetched this many bytes
// ahead: many streams read a few bytes at a time are not seen as sequential.
constexpr size_t kAhead = 256;

template <class V, unsigned G>
size_t decode_columns_16(const uint8_t *in, size_t m, uint8_t *out, size_t e) {
    static_assert(V::kLanes == 1, "a register holds 16 bytes of one stream");
    constexpr unsigned run = G * 16;
    size_t i = 0;
    for (; m - i >= run; i += run)
        for (size_t c = 0; c < e; c += 16) {
            const uint8_t *const s = in + c * m + i;
            for (unsigned j = 0; j < 16; ++j)
                V::prefetch(s + j * m + kAhead);
            typename V::reg low[G][8];
            for (unsigned g = 0; g < G; ++g) {
                regs<V, 8> v;
                for (unsigned j = 0; j < 8; ++j)
                    v[j] = V::load16(s + j * m + 16 * g);
                V::byte_elements(v);
                for (unsigned r = 0; r < 8; ++r)
                    low[g][r] = v[r];
            }
            for (unsigned g = 0; g < G; ++g) {
                regs<V, 8> v;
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

// ---- Squares ----
//
// Elements are cut into column groups of up to 16 bytes. A tile is 16 * L
// elements of one group (L = V::kLanes): 16 registers, each holding one row
// of L 16 x 16 byte squares, one per 128-bit lane (the unpacks work within
// lanes). Four rounds of unpacks transpose the squares at once, so that
// encoding loads element r + 16l into lane l of register r and gets 16L
// consecutive bytes of stream j in register j; decoding loads 16L bytes of
// stream j into register j and gets element r + 16l in lane l. A group
// narrower than 16 bytes reads (encode) or writes (decode) a few bytes past
// each element: the encoder ignores the rows they fill, and the decoder
// writes the last group first, so each spill is overwritten by the next
// element's own bytes; near the end of the buffer the plain tiles of
// generic_loops.h take over, which never pass n.
//
// Tiles go in runs of 64 elements, so each stream is written or read in
// whole 64-byte lines when all streams share one cache set (m a multiple of
// 4 KiB).
constexpr size_t kGroup = 16;  // bytes of each element per tile
constexpr size_t kRun = 64;    // elements per run of tiles

template <class V>
constexpr size_t kTile = 16 * V::kLanes;  // elements per tile

// Three rounds of unpacks (bytes, 16-bit and 32-bit units) over 8 rows:
// register t then holds bytes 2t and 2t + 1 of the 8 rows, as two 64-bit
// halves. The two sets of 8 rows of a tile go through them apart, which
// keeps fewer registers live than rounds over all 16 rows at once.
template <class V>
[[gnu::always_inline]] inline void three_rounds(typename V::reg (&r)[8]) {
    typename V::reg a[8], b[8];
    for (unsigned k = 0; k < 4; ++k) {
        a[k] = V::unpacklo8(r[2 * k], r[2 * k + 1]);
        a[4 + k] = V::unpackhi8(r[2 * k], r[2 * k + 1]);
    }
    for (unsigned g = 0; g < 2; ++g)
        for (unsigned p = 0; p < 2; ++p) {
            b[4 * g + p] = V::unpacklo16(a[4 * g + 2 * p], a[4 * g + 2 * p + 1]);
            b[4 * g + 2 + p] = V::unpackhi16(a[4 * g + 2 * p], a[4 * g + 2 * p + 1]);
        }
    for (unsigned t = 0; t < 8; t += 2) {
        r[t] = V::unpacklo32(b[t], b[t + 1]);
        r[t + 1] = V::unpackhi32(b[t], b[t + 1]);
    }
}

// Transposes the rows low[0..8), high[0..8) within each lane and hands column
// c (byte c of the 16 rows) to emit(c, column), c in increasing order.
template <class V, class Emit>
[[gnu::always_inline]] inline void transpose(typename V::reg (&low)[8], typename V::reg (&high)[8],
                                             Emit emit) {
    three_rounds<V>(low);
    three_rounds<V>(high);
    for (unsigned t = 0; t < 8; ++t) {
        emit(2 * t, V::unpacklo64(low[t], high[t]));
        emit(2 * t + 1, V::unpackhi64(low[t], high[t]));
    }
}

// Bytes a group of width w reads or writes past the element's end.
constexpr size_t overrun(size_t e) {
    return (kGroup - e % kGroup) % kGroup;
}

// Row r of the tile at p (elements stride bytes apart): element r + 16l in
// lane l.
template <class V>
[[gnu::always_inline]] inline typename V::reg load_row(const uint8_t *p, size_t stride,
                                                       unsigned r) {
    return V::join_lanes([=](unsigned l)
                             __attribute__((always_inline)) { return p + (r + 16 * l) * stride; });
}

// The column group at rows (elements stride bytes apart) of a run into
// streams s[j*m] for j < w. All tiles but the last wait on the stack, so that
// each stream's piece of the run is stored back to back.
template <class V>
[[gnu::always_inline]] inline void encode_run(const uint8_t *rows, size_t stride, size_t w,
                                              uint8_t *s, size_t m) {
    using reg = typename V::reg;
    constexpr size_t tile = kTile<V>, tiles = kRun / tile;
    static_assert(kRun % tile == 0, "a run is whole tiles");
    alignas(32) uint8_t staged[kGroup][tiles > 1 ? kRun - tile : 1];
    auto square = [&](const uint8_t *p, auto emit) __attribute__((always_inline)) {
        reg low[8], high[8];
        for (unsigned r = 0; r < 8; ++r) {
            low[r] = load_row<V>(p, stride, r);
            high[r] = load_row<V>(p, stride, r + 8);
        }
        transpose<V>(low, high, emit);
    };
    for (size_t t = 0; t + 1 < tiles; ++t)
        square(
            rows + t * tile * stride, [&](unsigned j, reg v) __attribute__((always_inline)) {
                V::store(staged[j] + t * tile, v);
            });
    square(
        rows + (tiles - 1) * tile * stride, [&](unsigned j, reg v) __attribute__((always_inline)) {
            if (j >= w) return;
            for (size_t t = 0; t + 1 < tiles; ++t)
                V::store(s + j * m + t * tile, V::load_reg(staged[j] + t * tile));
            V::store(s + j * m + (tiles - 1) * tile, v);
        });
}

// Streams s[j*m] for j < w, a run, into the column group at rows. With
// w < 16 each element's store spills into the next element, so the elements
// are stored in increasing order: all columns of a tile are transposed
// before the first is stored, then stored lane by lane.
template <class V>
[[gnu::always_inline]] inline void decode_run(const uint8_t *s, size_t m, size_t w, uint8_t *rows,
                                              size_t stride) {
    using reg = typename V::reg;
    constexpr unsigned L = V::kLanes;
    constexpr size_t tile = kTile<V>, tiles = kRun / tile;
    static_assert(kRun % tile == 0, "a run is whole tiles");
    alignas(32) uint8_t staged[kGroup][tiles > 1 ? kRun - tile : 1];
    reg low[8], high[8];
    for (unsigned j = 0; j < 16; ++j) {
        const uint8_t *p = s + (j < w ? j : w - 1) * m;
        (j < 8 ? low[j] : high[j - 8]) = V::load_reg(p);
        for (size_t t = 1; t < tiles; ++t)
            V::store(staged[j] + (t - 1) * tile, V::load_reg(p + t * tile));
    }
    for (size_t t = 0;; ++t) {
        reg column[16];
        transpose<V>(
            low, high, [&](unsigned c, reg v) __attribute__((always_inline)) { column[c] = v; });
        for (unsigned l = 0; l < L; ++l)
            for (unsigned c = 0; c < 16; ++c)
                V::store_lane(rows + (c + 16 * l) * stride, V::lane(column[c], l));
        if (t + 1 == tiles) break;
        for (unsigned j = 0; j < 16; ++j)
            (j < 8 ? low[j] : high[j - 8]) = V::load_reg(staged[j] + t * tile);
        rows += tile * stride;
    }
}

// ---- Whole elements of 16 G bytes ----
//
// The squares of G column groups, for elements of exactly G groups (e = 16 G,
// no spill), whole registers at both ends. A register of the output holds
// L / G elements (L = V::kLanes), the same lane of L columns: element c + 16l
// is lane l of column c of each group. So the columns of L / G consecutive
// elements, each group's, go through one L x L transpose of lanes
// (in_output_order) and come out as L registers of consecutive elements,
// each stored whole; the encoder runs it the other way (the transpose is its
// own inverse) on registers loaded whole. All groups of a tile are
// transposed before any is stored, so that the output is written in order;
// then streaming stores fill whole lines: out of cache the output is never
// read first. Each stream's piece of a run is read (or written) at once, as
// in decode_run (encode_run).
//
// Out of cache each stream is also asked for ahead bytes ahead (0 for none;
// a hint never faults, so the address is formed in integer arithmetic).
constexpr size_t kWholeAhead = 512;

//
// With one lane a register is one group of one element, column c of group g
// that of element c: nothing to transpose.
template <class V, unsigned G>
constexpr unsigned kWholePerRegister = V::kLanes == 1 ? 1 : V::kLanes / G;  // elements

// The columns of elements c0 .. c0 + L / G - 1 of a tile (of each group) to
// L registers of consecutive elements, x[l] the one from element c0 + 16l;
// and back.
template <class V, unsigned G>
[[gnu::always_inline]] inline void whole_lanes(typename V::reg (&x)[V::kLanes]) {
    static_assert(V::kLanes == 1 || V::kLanes % G == 0, "a register holds whole elements");
    if constexpr (V::kLanes > 1) V::template in_output_order<V::kLanes>(x);
}

template <class V, unsigned G, class Stores>
[[gnu::always_inline]] inline void decode_whole_run(const uint8_t *s, size_t m, uint8_t *rows,
                                                    size_t ahead) {
    using reg = typename V::reg;
    constexpr unsigned L = V::kLanes, per = kWholePerRegister<V, G>;
    constexpr size_t e = kGroup * G, tile = kTile<V>, tiles = kRun / tile;
    static_assert(kRun % tile == 0, "a run is whole tiles");
    alignas(64) uint8_t staged[G][kGroup][tiles > 1 ? kRun - tile : 1];
    for (size_t t = 0; t < tiles; ++t) {
        reg column[G][16];
        for (unsigned g = G; g-- > 0;) {
            reg low[8], high[8];
            for (unsigned j = 0; j < 16; ++j) {
                reg &r = j < 8 ? low[j] : high[j - 8];
                if (t == 0) {
                    const uint8_t *p = s + (kGroup * g + j) * m;
                    if (ahead != 0)
                        V::prefetch(
                            reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(p) + ahead));
                    r = V::load_reg(p);
                    for (size_t u = 1; u < tiles; ++u)
                        V::store(staged[g][j] + (u - 1) * tile, V::load_reg(p + u * tile));
                } else {
                    r = V::load_reg(staged[g][j] + (t - 1) * tile);
                }
            }
            transpose<V>(
                low,
                high, [&](unsigned c, reg v) __attribute__((always_inline)) { column[g][c] = v; });
        }
        for (unsigned c0 = 0; c0 < 16; c0 += per) {
            if constexpr (L == 1) {
                for (unsigned g = 0; g < G; ++g)
                    Stores::whole(rows + (t * tile + c0) * e + kGroup * g, column[g][c0]);
                continue;
            }
            reg x[L];
            for (unsigned k = 0; k < L; ++k)
                x[k] = column[k % G][c0 + k / G];
            whole_lanes<V, G>(x);
            for (unsigned l = 0; l < L; ++l)
                Stores::whole(rows + (t * tile + c0 + 16 * l) * e, x[l]);
        }
    }
}

// A run of elements at rows into streams s[j*m] for j < 16 G.
template <class V, unsigned G, class Stores>
[[gnu::always_inline]] inline void encode_whole_run(const uint8_t *rows, uint8_t *s, size_t m,
                                                    size_t ahead) {
    using reg = typename V::reg;
    constexpr unsigned L = V::kLanes, per = kWholePerRegister<V, G>;
    constexpr size_t e = kGroup * G, tile = kTile<V>, tiles = kRun / tile;
    static_assert(kRun % tile == 0, "a run is whole tiles");
    [[maybe_unused]] alignas(64) uint8_t staged[G][kGroup][tiles > 1 ? kRun - tile : 1];
    if (ahead != 0)
        for (size_t b = 0; b < kRun * e; b += vec::kLine)
            V::prefetch(
                reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(rows) + ahead + b));
    for (size_t t = 0; t < tiles; ++t) {
        reg row[G][16];
        for (unsigned c0 = 0; c0 < 16; c0 += per) {
            if constexpr (L == 1) {
                for (unsigned g = 0; g < G; ++g)
                    row[g][c0] = V::load_reg(rows + (t * tile + c0) * e + kGroup * g);
                continue;
            }
            reg x[L];
            for (unsigned l = 0; l < L; ++l)
                x[l] = V::load_reg(rows + (t * tile + c0 + 16 * l) * e);
            whole_lanes<V, G>(x);
            for (unsigned k = 0; k < L; ++k)
                row[k % G][c0 + k / G] = x[k];
        }
        for (unsigned g = 0; g < G; ++g) {
            reg low[8], high[8];
            for (unsigned r = 0; r < 8; ++r) {
                low[r] = row[g][r];
                high[r] = row[g][8 + r];
            }
            transpose<V>(
                low, high, [&](unsigned j, reg v) __attribute__((always_inline)) {
                    uint8_t *const p = s + (kGroup * g + j) * m;
                    // One tile a run (four lanes) stages nothing: GCC under
                    // ASan cannot see that the staged stores never run then.
                    if constexpr (tiles > 1) {
                        if (t + 1 < tiles) return V::store(staged[g][j] + t * tile, v);
                        for (size_t u = 0; u + 1 < tiles; ++u)
                            Stores::whole(p + u * tile, V::load_reg(staged[g][j] + u * tile));
                    }
                    Stores::whole(p + t * tile, v);
                });
        }
    }
}

// Elements [0, k) of the m = n / (16 G) elements of a buffer of n bytes, k
// the largest multiple of kRun at most m; returns k. Streams its stores
// where the decoders of block_loop.h do, and reads ahead where the encoders
// do (kPrefetchFrom): 13.8 against 17.1 GB/s for size 16 at 256 MiB, 13.4
// against 18.2 for size 32 at 16 MiB (doc/performance.md).
template <class V, unsigned G>
size_t decode_whole(const uint8_t *in, size_t n, uint8_t *out) {
    constexpr size_t e = kGroup * G;
    const size_t m = n / e, ahead = n >= vec::kPrefetchFrom ? kWholeAhead : 0;
    auto runs = [=](auto stores) {
        using Stores = decltype(stores);
        size_t i = 0;
        for (; m - i >= kRun; i += kRun)
            decode_whole_run<V, G, Stores>(in + i, m, out + i * e, ahead);
        return i;
    };
    if (n >= vec::kStreamingFrom && reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        const size_t done = runs(vec::streaming_stores<V>{});
        V::fence();
        return done;
    }
    return runs(vec::cached_stores<V>{});
}

// Elements [0, k) of the m = n / (16 G) elements of a buffer of n bytes, k
// the largest multiple of kRun at most m; returns k. The stores stream where
// the encoders of block_loop.h may (their streams then start 16-byte
// aligned), and the input is read ahead where theirs is: 16 G streams are
// past kReadAheadStreams.
template <class V, unsigned G>
size_t encode_whole(const uint8_t *in, size_t n, uint8_t *out) {
    constexpr size_t e = kGroup * G;
    const size_t m = n / e, ahead = n >= vec::kPrefetchFrom ? vec::kPrefetchAhead : 0;
    auto runs = [=](auto stores) {
        using Stores = decltype(stores);
        size_t i = 0;
        for (; m - i >= kRun; i += kRun)
            encode_whole_run<V, G, Stores>(in + i * e, out + i, m, ahead);
        return i;
    };
    if (n >= vec::kStreamingFrom && reinterpret_cast<uintptr_t>(out) % 16 == 0 && m % 16 == 0) {
        const size_t done = runs(vec::streaming_stores<V>{});
        V::fence();
        return done;
    }
    return runs(vec::cached_stores<V>{});
}

// ---- Size 12 ----
//
// Three groups of 4 streams, each through the size 4 decoder's passes: per
// lane, register v of group q then holds bytes 4q to 4q + 3 of elements 4v
// to 4v + 3 (a, b, c for q = 0, 1, 2). Those 12 words are the 48 bytes of the
// four elements once interleaved word by word, [a0 b0 c0 a1] [b1 c1 a2 b2]
// [c2 a3 b3 c3]: one word shuffle of each group puts every word in the place
// of its output register (a as a0 a3 a2 a1, b as b1 b0 b3 b2, c as c2 c1 c0
// c3), and two blends of words pick each register's. The squares spend a
// quarter of their unpacks on padding at this size and take more of them
// per byte.
template <class V, class Stores>
size_t decode_tiles_12(const uint8_t *in, size_t m, uint8_t *out, Stores) {
    using reg = typename V::reg;
    constexpr unsigned L = V::kLanes;
    constexpr size_t tile = 16 * L;  // elements
    size_t i = 0;
    for (; m - i >= tile; i += tile) {
        reg group[3][4];
        for (unsigned q = 0; q < 3; ++q) {
            for (unsigned j = 0; j < 4; ++j)
                group[q][j] = V::load_reg(in + (4 * q + j) * m + i);
            V::template byte_elements<4>(group[q]);
        }
        for (unsigned v = 0; v < 4; ++v) {
            const reg a = V::template shuffle32<0x6c>(group[0][v]);  // words 0 3 2 1
            const reg b = V::template shuffle32<0xb1>(group[1][v]);  // words 1 0 3 2
            const reg c = V::template shuffle32<0xc6>(group[2][v]);  // words 2 1 0 3
            const reg o[3] = {
                V::template blend32<0b0100>(V::template blend32<0b0010>(a, b), c),
                V::template blend32<0b0010>(V::template blend32<0b0100>(b, a), c),
                V::template blend32<0b0100>(V::template blend32<0b0010>(c, a), b),
            };
            for (unsigned l = 0; l < L; ++l)
                for (unsigned k = 0; k < 3; ++k)
                    Stores::lane(out + (i + 16 * l + 4 * v) * 12 + 16 * k, V::lane(o[k], l));
        }
    }
    return i;
}

// Elements [0, k) of the n / 12 elements of a buffer of n bytes, k the
// largest multiple of a tile at most n / 12; returns k. Its stores are
// 16-byte aligned where the output is, so they stream where the decoders of
// block_loop.h do.
template <class V>
size_t decode_tiles_12(const uint8_t *in, size_t n, uint8_t *out) {
    const size_t m = n / 12;
    if (n >= vec::kStreamingFrom && reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        const size_t done = decode_tiles_12<V>(in, m, out, vec::streaming_stores<V>{});
        V::fence();
        return done;
    }
    return decode_tiles_12<V>(in, m, out, vec::cached_stores<V>{});
}

// The runs of squares of elements [0, k) of a buffer of n bytes, k a multiple
// of kRun; returns k.
template <class V, size_t E>
[[gnu::always_inline]] inline size_t encode_runs(const uint8_t *in, size_t n, uint8_t *out,
                                                 size_t e) {
    if constexpr (E != 0) e = E;
    const size_t m = n / e;
    size_t i = 0;
    for (; m - i >= kRun && (i + kRun) * e + overrun(e) <= n; i += kRun)
        for (size_t c = 0; c < e; c += kGroup)
            encode_run<V>(in + i * e + c, e, e - c < kGroup ? e - c : kGroup, out + c * m + i, m);
    return i;
}

// The squares over a whole buffer, then the generic loops' tiles near its end
// and the element loop and tail. E is the element size when fixed at compile
// time, else 0 and e decides.
template <class V, size_t E>
void encode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if constexpr (E != 0) e = E;
    if (generic::copy_if_identity(in, n, out, e)) return;
    const size_t m = n / e;
    size_t i = encode_runs<V, E>(in, n, out, e);
    for (; m - i >= generic::kTileElements; i += generic::kTileElements)
        for (size_t c = 0; c < e; c += generic::kGroupWidth)
            generic::encode_group(in, m, out, e, i, c,
                                  e - c < generic::kGroupWidth ? e - c : generic::kGroupWidth);
    generic::encode_rest(in, n, out, e, i);
}

template <class V, size_t E>
void decode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if constexpr (E != 0) e = E;
    if (generic::copy_if_identity(in, n, out, e)) return;
    const size_t m = n / e;
    size_t i = 0;
    for (; m - i >= kRun && (i + kRun) * e + overrun(e) <= n; i += kRun)
        for (size_t c = (e - 1) / kGroup * kGroup;; c -= kGroup) {
            decode_run<V>(in + c * m + i, m, e - c < kGroup ? e - c : kGroup, out + i * e + c, e);
            if (c == 0) break;
        }
    for (; m - i >= generic::kTileElements; i += generic::kTileElements)
        for (size_t c = 0; c < e; c += generic::kGroupWidth)
            generic::decode_group(in, m, out, n, e, i, c,
                                  e - c < generic::kGroupWidth ? e - c : generic::kGroupWidth);
    generic::decode_rest(in, n, out, e, i);
}

// ---- The generic encoder and decoder of the wide tiers ----
//
// Which shape serves each size, from the measurements of the AVX2 and
// AVX-512 tiers (doc/performance.md); a tier whose measurements differ
// passes its own values.
struct generic_tuning {
    // Up to this size a 16-byte column group would mostly move padding, and
    // the plain loop's halves of 8 streams beat the squares for the
    // multiples of 16 but 32: the plain loop serves those sizes.
    static constexpr size_t kPlainUpTo = 8;
    static constexpr bool plain_decodes_faster(size_t e) { return e <= kPlainUpTo || e % 16 == 0; }
    // Size 32 as whole elements of two column groups (decode_whole), except
    // in cache when its 32 streams share one cache set (m a multiple of 4
    // KiB): there the plain loop's halves of 8 streams measured faster (30
    // against 24 GB/s at 256 KiB), and out of cache the whole elements'
    // streaming stores.
    static constexpr bool whole_elements_decode_faster(size_t n, size_t e) {
        return e == 32 && (n >= vec::kStreamingFrom || n / 32 % 4096 != 0);
    }
    // The same for the encoder: with the streams in one cache set the plain
    // loop measured 23.5 against 16.1 GB/s at 256 KiB; elsewhere the whole
    // elements ran 2 to 6 times the plain loop.
    static constexpr bool whole_elements_encode_faster(size_t n, size_t e) {
        return whole_elements_decode_faster(n, e);
    }
};

template <class V, class Tuning = generic_tuning>
void decode_generic(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if (Tuning::whole_elements_decode_faster(n, e)) {
        const size_t done = decode_whole<V, 2>(in, n, out);
        return generic::decode_rest(in, n, out, 32, done);
    }
    if (e == 12) {
        const size_t done = decode_tiles_12<V>(in, n, out);
        return generic::decode_rest(in, n, out, 12, done);
    }
    if (Tuning::plain_decodes_faster(e)) return byte_decode_generic(in, n, out, e);
    decode<V, 0>(in, n, out, e);
}

// Size 32 as whole elements, every other size by the plain loops, which
// measured faster than the squares.
template <class V, class Tuning = generic_tuning>
void encode_generic(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    if (!Tuning::whole_elements_encode_faster(n, e)) return byte_encode_generic(in, n, out, e);
    const size_t done = encode_whole<V, 2>(in, n, out);
    generic::encode_rest(in, n, out, 32, done);
}

}  // namespace
}  // namespace plait::tile_family

#endif
