// Where the chunk loop gets its chunks. A whole chunk of a regular file is
// mapped from the page cache, so that the transform reads it there and the
// copy of a read (16 MiB, larger than the caches) is saved; anything else,
// and the last, shorter chunk of a file, is read into a buffer. Either way
// a chunk holds exactly the bytes a read of 16 MiB until full or the end of
// the input returns. A regular file that ends before the size it had when
// the source was made shrank while it was read, which is a read failure
// however the chunk was read; one that grows is read to its end.
#ifndef PLAIT_CLI_INPUT_H
#define PLAIT_CLI_INPUT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "args.h"

namespace plait_cli {

constexpr std::size_t kChunkBytes = 0x1000000;  // 16 MiB

struct input_chunk {
    const uint8_t *data = nullptr;
    std::size_t n = 0;
    void *mapping = nullptr;  // null when data is a read buffer
    std::size_t mapped_bytes = 0;
    off_t end = 0;  // in the file, for a mapped chunk
};

// Why the input ended before its end: the system's reason, or that the file
// shrank while it was read (then error is 0).
struct read_failure {
    int error = 0;
    bool shrank = false;

    explicit operator bool() const { return error != 0 || shrank; }
};

class chunk_source {
  public:
    explicit chunk_source(int fd);

    // The next chunk mapped, when the file holds a whole chunk from here;
    // false (and nothing changed) when it cannot be mapped.
    bool map_next(input_chunk &chunk);
    // The next chunk read into buffer, as one read of the whole chunk: short
    // only at the end of the input or on a failure (failure set, what came
    // before it kept). Not through stdio: a reader left blocked here at exit
    // must hold no stream's lock.
    input_chunk read_next(uint8_t *buffer, read_failure &failure);
    // Why a mapped chunk lost pages: the file now ends before the chunk
    // does, else the fault was the device's (EIO). Safe beside the reader.
    read_failure lost_pages(const input_chunk &chunk) const;

  private:
    // Whether the file now ends before `end`.
    bool ends_before(off_t end) const;

    int fd_;
    bool regular_;
    bool mappable_;          // regular_, and no mapping has failed
    off_t opened_size_ = 0;  // the file's size when the source was made
    off_t offset_ = 0;       // where the next chunk starts, for a regular file
    bool seek_due_ = false;  // a mapping moved past the descriptor's offset
};

// Unmaps a mapped chunk; nothing for a read one.
void release(input_chunk &chunk);

// The transform of one chunk. False when a mapped chunk lost pages on the
// way (the file shrank while it was mapped): the transform was abandoned at
// the fault and its output must not be written.
bool transform_chunk(transform run, const input_chunk &chunk, uint8_t *output, uint32_t elem_size);

}  // namespace plait_cli

#endif
