// The chunk loop: the input in chunks of 16 MiB, each read (or mapped) until
// full or the end of the input, each transformed on its own and written in
// order. From the second chunk on, reading the next chunk and writing the
// last one run on threads of their own, beside the transform.
#ifndef PLAIT_CLI_CHUNKS_H
#define PLAIT_CLI_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "args.h"
#include "exit_codes.h"
#include "input.h"

namespace plait_cli {

// One input buffer (a mapped chunk needs none), and two output buffers, so
// that the transform of chunk k fills one while chunk k - 1 is still being
// written from the other: writing is the slowest stage into a file, and with
// a single output buffer the transform waited for it (doc/performance.md:
// three buffers reached cat's speed file to file, two did not, four were no
// faster than three).
constexpr unsigned kOutputSlots = 2;

struct chunk_buffers {
    uint8_t *input;
    uint8_t *output[kOutputSlots];
};

// All of them, or none (then false, with nothing left allocated). They are
// never freed: a reader still blocked in its read when a write fails may
// fill one until the process ends.
bool allocate(chunk_buffers &buffers);

// How the loop ended: exit_done, exit_read_error (what was read before the
// failure is written) or exit_write_error (no chunk is written after it),
// and the system's reason; for a mapped chunk that lost its pages (which is
// not written), EIO, or that the input file shrank under it; for a read
// chunk, that the file ended before its opened size.
struct stream_end {
    int code;
    int error;
    bool input_shrank = false;

    static stream_end failed_read(read_failure why) {
        return {exit_read_error, why.error, why.shrank};
    }
};

stream_end transform_stream(transform run, uint32_t elem_size, int input_fd, std::FILE *out,
                            const chunk_buffers &buffers);

}  // namespace plait_cli

#endif
