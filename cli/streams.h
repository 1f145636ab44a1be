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

}  // namespace plait_cli

#endif
