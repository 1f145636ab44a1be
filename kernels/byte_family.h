// The byte-transposition kernels of sizes 2, 4 and 8 in the block and the
// byte layout, written once over an instruction set's traits V (sse2_traits in
// transpose_sse2.h, avx2_traits in transpose_avx2.h) and compiled once per
// instruction set by the file that includes this one. V's operations are its
// members; what the family chooses per size (blocks per step, streaming) it
// reads from the tier's tuning policy, V::tuning.
//
// Block b (16 elements) fills bytes 16b to 16b + 15 of every stream. In the
// block layout stream j of length M = R / E starts at j * M, with R the
// length of the whole blocks, and the rest goes to the plain kernel as a
// buffer of its own; in the byte layout streams are n / E bytes long and the
// elements after the last block join them one by one (block_loop.h); where
// those streams are not aligned, an encoder that streams realigns them
// (realigned_stores.h). A register holds V::kLanes adjacent blocks, one per
// 128-bit lane: the passes work on each lane on its own, and one register
// store writes a stream's pieces of all of them.
//
// Everything here has internal linkage: each instruction set's file keeps
// its own copy.
#ifndef PLAIT_KERNELS_BYTE_FAMILY_H
#define PLAIT_KERNELS_BYTE_FAMILY_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "block_loop.h"
#include "generic_loops.h"
#include "kernels.h"
#include "realigned_stores.h"

