// The SSE2 tier's tuning policy, in a header of its own without intrinsics:
// the NEON tier takes its values too (transpose_neon.h).
#ifndef PLAIT_KERNELS_TUNING_SSE2_H
#define PLAIT_KERNELS_TUNING_SSE2_H

#include <cstddef>
#include <cstdint>

#include "block_loop.h"

namespace plait::vec {

// The tier's tuning policy, kept apart from its operations: what the
// families choose per element size (blocks per step, streaming), measured
// on this instruction set.
struct sse2_tuning {
    // Byte family encoder policy. Streaming stores need a stream's 64 bytes
    // stored back to back (see kStreamingFrom), four blocks held in 4E
    // registers: only size 2 has room. They pay off for size 2 out of cache
    // and lose for size 4, which can only stream two streams at a time.
    // Blocks per step: size 2 does the least per block, so the loop weighs
    // most there and eight blocks win (doc/performance.md, "Design
    // measurements"); sizes 4 and 8 keep the four they were tuned with. Both
    // blocks of a pair store their piece of a stream back to back: at
    // lengths that are multiples of 4 KiB all streams share one cache set,
    // and a line is often gone before a single block's next visit.
    template <unsigned E>
    static constexpr output kEncoderOutput = E == 2 ? output::may_stream : output::cached;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = Streaming ? 4 : 2;
    static constexpr unsigned kDecoderWide = 2;
    static constexpr size_t kStreamingStreamsFrom = vec::kStreamingStreamsFrom;

    // Nibble family policy (nibble_family.h). A pair of blocks fills 16
    // bytes of every stream, which two blocks per step store at once. Size 8
    // writes its 16 streams in groups of 8 always, eight blocks per step.
    template <unsigned E>
    static constexpr output kNibbleEncoderOutput = output::cached;
    template <unsigned E>
    static constexpr unsigned kNibbleEncoderWide = 2;
    template <unsigned E>
    static constexpr size_t kNibbleGroupedFrom = E == 8 ? 0 : SIZE_MAX;
    static constexpr unsigned kNibbleDecoderWide = 2;
};

}  // namespace plait::vec

#endif
