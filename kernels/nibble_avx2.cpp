// The six AVX2 nibble-transposition kernels: the nibble layout of
// nibble_sse2.cpp, byte for byte. Blocks go two to a register, one per lane.
#include <type_traits>

#include "kernels.h"
#include "transpose_avx2.h"

namespace {

using namespace plait::avx2;
using V = avx2_traits;

// Blocks per step: two quads give each stream 64 adjacent bytes (see
// byte_avx2.cpp). Size 4 would hold more registers than there are and takes
// one quad, measured faster so in cache despite the 32 bytes. Size 8 takes
// one quad too, and from kGroupedFrom eight blocks with its streams in two
// groups.
template <unsigned E>
constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;

// With 64 adjacent bytes per stream and step, the stores may stream (see
// byte_avx2.cpp); 32 would not fill lines.
template <unsigned E>
constexpr output kEncoderOutput = E == 2 ? output::may_stream : output::cached;

// The groups transform every block twice: at 32 KiB that costs 14%, at 256
// KiB (a multiple of 4 KiB) it gains 12%, and it keeps 16 MiB chunks at the
// SSE2 kernel's speed instead of 30% below it.
constexpr size_t kGroupedFrom = 256u << 10;

// Four blocks at a time: registers x hold blocks b and b + 2, registers y
// blocks b + 1 and b + 3, so that one 64-bit unpack of x and y gives 32
// adjacent bytes of a stream.
template <unsigned E>
void nibble_encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *leftover) {
    auto finish = [=](size_t region) { leftover(in + region, n - region, out + region, E); };
    constexpr size_t B = kBlockBytes<E>;
    const size_t stream_len = n / B * 8;
    auto piece = [=](unsigned stream, size_t b) { return out + stream * stream_len + 8 * b; };
    auto streams = [=](size_t lo, size_t hi, regs<E> & x) __attribute__((always_inline)) {
        for (unsigned v = 0; v < E; ++v)
            x[v] = V::load_lanes(in + lo * B + 16 * v, in + hi * B + 16 * v);
        nibble_streams(x);
    };
    auto step = [=](size_t b, auto count, auto stores) {
        if constexpr (count == 1) {
            regs<E> x;
            streams(b, b, x);
            for (unsigned i = 0; i < E; ++i) {
                const __m128i v = V::lane(x[i], 0);
                stores.low_half(piece(nibble_stream<E>(i, 0), b), v);
                stores.low_half(piece(nibble_stream<E>(i, 1), b), _mm_unpackhi_epi64(v, v));
            }
        } else if constexpr (count == 2) {
            regs<E> x;
            streams(b, b + 1, x);
            for (unsigned i = 0; i < E; ++i) {
                // Both blocks' pieces of the low-half stream, then of the high-half one.
                const ymm v = _mm256_permute4x64_epi64(x[i], 0xd8);
                stores.lane(piece(nibble_stream<E>(i, 0), b), V::lane(v, 0));
                stores.lane(piece(nibble_stream<E>(i, 1), b), V::lane(v, 1));
            }
        } else if constexpr (E == 8 && count == 8) {
            // The 16 streams in two groups of 8, each group's 64 bytes per
            // stream complete before the next group starts: at multiples of
            // 4 KiB all 16 share one 8-way cache set, and lines written half
            // at a time leave before they are complete. Each group transforms
            // the blocks again from the cache (only the registers it needs).
            unrolled<2>([&](auto g) __attribute__((always_inline)) {
                for (unsigned q = 0; q < 2; ++q) {
                    regs<E> x, y;
                    streams(b + 4 * q, b + 4 * q + 2, x);
                    streams(b + 4 * q + 1, b + 4 * q + 3, y);
                    unrolled<E>([&](auto i) __attribute__((always_inline)) {
                        constexpr unsigned low = nibble_stream<E>(i, 0),
                                           high = nibble_stream<E>(i, 1);
                        if constexpr (low / 8 == g)
                            stores.whole(piece(low, b + 4 * q), _mm256_unpacklo_epi64(x[i], y[i]));
                        if constexpr (high / 8 == g)
                            stores.whole(piece(high, b + 4 * q), _mm256_unpackhi_epi64(x[i], y[i]));
                    });
                }
            });
        } else {
            // count / 4 quads held, then each stream's pieces of them stored
            // back to back.
            constexpr unsigned held = count / 4;
            regs<E> x[held], y[held];
            for (unsigned q = 0; q < held; ++q) {
                streams(b + 4 * q, b + 4 * q + 2, x[q]);
                streams(b + 4 * q + 1, b + 4 * q + 3, y[q]);
            }
            for (unsigned i = 0; i < E; ++i) {
                for (unsigned q = 0; q < held; ++q)
                    stores.whole(piece(nibble_stream<E>(i, 0), b + 4 * q),
                                 _mm256_unpacklo_epi64(x[q][i], y[q][i]));
                for (unsigned q = 0; q < held; ++q)
                    stores.whole(piece(nibble_stream<E>(i, 1), b + 4 * q),
                                 _mm256_unpackhi_epi64(x[q][i], y[q][i]));
            }
        }
    };
    if constexpr (E == 8) {
        if (n >= kGroupedFrom)
            return for_each_block<avx2_traits, E, kBlockBytes<E>, output::cached, 8>(
                in, n, out, stream_len, step, finish);
    }
    for_each_block<avx2_traits, E, kBlockBytes<E>, kEncoderOutput<E>, kEncoderWide<E>>(
        in, n, out, stream_len, step, finish);
}