namespace plait::byte_family {
namespace {

using vec::blocks;
using vec::kBlockBytes;
using vec::stream;
using vec::streams_of;
using vec::unrolled;

template <unsigned E, streams_of S>
size_t stream_length(size_t n) {
    return S == streams_of::blocks ? n / kBlockBytes<E> * 16 : n / E;
}

// Groups of V::kLanes blocks, V::tuning::kEncoderHeld groups held at a
// time, then each stream's pieces of them stored back to back; fewer blocks
// than lanes left in a step go one register, stored lane by lane.
template <class V, unsigned E, streams_of S>
void encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    using reg = typename V::reg;
    constexpr size_t B = kBlockBytes<E>;
    constexpr unsigned L = V::kLanes;
    const size_t stream_len = stream_length<E, S>(n);
    auto piece = [=](unsigned stream, size_t b) { return out + stream * stream_len + 16 * b; };
    // The blocks of `filled` lanes from b (lane_block) to their byte streams.
    auto streams = [=](size_t b, unsigned filled, reg(&x)[E]) __attribute__((always_inline)) {
        for (unsigned v = 0; v < E; ++v)
            x[v] = V::load_lanes([=](unsigned l) __attribute__((always_inline)) {
                return in + vec::lane_block(b, filled, l) * kBlockBytes<E> + 16 * v;
            });
        V::byte_streams(x);
    };
    // Inlined into each loop of every writer: a call per step would put
    // the captures and the held registers in memory.
    auto step = [=](size_t b, auto count, auto &stores) __attribute__((always_inline)) {
        using stores_type = std::remove_reference_t<decltype(stores)>;
        constexpr unsigned groups = count / L, rest = count % L;
        // `held` whole registers from first, then each stream's pieces of
        // them.
        auto whole = [&](size_t first, auto held) __attribute__((always_inline)) {
            reg x[held][E];
            for (unsigned p = 0; p < held; ++p)
                streams(first + L * p, L, x[p]);
            unrolled<E>([&](auto j) __attribute__((always_inline)) {
                for (unsigned p = 0; p < held; ++p)
                    stores.whole(piece(j, first + L * p), x[p][j], stream<j>{});
            });
        };
        if constexpr (groups > 0) {
            constexpr unsigned most = V::tuning::template kEncoderHeld<E, stores_type::streams>;
            constexpr unsigned held = groups < most ? groups : most;
            unrolled<groups / held>([&](auto g) __attribute__((always_inline)) {
                whole(b + L * held * g, blocks<held>{});
            });
            if constexpr (groups % held != 0)
                whole(b + L * (groups - groups % held), blocks<groups % held>{});
        }
        if constexpr (rest > 0) {
            const size_t first = b + L * groups;
            reg x[E];
            streams(first, rest, x);
            // Left to the inliner: forced, it gave the whole loops of the
            // same function another schedule, 10% slower for AVX2 size 8 at
            // 16 MiB (bench/alternate.py).
            unrolled<E>([&](auto j) {
                for (unsigned l = 0; l < rest; ++l)
                    stores.lane(piece(j, first + l), V::lane(x[j], l), stream<j>{});
            });
        }
    };
    auto finish = [=](size_t region) {
        if constexpr (S == streams_of::blocks)
            plain(in + region, n - region, out + region, E);
        else
            generic::encode_rest(in, n, out, E, region / E);
    };
    constexpr vec::output output = V::tuning::template kEncoderOutput<E>;
    constexpr unsigned wide = V::tuning::template kEncoderWide<E>;
    constexpr size_t ahead = vec::kEncoderReadAhead<E, B>;
    if constexpr (S == streams_of::buffer && output == vec::output::may_stream)
        if (vec::for_each_block_realigned<V, E, ahead, wide>(in, n, out, stream_len, step, finish))
            return;
    vec::for_each_block<V, E, ahead, output, wide>(in, n, out, stream_len, step, finish);
}

// One register load holds a stream's pieces of V::kLanes adjacent blocks;
// fewer blocks than lanes load lane by lane (lane_block).
template <class V, unsigned E, streams_of S>
void decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    using reg = typename V::reg;
    constexpr size_t B = kBlockBytes<E>;
    constexpr unsigned L = V::kLanes;
    const size_t stream_len = stream_length<E, S>(n);
    auto piece = [=](unsigned stream, size_t b) { return in + stream * stream_len + 16 * b; };
    auto step = [=](size_t b, auto count, auto stores) __attribute__((always_inline)) {
        constexpr unsigned whole = count - count % L, rest = count % L;
        // The L blocks' output is contiguous: their lanes regrouped into it
        // (in_output_order), each register is stored whole.
        for (unsigned k = 0; k < whole; k += L) {
            reg r[E];
            for (unsigned j = 0; j < E; ++j)
                r[j] = V::load_piece(piece(j, b + k));
            V::byte_elements(r);
            if constexpr (L > 1) V::template in_output_order<E>(r);
            for (unsigned w = 0; w < E; ++w)
                stores.whole(out + (b + k) * B + 16 * L * w, r[w]);
        }
        if constexpr (rest > 0) {
            const size_t first = b + whole;
            reg r[E];
            for (unsigned j = 0; j < E; ++j)
                r[j] = V::load_lanes([=](unsigned l) __attribute__((always_inline)) {
                    return piece(j, vec::lane_block(first, rest, l));
                });
            V::byte_elements(r);
            for (unsigned l = 0; l < rest; ++l)
                for (unsigned v = 0; v < E; ++v)
                    stores.lane(out + (first + l) * B + 16 * v, V::lane(r[v], l));
        }
    };
    auto finish = [=](size_t region) {
        if constexpr (S == streams_of::blocks)
            plain(in + region, n - region, out + region, E);
        else
            generic::decode_rest(in, n, out, E, region / E);
    };
    vec::for_each_block<V, E, 0, vec::output::may_stream, V::tuning::kDecoderWide>(in, n, out, 0,
                                                                                   step, finish);
}

}  // namespace
}  // namespace plait::byte_family

// The twelve kernels of one instruction set (PLAIT_BYTE_FAMILY in kernels.h),
// each with the plain kernel of its size and direction for the block
// layout's leftover range.
namespace plait::byte_family {
constexpr vec::streams_of kStreams_block = vec::streams_of::blocks;
constexpr vec::streams_of kStreams_byte = vec::streams_of::buffer;
}  // namespace plait::byte_family

#define PLAIT_BYTE_FAMILY_DEFINE(KIND, LAYOUT, DIR, E, SUFFIX, V)                                 \
    void PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)(const uint8_t *input, size_t n, uint8_t *output, \
                                                 size_t) {                                        \
        plait::byte_family::DIR<V, E, plait::byte_family::kStreams_##KIND>(input, n, output,      \
                                                                           byte_##DIR##_##E);     \
    }
#define PLAIT_BYTE_FAMILY_KERNELS(V, SUFFIX)               \
    extern "C" {                                           \
    PLAIT_BYTE_FAMILY(PLAIT_BYTE_FAMILY_DEFINE, SUFFIX, V) \
    }

#endif
