// The loop every vector kernel shares: whole blocks of 16 elements, then what
// follows the blocks (see streams_of).
//
// Included by the SSE2 and the AVX2 translation units: everything here is a
// constant, a type or a template instantiated with the instruction set's own
// traits or lambdas, so no copy compiled with -mavx2 can stand in for another.
#ifndef PLAIT_KERNELS_BLOCK_LOOP_H
#define PLAIT_KERNELS_BLOCK_LOOP_H

#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "kernels.h"

namespace plait::vec {

// From this length on, a kernel that may store around the caches does so when
// every stream it writes starts 16-byte aligned (or is realigned,
// realigned_stores.h): the output no longer fits in cache beside the input,
// and a store through the cache first reads the line it overwrites.
// Streaming stores combine into whole lines only when the four stores of a
// line follow one another: on the machines measured, streaming stores
// interleaved over two or more lines ran slower than cached stores
// (doc/performance.md, "Streaming stores"). So the decoders (one contiguous
// output) may, and so may an encoder that writes a stream's 64 bytes at a
// time when streaming; several
// streams wait until the input and output no longer fit in L3 together (32
// MiB on Zen 3), below which their cached stores stay faster. That last one
// is each tier's choice (its tuning's kStreamingStreamsFrom): this is the
// SSE2 and AVX2 tiers' value.
constexpr size_t kStreamingFrom = 16u << 20;
constexpr size_t kStreamingStreamsFrom = 32u << 20;

template <unsigned E>
constexpr size_t kBlockBytes = 16 * E;

// An encoder that writes kReadAheadStreams streams or more asks, from
// kPrefetchFrom bytes on, for its input kPrefetchAhead bytes ahead of each
// block: with that many output streams open the hardware's prefetchers seem
// to lose the one input stream. Shorter calls, where the hints only cost
// load slots, and the other kernels, which measured slower with them, issue
// none (doc/performance.md, "Read prefetch").
constexpr unsigned kReadAheadStreams = 8;
constexpr size_t kPrefetchFrom = 8u << 20;
constexpr uintptr_t kPrefetchAhead = 512;
constexpr size_t kLine = 64;

// The ReadAhead argument of for_each_block for an encoder of Streams streams
// and blocks of B bytes: B, how far its input moves per block, or 0 for none.
template <unsigned Streams, size_t B>
constexpr size_t kEncoderReadAhead = Streams >= kReadAheadStreams ? B : 0;

// Where block b's bytes go, 16 (or 8 nibble bytes) per stream. The block
// layout's streams are as long as the blocks (blocks), and the leftover range
// after them is a buffer of its own for the plain kernel; the byte layout's
// are those of the whole buffer (buffer: n / E bytes, in general not a
// multiple of 16), the elements after the last block go to them one by one
// and the tail stays in place.
enum class streams_of : bool { blocks, buffer };

// The stores a step makes, over an instruction set's traits V (see
// transpose_sse2.h): whole registers, one 16-byte lane, 8-byte halves.
// A step that knows which stream a piece belongs to passes it as a constant
// (stream<J>): only a writer that realigns each stream (realigned_stores.h)
// needs it; the two below take and ignore it.
template <unsigned J>
using stream = std::integral_constant<unsigned, J>;

template <class V>
struct cached_stores {
    using lane_reg = typename V::lane_reg;
    static constexpr bool streams = false;
    static void whole(uint8_t *p, typename V::reg v, auto...) { V::store(p, v); }
    static void lane(uint8_t *p, lane_reg v, auto...) { V::store_lane(p, v); }
    static void low_half(uint8_t *p, lane_reg v) { V::store_low_half(p, v); }
};

// 16-byte streaming stores: the streams need start only 16-byte aligned.
// Halves (only ever a last odd block of the nibble encoder) go through the
// cache.
template <class V>
struct streaming_stores {
    using lane_reg = typename V::lane_reg;
    static constexpr bool streams = true;
    static void whole(uint8_t *p, typename V::reg v, auto...) { V::stream(p, v); }
    static void lane(uint8_t *p, lane_reg v, auto...) { V::stream_lane(p, v); }
    static void low_half(uint8_t *p, lane_reg v) { V::store_low_half(p, v); }
};

// The reads a loop asks for ahead: one hint per line of the input, which
// moves Step bytes per block. A hint may point past the end of the input; it
// never faults, so the address is formed in integer arithmetic.
template <class V, size_t Step>
struct read_ahead {
    uintptr_t from;
    template <unsigned K>
    [[gnu::always_inline]] void operator()(size_t b, std::integral_constant<unsigned, K>) const {
        constexpr size_t bytes = K * Step, hints = bytes < kLine ? 1 : bytes / kLine;
        for (size_t h = 0; h < hints; ++h)
            V::prefetch(reinterpret_cast<const void *>(from + b * Step + h * kLine));
    }
};

struct no_read_ahead {
    template <unsigned K>
    void operator()(size_t, std::integral_constant<unsigned, K>) const {}
};

// Whether a kernel's steps may get streaming stores (see kStreamingFrom).
enum class output : bool { cached, may_stream };

template <unsigned N>
using blocks = std::integral_constant<unsigned, N>;

// f(0) .. f(N - 1) with each index a constant of its own type, so that which
// register or stream an iteration handles is known when compiling. Always
// inlined, as f should be: a call would put the registers in memory.
template <unsigned N, class F>
[[gnu::always_inline]] inline void unrolled(F f) {
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<unsigned, I>{}), ...);
    }
    (std::make_integer_sequence<unsigned, N>{});
}

