// The nibble-transposition kernels of sizes 2, 4 and 8, written once over an
// instruction set's traits V (sse2_traits in transpose_sse2.h, avx2_traits in
// transpose_avx2.h) and compiled once per instruction set by the file that
// includes this one. Its choices per size come from the tier's tuning policy,
// V::tuning.
//
// The whole blocks of 16 elements (R bytes) become 2E nibble streams of
// R / (2E) bytes: stream 2j + h holds nibble h of byte j of every element, two
// elements per byte, the earlier one in the low half. Block b fills bytes 8b
// to 8b + 7 of every stream. The rest goes to the plain byte kernel as a
// buffer of its own.
//
// A register holds L = V::kLanes blocks, one per lane, and the kernels work
// in units of 2L adjacent blocks held in two registers: x has blocks b + 2l
// and y blocks b + 2l + 1 in lane l. One 64-bit unpack of x and y then gives
// 16L adjacent bytes of a stream (a pair of blocks per lane), and one load of
// 16L bytes of a stream holds its pieces of the whole unit.
//
// Everything here has internal linkage: each instruction set's file keeps
// its own copy.
#ifndef PLAIT_KERNELS_NIBBLE_FAMILY_H
#define PLAIT_KERNELS_NIBBLE_FAMILY_H

#include <cstddef>
#include <cstdint>

#include "block_loop.h"
#include "kernels.h"
#include "passes.h"

