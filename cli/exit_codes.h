// The tool's report: its exit code (and, with -v, one line on standard error).
#ifndef PLAIT_CLI_EXIT_CODES_H
#define PLAIT_CLI_EXIT_CODES_H

namespace plait_cli {

enum exit_code : int {
    exit_done = 0,             // input read to its end
    exit_usage = 1,            // not three arguments: nothing is opened
    exit_input_open = 2,       // input cannot be opened, or is a directory
    exit_output_open = 3,      // output cannot be opened
    exit_no_memory = 4,        // a buffer cannot be allocated
    exit_unknown_mode = 5,     // first argument starts with no mode letter
    exit_read_error = 6,       // input failed part way, or its file shrank
    exit_write_error = 7,      // output failed: short write, flush or close
    exit_output_is_input = 8,  // output names the input file: it would be truncated
};

}  // namespace plait_cli

#endif