// Exchanging the nibbles of streams 2j and 2j + 1 gives byte j of the even and
// of the odd elements; interleaving the two gives byte stream j of a block.
// Four blocks at a time: one 32-byte load holds four blocks' pieces of a
// stream, and the byte-j registers come out holding blocks b and b + 2 (x),
// b + 1 and b + 3 (y).
template <unsigned E>
void nibble_decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *leftover) {
    auto finish = [=](size_t region) { leftover(in + region, n - region, out + region, E); };
    constexpr size_t B = kBlockBytes<E>;
    const size_t stream_len = n / B * 8;
    auto piece = [=](unsigned stream, size_t b) { return in + stream * stream_len + 8 * b; };
    auto store_lane = [=](size_t b, regs<E> & r, auto lane, auto stores)
        __attribute__((always_inline)) {
        for (unsigned v = 0; v < E; ++v)
            stores.lane(out + b * B + 16 * v, V::lane(r[v], lane));
    };
    using lo = std::integral_constant<unsigned, 0>;
    using hi = std::integral_constant<unsigned, 1>;
    auto step = [=](size_t b, auto count, auto stores) {
        if constexpr (count < 4) {
            // Blocks b and b + 1 (or b twice), one per lane.
            const size_t second = count == 2 ? b + 1 : b;
            regs<E> x;
            for (unsigned j = 0; j < E; ++j) {
                regs<2> h = {V::load_lanes8(piece(2 * j, b), piece(2 * j, second)),
                             V::load_lanes8(piece(2 * j + 1, b), piece(2 * j + 1, second))};
                exchange_nibbles(h);
                x[j] = _mm256_unpacklo_epi8(h[0], h[1]);
            }
            byte_elements(x);
            store_lane(b, x, lo{}, stores);
            if constexpr (count == 2) store_lane(b + 1, x, hi{}, stores);
        } else {
            for (unsigned k = 0; k < count; k += 4) {
                regs<E> x, y;
                for (unsigned j = 0; j < E; ++j) {
                    regs<2> h = {V::load(piece(2 * j, b + k)), V::load(piece(2 * j + 1, b + k))};
                    exchange_nibbles(h);
                    x[j] = _mm256_unpacklo_epi8(h[0], h[1]);
                    y[j] = _mm256_unpackhi_epi8(h[0], h[1]);
                }
                byte_elements(x);
                byte_elements(y);
                store_lane(b + k, x, lo{}, stores);
                store_lane(b + k + 1, y, lo{}, stores);
                store_lane(b + k + 2, x, hi{}, stores);
                store_lane(b + k + 3, y, hi{}, stores);
            }
        }
    };
    // Eight blocks per step: the first stream moves a line.
    for_each_block<avx2_traits, E, 8, output::may_stream, 8>(in, n, out, 0, step, finish);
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
PLAIT_NIBBLE_FAMILY(PLAIT_NIBBLE_DEFINE, avx2)
}