namespace plait::nibble_family {
namespace {

using passes::nibble_stream;
using vec::kBlockBytes;
using vec::unrolled;

// Blocks per step of an encoder whose streams go in groups of 8 (size 8 only),
// and the group. At lengths that are multiples of 4 KiB all 16 streams share
// one cache set of 8 ways, and streams written side by side lose lines before
// they are complete; a group writes whole lines of its streams before the
// next group begins. Each group transforms the blocks again from the cache,
// but only the registers its streams come from. Groups of 8 are the best
// measured compromise (doc/performance.md, "Design measurements"): groups of
// 4 repeat more of the passes, lose much in L1 and gain less in L2. A traits
// type's kNibbleGroupedFrom<E> is the length from which its encoder of size E
// takes these steps: 0 always, SIZE_MAX never.
constexpr unsigned kGroupedWide = 8;
constexpr unsigned kGroup = 8;

template <class V, unsigned E, bool Grouped>
void encode_steps(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    using regs = passes::regs<V, E>;
    constexpr size_t B = kBlockBytes<E>;
    constexpr unsigned L = V::kLanes, U = 2 * L;
    const size_t stream_len = n / B * 8;
    auto piece = [=](unsigned stream, size_t b) { return out + stream * stream_len + 8 * b; };
    // Blocks b + step * l into lane l, for the first `filled` lanes
    // (lane_block).
    auto streams = [=](size_t b, size_t step, unsigned filled, regs &x)
        __attribute__((always_inline)) {
        for (unsigned v = 0; v < E; ++v)
            x[v] = V::load_lanes([=](unsigned l) __attribute__((always_inline)) {
                return in + (b + step * vec::lane_block(0, filled, l)) * kBlockBytes<E> + 16 * v;
            });
        V::nibble_streams(x);
    };
    auto unit = [=](size_t first, regs & x, regs & y) __attribute__((always_inline)) {
        streams(first, 2, V::kLanes, x);
        streams(first + 1, 2, V::kLanes, y);
    };
    auto step = [=](size_t b, auto count, auto stores) __attribute__((always_inline)) {
        constexpr unsigned units = count / U, rest = count % U;
        // Fewer blocks than a unit: up to L of them per register, one per lane,
        // each pair of lanes giving 16 bytes of a stream and a last odd lane 8.
        auto part = [&](size_t first, auto filled) __attribute__((always_inline)) {
            regs x;
            streams(first, 1, filled, x);
            unrolled<E>([&](auto i) __attribute__((always_inline)) {
                constexpr unsigned low = nibble_stream<E>(i, 0), high = nibble_stream<E>(i, 1);
                for (unsigned l = 0; l + 1 < filled; l += 2) {
                    const typename V::lane_reg a = V::lane(x[i], l), c = V::lane(x[i], l + 1);
                    stores.lane(piece(low, first + l), V::lane_unpacklo64(a, c));
                    stores.lane(piece(high, first + l), V::lane_unpackhi64(a, c));
                }
                if constexpr (filled % 2 != 0) {
                    const typename V::lane_reg v = V::lane(x[i], filled - 1);
                    stores.low_half(piece(low, first + filled - 1), v);
                    stores.low_half(piece(high, first + filled - 1), V::lane_unpackhi64(v, v));
                }
            });
        };
        if constexpr (units > 0 && Grouped && count == kGroupedWide) {
            unrolled<2 * E / kGroup>([&](auto g) __attribute__((always_inline)) {
                for (unsigned k = 0; k < U * units; k += U) {
                    regs x, y;
                    unit(b + k, x, y);
                    unrolled<E>([&](auto i) __attribute__((always_inline)) {
                        constexpr unsigned low = nibble_stream<E>(i, 0),
                                           high = nibble_stream<E>(i, 1);
                        if constexpr (low / kGroup == g)
                            stores.whole(piece(low, b + k), V::unpacklo64(x[i], y[i]));
                        if constexpr (high / kGroup == g)
                            stores.whole(piece(high, b + k), V::unpackhi64(x[i], y[i]));
                    });
                }
            });
        } else if constexpr (units > 0) {
            // The units held, then each stream's pieces of them stored back
            // to back.
            regs x[units], y[units];
            for (unsigned q = 0; q < units; ++q)
                unit(b + U * q, x[q], y[q]);
            unrolled<E>([&](auto i) __attribute__((always_inline)) {
                for (unsigned q = 0; q < units; ++q)
                    stores.whole(piece(nibble_stream<E>(i, 0), b + U * q),
                                 V::unpacklo64(x[q][i], y[q][i]));
                for (unsigned q = 0; q < units; ++q)
                    stores.whole(piece(nibble_stream<E>(i, 1), b + U * q),
                                 V::unpackhi64(x[q][i], y[q][i]));
            });
        }
        vec::by_registers<rest, V::kLanes>(b + U * units, part);
    };
    auto finish = [=](size_t region) { plain(in + region, n - region, out + region, E); };
    constexpr unsigned wide = Grouped ? kGroupedWide : V::tuning::template kNibbleEncoderWide<E>;
    constexpr vec::output output =
        Grouped ? vec::output::cached : V::tuning::template kNibbleEncoderOutput<E>;
    vec::for_each_block<V, E, vec::kEncoderReadAhead<2 * E, B>, output, wide>(
        in, n, out, stream_len, step, finish);
}

template <class V, unsigned E>
void encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    constexpr size_t grouped_from = V::tuning::template kNibbleGroupedFrom<E>;
    if constexpr (grouped_from == 0) {
        encode_steps<V, E, true>(in, n, out, plain);
    } else {
        if constexpr (grouped_from != SIZE_MAX) {
            if (n >= grouped_from) return encode_steps<V, E, true>(in, n, out, plain);
        }
        encode_steps<V, E, false>(in, n, out, plain);
    }
}

// Exchanging the nibbles of streams 2j and 2j + 1 gives byte j of the even and
// of the odd elements; interleaving the two gives byte stream j, x for the
// first block of each lane's pair and y for the second. Fewer blocks than a
// unit load 8 bytes per lane instead, up to L blocks per register, and leave
// y out.
template <class V, unsigned E>
void decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    using regs = passes::regs<V, E>;
    constexpr size_t B = kBlockBytes<E>;
    constexpr unsigned L = V::kLanes, U = 2 * L;
    const size_t stream_len = n / B * 8;
    auto piece = [=](unsigned stream, size_t b) { return in + stream * stream_len + 8 * b; };
    auto store_lane = [=](size_t b, regs & r, unsigned lane, auto stores)
        __attribute__((always_inline)) {
        for (unsigned v = 0; v < E; ++v)
            stores.lane(out + b * B + 16 * v, V::lane(r[v], lane));
    };
    auto step = [=](size_t b, auto count, auto stores) __attribute__((always_inline)) {
        constexpr unsigned whole = count - count % U, rest = count % U;
        // `filled` blocks from first, one per lane (lane_block).
        auto part = [&](size_t first, auto filled) __attribute__((always_inline)) {
            auto at = [=](unsigned stream) __attribute__((always_inline)) {
                return [=](unsigned l) __attribute__((always_inline)) {
                    return piece(stream, vec::lane_block(first, filled, l));
                };
            };
            regs x;
            for (unsigned j = 0; j < E; ++j) {
                passes::regs<V, 2> h = {V::load_lanes8(at(2 * j)), V::load_lanes8(at(2 * j + 1))};
                passes::exchange_nibbles<V>(h);
                x[j] = V::unpacklo8(h[0], h[1]);
            }
            V::byte_elements(x);
            for (unsigned l = 0; l < filled; ++l)
                store_lane(first + l, x, l, stores);
        };
        for (unsigned k = 0; k < whole; k += U) {
            regs x, y;
            for (unsigned j = 0; j < E; ++j) {
                passes::regs<V, 2> h = {V::load(piece(2 * j, b + k)),
                                        V::load(piece(2 * j + 1, b + k))};
                passes::exchange_nibbles<V>(h);
                x[j] = V::unpacklo8(h[0], h[1]);
                y[j] = V::unpackhi8(h[0], h[1]);
            }
            // The blocks go out in order; with one lane, x's block goes
            // before y's passes.
            V::byte_elements(x);
            if constexpr (L == 1) store_lane(b + k, x, 0, stores);
            V::byte_elements(y);
            for (unsigned l = 0; l < L; ++l) {
                if (L > 1) store_lane(b + k + 2 * l, x, l, stores);
                store_lane(b + k + 2 * l + 1, y, l, stores);
            }
        }
        vec::by_registers<rest, L>(b + whole, part);
    };
    auto finish = [=](size_t region) { plain(in + region, n - region, out + region, E); };
    vec::for_each_block<V, E, 0, vec::output::may_stream, V::tuning::kNibbleDecoderWide>(
        in, n, out, 0, step, finish);
}

}  // namespace
}  // namespace plait::nibble_family

// The six kernels of one instruction set (PLAIT_NIBBLE_FAMILY in kernels.h),
// each with the plain byte kernel of its size and direction for the rest.
#define PLAIT_NIBBLE_FAMILY_DEFINE(KIND, LAYOUT, DIR, E, SUFFIX, V)                               \
    void PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)(const uint8_t *input, size_t n, uint8_t *output, \
                                                 size_t) {                                        \
        plait::nibble_family::DIR<V, E>(input, n, output, byte_##DIR##_##E);                      \
    }
#define PLAIT_NIBBLE_FAMILY_KERNELS(V, SUFFIX)                 \
    extern "C" {                                               \
    PLAIT_NIBBLE_FAMILY(PLAIT_NIBBLE_FAMILY_DEFINE, SUFFIX, V) \
    }

#endif
