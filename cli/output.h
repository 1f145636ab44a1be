// The output file, and how the tool ends on a signal or a failure: a run that
// does not end well removes the regular file it created or truncated, so that
// it leaves no partial output that looks whole, but never a file it did not
// open itself or that another writer has changed since; a file-size limit is
// a write error.
#ifndef PLAIT_CLI_OUTPUT_H
#define PLAIT_CLI_OUTPUT_H

#include <cstddef>
#include <cstdio>

namespace plait_cli {

// Ignores SIGXFSZ, so that a write beyond the file-size limit fails (EFBIG)
// and is reported by the exit code. Catches SIGINT, SIGTERM and SIGHUP, except
// those ignored when the tool started (nohup, a background job): the handler
// removes the armed output, then ends the process by the same signal.
// SIGPIPE keeps its default: the tool dies by it, as cat does.
void install_signal_handlers();

// Opens path for writing, created or truncated, as fopen(path, "wb") does.
// The removal is armed only when the path itself (not a link) names a
// regular file and that is the file opened; a FIFO, a device or a link is
// opened with the signals free, so that a blocked open can be interrupted.
// nullptr with errno set when it cannot be opened.
std::FILE *open_output(const char *path);

// fwrite and, for the final flush and close (standard output stays open),
// fclose: false when any byte did not reach the file, with errno set. Both
// keep track of the armed file as this run leaves it.
bool write_output(std::FILE *out, const void *data, std::size_t n);
bool finish_output(std::FILE *out);

// The run is over and its output stays.
void keep_output();

// The run failed: the armed output goes if it is still as this run left it.
void discard_output();

}  // namespace plait_cli

#endif
