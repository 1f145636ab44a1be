// How the tool ends on a signal: a terminating signal removes the output file
// that this run created or truncated (the stream core's rule, whose output
// the handler is given), then ends the process by that same signal; a
// file-size limit is a write error.
#ifndef PLAIT_CLI_OUTPUT_H
#define PLAIT_CLI_OUTPUT_H

#include "plait_stream.h"

namespace plait_cli {

// Ignores SIGXFSZ, so that a write beyond the file-size limit fails (EFBIG)
// and is reported by the exit code. Catches SIGINT, SIGTERM and SIGHUP, except
// those ignored when the tool started (nohup, a background job): the handler
// hands the output to plait_output_signalled, then ends the process by the
// same signal. SIGPIPE keeps its default: the tool dies by it, as cat does.
void install_signal_handlers();

// Where the run keeps its output, for the handler to find: set by
// plait_output_open while the signals are held.
plait_output **signal_output();

}  // namespace plait_cli

#endif
