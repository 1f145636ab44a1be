// The loop every vector kernel shares: whole blocks of 16 elements, one read
// prefetch per block, then the leftover range to the plain kernel of the same
// size and direction, which lays it out as a buffer of its own.
//
// Included only by *_sse2.cpp translation units.
#ifndef PLAIT_KERNELS_BLOCK_LOOP_H
#define PLAIT_KERNELS_BLOCK_LOOP_H

#include <emmintrin.h>

#include <cstdint>

#include "kernels.h"

namespace plait::vec {

// How far past the position the next block starts reading from each block
// prefetches. The hint may point past the end of the input; it never faults.
constexpr uintptr_t kPrefetchAhead = 512;

// From this length on, a call whose stores can all be aligned writes around
// the caches: the output no longer fits beside the input, and a store that
// goes through the cache first reads the line it overwrites.
constexpr uint32_t kStreamingFrom = 8u << 20;

template <unsigned E>
constexpr uint32_t kBlockBytes = 16 * E;

// Stores of one block. Every piece a block writes sits at the output's start
// plus a multiple of the piece size, so one alignment check covers them all.
struct cached_stores {
    static void whole(uint8_t *p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static void low_half(uint8_t *p, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
    static void high_half(uint8_t *p, __m128i v) { low_half(p, _mm_unpackhi_epi64(v, v)); }
};

struct streaming_stores {
    static void whole(uint8_t *p, __m128i v) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static void low_half(uint8_t *p, __m128i v) {
        _mm_stream_si64(reinterpret_cast<long long *>(p), _mm_cvtsi128_si64(v));
    }
    static void high_half(uint8_t *p, __m128i v) { low_half(p, _mm_unpackhi_epi64(v, v)); }
};

// Runs block(b, stores) for b = 0 .. n / (16 E) - 1, then leftover(input + R,
// n - R, output + R) with R the length of those blocks. ReadStep is how far the
// first read position moves from one block to the next; PieceBytes the size of
// the pieces a block stores. Streaming stores are chosen once per call, never
// inside a block.
template <unsigned E, uint32_t ReadStep, uint32_t PieceBytes, class Block>
inline void for_each_block(const uint8_t *input, uint32_t n, uint8_t *output, Block block,
                           transform_fn *leftover) {
    const uint32_t blocks = n / kBlockBytes<E>;
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(input) + kPrefetchAhead;
    auto run = [&](auto stores) {
        for (uint32_t b = 0; b < blocks; ++b) {
            // Integer arithmetic: the address may lie outside the input.
            _mm_prefetch(reinterpret_cast<const char *>(ahead + uintptr_t{b + 1} * ReadStep),
                         _MM_HINT_T0);
            block(b, stores);
        }
    };
    if (n >= kStreamingFrom && reinterpret_cast<uintptr_t>(output) % PieceBytes == 0) {
        run(streaming_stores{});
        _mm_sfence();
    } else {
        run(cached_stores{});
    }
    const uint32_t region = blocks * kBlockBytes<E>;
    leftover(input + region, n - region, output + region, E);
}

}  // namespace plait::vec

#endif
