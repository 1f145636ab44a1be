// Platform pieces of the driver: binary standard streams and the check that
// the output does not name the input.
#ifndef PLAIT_CLI_STREAMS_H
#define PLAIT_CLI_STREAMS_H

#include <cstdio>

namespace plait_cli {

// No newline or end-of-file translation on the stream. POSIX streams have no
// text mode, so this only acts on Windows.
void set_binary_mode(std::FILE *stream);

// True when opening output_path ("-" is standard output) for writing would
// truncate the regular file that input is reading from.
bool output_is_input(std::FILE *input, const char *output_path);

}  // namespace plait_cli

#endif
