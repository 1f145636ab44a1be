// Platform pieces of the driver: binary standard streams and the checks that
// the input can be read as a stream and that the output does not name it.
#ifndef PLAIT_CLI_STREAMS_H
#define PLAIT_CLI_STREAMS_H

#include <cstdio>

namespace plait_cli {

// No newline or end-of-file translation on the stream. POSIX streams have no
// text mode, so this only acts on Windows.
void set_binary_mode(std::FILE *stream);

// True when the opened input is a directory: it opens, but every read fails.
bool is_directory(std::FILE *input);

// True when opening output_path ("-" is standard output) for writing would
// truncate the regular file that input is reading from.
bool output_is_input(std::FILE *input, const char *output_path);

// When fd is a pipe (or a FIFO), enlarges its buffer to 1 MiB, or as near as
// fs.pipe-max-size allows, never shrinking it: through a pipe of the default
// 64 KiB, the tool and the process at the other end wake each other once
// per 64 KiB. Anything that is not a pipe is left as it is.
void enlarge_pipe(int fd);

}  // namespace plait_cli

#endif