// The block in lane l of a register that holds fewer blocks than it has
// lanes: `filled` blocks from b, one per lane, and the lanes past them a
// copy of the last, so that no lane reads past the blocks. A step takes
// count / L whole registers of L lanes and then, for the rest, registers of
// this kind, stored lane by lane: any count works at any lane count.
constexpr size_t lane_block(size_t b, unsigned filled, unsigned l) {
    return b + (l < filled ? l : filled - 1);
}

// part(first + L r, blocks<k>{}) for the registers that hold Count blocks
// from first, L to a register but the last, which holds k = the rest.
template <unsigned Count, unsigned L, class Part>
[[gnu::always_inline]] inline void by_registers(size_t first, Part part) {
    unrolled<(Count + L - 1) / L>([&](auto r) __attribute__((always_inline)) {
        constexpr unsigned left = Count - L * r;
        part(first + L * r, blocks<(left < L ? left : L)>{});
    });
}

// Runs step over blocks 0 .. count - 1 in increasing order, Wide at a time as
// step(b, blocks<Wide>{}, stores) while that many are left, then R = the
// larger of 2 and V::kLanes at a time, then what is left, fewer than R, as
// steps of halving powers of two down to a last odd one, step(b,
// blocks<1>{}, stores). Wide is a multiple of R, so every step but those of
// the end is whole registers: only the end has a register with fewer blocks
// than lanes (lane_block), which a writer that holds pieces across steps
// (realigned_stores.h) needs. Two blocks per step let every stream be read
// or written 16 or 32 adjacent bytes at a time; a wider step lets a kernel
// finish whole cache lines of a stream before it moves on to the next.
// Before each step, reads(b, blocks<K>{}) may ask for what lies ahead.
// stores is passed on as an lvalue, so that a step may keep state in it. V
// is the instruction set's traits; every instantiation is its own.
template <class V, unsigned Wide, class Stores, class Step, class Reads>
[[gnu::always_inline]] inline void run_blocks(size_t count, Stores &stores, Step &step,
                                              Reads reads) {
    constexpr unsigned R = V::kLanes > 2 ? V::kLanes : 2;
    static_assert(std::has_single_bit(R) && Wide % R == 0 && Wide >= R,
                  "a step of Wide blocks is whole registers");
    size_t b = 0;
    if constexpr (Wide > R) {
        for (; count - b >= Wide; b += Wide) {
            reads(b, blocks<Wide>{});
            step(b, blocks<Wide>{}, stores);
        }
    }
    for (; count - b >= R; b += R) {
        reads(b, blocks<R>{});
        step(b, blocks<R>{}, stores);
    }
    unrolled<std::bit_width(R) - 2>([&](auto k) __attribute__((always_inline)) {
        constexpr unsigned K = R >> (k + 1);
        if (count - b >= K) {
            reads(b, blocks<K>{});
            step(b, blocks<K>{}, stores);
            b += K;
        }
    });
    if (b < count) {
        reads(b, blocks<1>{});
        step(b, blocks<1>{}, stores);
    }
}

// run_blocks over count blocks of the n bytes at in, reading ahead where the
// loop does (ReadAhead, see kEncoderReadAhead) and the call is long enough.
template <class V, unsigned Wide, size_t ReadAhead, class Stores, class Step>
[[gnu::always_inline]] inline void run_blocks_of(const uint8_t *in, size_t n, size_t count,
                                                 Stores &stores, Step &step) {
    if constexpr (ReadAhead != 0) {
        if (n >= kPrefetchFrom)
            return run_blocks<V, Wide>(
                count, stores, step,
                read_ahead<V, ReadAhead>{reinterpret_cast<uintptr_t>(in) + kPrefetchAhead});
    }
    run_blocks<V, Wide>(count, stores, step, no_read_ahead{});
}

// run_blocks over the n / (16 E) whole blocks of in, then finish(R) with R
// the length of the blocks, also when R is n. stride is how far apart the
// output streams start (0 for one stream). The stores and the reads are
// chosen once per call, never inside a block.
template <class V, unsigned E, size_t ReadAhead, output Output, unsigned Wide, class Step,
          class Finish>
inline void for_each_block(const uint8_t *in, size_t n, uint8_t *out, size_t stride, Step step,
                           Finish finish) {
    const size_t count = n / kBlockBytes<E>;
    if constexpr (Output == output::may_stream) {
        const size_t from = stride == 0 ? kStreamingFrom : V::tuning::kStreamingStreamsFrom;
        if (n >= from && (reinterpret_cast<uintptr_t>(out) | stride) % 16 == 0) {
            streaming_stores<V> stores;
            run_blocks_of<V, Wide, ReadAhead>(in, n, count, stores, step);
            V::fence();
            return finish(count * kBlockBytes<E>);
        }
    }
    cached_stores<V> stores;
    run_blocks_of<V, Wide, ReadAhead>(in, n, count, stores, step);
    finish(count * kBlockBytes<E>);
}

}  // namespace plait::vec

#endif
