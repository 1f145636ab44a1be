// How the tool ends on a signal: a terminating signal removes the output file
// that this run created or truncated, so that an interrupted run leaves no
// partial output that looks whole; a file-size limit is a write error.
#ifndef PLAIT_CLI_SIGNALS_H
#define PLAIT_CLI_SIGNALS_H

#include <cstdio>

namespace plait_cli {

// Ignores SIGXFSZ, so that a write beyond the file-size limit fails (EFBIG)
// and is reported by the exit code. Catches SIGINT, SIGTERM and SIGHUP, except
// those ignored when the tool started (nohup, a background job): the handler
// removes the armed output, then ends the process by the same signal.
// SIGPIPE keeps its default: the tool dies by it, as cat does.
void install_signal_handlers();

// fopen(path, "wb"); when the opened file is a regular file, arms its removal
// by the handlers above. Standard output and other kinds of file (a FIFO, a
// device) are never armed.
std::FILE *open_output(const char *path);

// The run is over: whatever its result, the output stays.
void keep_output();

}  // namespace plait_cli

#endif
