// The compressors the advisor measures with, through their libraries: one
// function each, behind one table, so that adding one is one entry.
#ifndef PLAIT_CLI_COMPRESSORS_H
#define PLAIT_CLI_COMPRESSORS_H

#include <cstddef>
#include <cstdint>

namespace plait_cli {

struct compressor {
    const char *name;  // as given to --compressor, and the command to run it
    int min_level;
    int max_level;
    int default_level;
    // What the command needs after its level to write what compress
    // measures, whatever its version's defaults: "" or " -T1".
    const char *flags;
    const char *suffix;  // of the files the command writes: ".zst"
    // Room that compress needs for any n input bytes.
    std::size_t (*bound)(std::size_t n);
    // Compresses in[0..n) into out[0..capacity) as the command `NAME -LEVEL
    // FLAGS` does when it reads a pipe: the same bytes (gzip's to a few in a
    // hundred thousand: its deflate is not zlib's). Returns the compressed
    // length, or 0 when the library fails.
    std::size_t (*compress)(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                            int level);
};

// nullptr for a name not in the table.
const compressor *find_compressor(const char *name);

// "zstd, gzip, xz, lz4": for messages.
const char *compressor_names();

}  // namespace plait_cli

#endif
