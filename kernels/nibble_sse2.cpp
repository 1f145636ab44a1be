// The six nibble-transposition kernels.
//
// The vector region (whole blocks of 16 elements, R bytes) becomes 2E nibble
// streams of L = R / (2E) bytes: stream 2j + h holds nibble h of byte j of
// every element, two elements per byte, the earlier one in the low half. Block
// b fills bytes 8b to 8b + 7 of every stream. The rest goes to the plain byte
// kernel as a buffer of its own.
#include "block_loop.h"
#include "kernels.h"
#include "transpose_sse2.h"

namespace {

using namespace plait::vec;

__m128i load_whole(const uint8_t *p) {
    return loaded_once(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

__m128i load_low(const uint8_t *p) {
    return loaded_once(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

// How many adjacent streams a wide step writes at a time. At lengths that are
// multiples of 4 KiB all 2E streams share one cache set of 8 ways, and 16
// streams written side by side lose lines before they are complete. A group
// writes whole lines of its streams before the next group begins. Each group
// transforms the blocks again from the cache, but only the registers its
// streams come from. Groups of 8 are the best measured compromise for size 8
// (doc/performance.md, "Design measurements"): groups of 4 repeat more of the
// passes and lose in cache and from 16 MiB.
template <unsigned E>
constexpr unsigned kGroup = E == 8 ? 8 : 2 * E;

// Blocks per step: eight fill 64 bytes of every stream when the streams go in
// groups, two suffice when they all go at once.
template <unsigned E>
constexpr unsigned kWide = kGroup<E> < 2 * E ? 8 : 2;

// The two blocks of a pair have adjacent 8-byte pieces in every stream, which
// go out as one 16-byte store, half the stores of one block at a time for the
// same shuffles (a high half needs one either way).
template <unsigned E>
void nibble_encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *leftover) {
    auto finish = [=](size_t region) { leftover(in + region, n - region, out + region, E); };
    const size_t stream_len = n / kBlockBytes<E> * 8;
    auto piece = [=](unsigned stream, size_t b) { return out + stream * stream_len + 8 * b; };
    // Blocks b and b + 1 into the streams of group g of the given size.
    auto pair = [=](size_t b, auto g, auto size, auto stores) __attribute__((always_inline)) {
        regs<E> x, y;
        load_block(in + b * kBlockBytes<E>, x);
        nibble_streams(x);
        load_block(in + (b + 1) * kBlockBytes<E>, y);
        nibble_streams(y);
        unrolled<E>([&](auto i) __attribute__((always_inline)) {
            unrolled<2>([&](auto half) __attribute__((always_inline)) {
                constexpr unsigned stream = nibble_stream<E>(i, half);
                if constexpr (stream / size == g) {
                    const __m128i v =
                        half == 0 ? _mm_unpacklo_epi64(x[i], y[i]) : _mm_unpackhi_epi64(x[i], y[i]);
                    stores.whole(piece(stream, b), v);
                }
            });
        });
    };
    auto step = [=](size_t b, auto count, auto stores) {
        if constexpr (count == 1) {
            regs<E> x;
            load_block(in + b * kBlockBytes<E>, x);
            nibble_streams(x);
            for (unsigned i = 0; i < E; ++i) {
                stores.low_half(piece(nibble_stream<E>(i, 0), b), x[i]);
                stores.high_half(piece(nibble_stream<E>(i, 1), b), x[i]);
            }
        } else {
            constexpr unsigned size = count == 2 ? 2 * E : kGroup<E>;
            unrolled<2 * E / size>([&](auto g) __attribute__((always_inline)) {
                for (unsigned k = 0; k < count; k += 2)
                    pair(b + k, g, blocks<size>{}, stores);
            });
        }
    };
    for_each_block<sse2_traits, E, kBlockBytes<E>, output::cached, kWide<E>>(in, n, out, stream_len,
                                                                             step, finish);
}

// One 16-byte load holds both blocks' pieces of a stream. Exchanging the nibbles of streams 2j and
// 2j + 1 gives byte j of the even and of the odd elements, for both blocks at once; interleaving
// the two gives byte stream j, low halves for the first block, high for the second. A last odd
// block does the same on 8-byte halves.
template <unsigned E>
void nibble_decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *leftover) {
    auto finish = [=](size_t region) { leftover(in + region, n - region, out + region, E); };
    const size_t stream_len = n / kBlockBytes<E> * 8;
    auto piece = [=](unsigned stream, size_t b) { return in + stream * stream_len + 8 * b; };
    auto store_block = [=](size_t b, regs<E> &r, auto stores) {
        byte_elements(r);
        for (unsigned v = 0; v < E; ++v)
            stores.whole(out + b * kBlockBytes<E> + 16 * v, r[v]);
    };
    auto step = [=](size_t b, auto count, auto stores) {
        auto load = count == 2 ? load_whole : load_low;
        regs<E> x, y;
        for (unsigned j = 0; j < E; ++j) {
            regs<2> h = {load(piece(2 * j, b)), load(piece(2 * j + 1, b))};
            exchange_nibbles(h);
            x[j] = _mm_unpacklo_epi8(h[0], h[1]);
            y[j] = _mm_unpackhi_epi8(h[0], h[1]);
        }
        store_block(b, x, stores);
        if constexpr (count == 2) store_block(b + 1, y, stores);
    };
    for_each_block<sse2_traits, E, 8, output::may_stream, 2>(in, n, out, 0, step, finish);
}

}  // namespace

// The six kernels (PLAIT_NIBBLE_FAMILY in kernels.h), each with the plain
// byte kernel of its size and direction for the leftover range.
#define PLAIT_NIBBLE_DEFINE(KIND, LAYOUT, DIR, E, SUFFIX)                                         \
    void PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)(const uint8_t *input, size_t n, uint8_t *output, \
                                                 size_t) {                                        \
        nibble_##DIR<E>(input, n, output, byte_##DIR##_##E);                                      \
    }

extern "C" {
PLAIT_NIBBLE_FAMILY(PLAIT_NIBBLE_DEFINE, vec)
}
