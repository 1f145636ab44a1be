// The chunk loop: the input in chunks of 16 MiB, each read until full or the
// end of the input, each transformed on its own and written in order. From
// the second chunk on, reading the next chunk and writing the last one run
// on threads of their own, beside the transform.
#ifndef PLAIT_CLI_CHUNKS_H
#define PLAIT_CLI_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "args.h"

namespace plait_cli {

constexpr std::size_t kChunkBytes = 0x1000000;  // 16 MiB

// One chunk read ahead and one written behind: that is all the overlap two
// chunk buffers allow (the transform needs an input and an output of its
// own), and it keeps the memory at two chunks (doc/performance.md).
constexpr unsigned kInputSlots = 1;
constexpr unsigned kOutputSlots = 1;

struct chunk_buffers {
    uint8_t *input[kInputSlots];
    uint8_t *output[kOutputSlots];
};

// All of them, or none (then false, with nothing left allocated). They are
// never freed: a reader still blocked in its read when a write fails may
// fill one until the process ends.
bool allocate(chunk_buffers &buffers);

// How the loop ended: exit_done, exit_read_error (what was read before the
// failure is written) or exit_write_error (no chunk is written after it),
// and the system's reason.
struct stream_end {
    int code;
    int error;
};

stream_end transform_stream(transform run, uint32_t elem_size, int input_fd, std::FILE *out,
                            const chunk_buffers &buffers);

}  // namespace plait_cli

#endif
