// plait: the command-line filter. Reads a file or standard input in chunks of
// 16 MiB, transforms each chunk on its own, writes the result; reports through
// its exit code (and, with -v, one line on standard error), or ends by the
// signal that ended it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "advise.h"
#include "args.h"
#include "exit_codes.h"
#include "output.h"
#include "plait.h"
#include "plait_stream.h"

namespace {

using namespace plait_cli;

// Also what -v says after too few or too many arguments.
#define PLAIT_USAGE_LINE "usage: plait [-v] [-TN] MODE[SIZE] INPUT OUTPUT"

constexpr const char kUsage[] = PLAIT_USAGE_LINE
    "\n"
    "       plait --advise [--sample BYTES] [--size N]... [--compressor NAME [--level N]]... "
    "FILE\n"
    "\n"
    "  -v      on failure, print one line on standard error saying why\n"
    "  -TN     transform N chunks at once (-T0: one per processor; default 1;\n"
    "          at most 256), with the same output; 2N+1 chunk buffers in memory\n"
    "  MODE    C byte encode, D byte decode, c nibble encode, d nibble decode\n"
    "  SIZE    element size in bytes (default 4; 0 or negative also give 4)\n"
    "  INPUT   file to read, or - for standard input\n"
    "  OUTPUT  file to write, or - for standard output\n"
    "\n"
    "Decode with the same tool, mode pair and size that encoded the data.\n"
    "--advise measures which SIZE and mode compress FILE (- for standard input)\n"
    "best on a sample of it (--sample, default 8M; 0 the whole input) with each\n"
    "--compressor (zstd, gzip, xz, lz4; default zstd at its own default --level),\n"
    "trying sizes 1 to 16, 32 and each --size; it prints a table and a command.\n"
    "Exit codes: 0 done, 1 too few or too many arguments (or a bad -T), 2 input\n"
    "cannot be opened, 3 output cannot be opened, 4 out of memory, 5 unknown mode\n"
    "letter, 6 read error (also an input file that shrank while it was read), 7\n"
    "write error, 8 output is the input file.\n"
    "After a read or write error, or a terminating signal, an output file\n"
    "that this run created or truncated is removed.\n";

bool is_stdio(const char *path) {
    return std::strcmp(path, "-") == 0;
}

// How a run ended, and what -v says of it: "plait: ", what failed, the path
// it names (if any), the rest, then the system's reason (if any).
struct outcome {
    int code;
    const char *what = "";
    const char *path = nullptr;
    const char *stream = "";  // the name of "-" in path
    const char *rest = "";
    int error = 0;
};

outcome failed(int code, const char *what, const char *rest = "", int error = 0) {
    return {code, what, nullptr, "", rest, error};
}

outcome input_failed(int code, const char *what, const char *path, int error) {
    return {code, what, path, " (standard input)", "", error};
}

outcome output_failed(int code, const char *what, const char *path, int error,
                      const char *rest = "") {
    return {code, what, path, " (standard output)", rest, error};
}

// One write, so that the line is not split among other programs' output.
void report(const outcome &result) {
    std::string line = "plait: ";
    line += result.what;
    if (result.path != nullptr) {
        line += " '";
        line += result.path;
        line += "'";
        if (is_stdio(result.path)) line += result.stream;
    }
    line += result.rest;
    if (result.error != 0) {
        line += ": ";
        line += std::strerror(result.error);
    }
    line += '\n';
    const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Text that cannot be written (a full device, a closed standard output) is a
// failed write, as for the data.
outcome print_text(const char *text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {exit_done};
    return output_failed(exit_write_error, "cannot write output", "-", errno);
}

// threads: -T's value, or null without -T.
outcome run_tool(int argc, char **argv, const char *threads) {
    unsigned workers = 1;
    if (threads != nullptr && !worker_count(threads, PLAIT_STREAM_MAX_WORKERS, workers))
        return failed(exit_usage, "-T takes a number of workers, 0 (one per processor) to 256; ",
                      PLAIT_USAGE_LINE);
    if (argc == 2) {
        const char *arg = argv[1];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            return print_text(kUsage);
        if (std::strcmp(arg, "--version") == 0) {
            // Answers "which kernels will run here?" without transforming
            // anything: the level, and the tier, which can differ from what
            // the level's name suggests (AVX2 needs more than the level).
            const int level = cpu_level_detect();
            char text[160];
            std::snprintf(text, sizeof text, "plait %s\nprocessor level %d (%s)\nkernel tier %s\n",
                          PLAIT_VERSION, level, cpu_level_name(), plait_kernel_tier());
            return print_text(text);
        }
    }
    if (argc < 4) return failed(exit_usage, "too few arguments; ", PLAIT_USAGE_LINE);
    // Refused before anything is opened: a glob that matched several files
    // (plait C4 *.f32 -) would otherwise overwrite the second of them.
    if (argc > 4) return failed(exit_usage, "too many arguments; ", PLAIT_USAGE_LINE);

    const transform run = transform_for_letter(argv[1][0]);
    if (!run)
        return {exit_unknown_mode, "unknown mode", argv[1], "",
                ": it must start with C, D, c or d"};
    const uint32_t elem_size = element_size(argv[1] + 1);

    const char *in_path = argv[2];
    const char *out_path = argv[3];
    std::FILE *in = is_stdio(in_path) ? stdin : std::fopen(in_path, "rb");
    if (in == nullptr) return input_failed(exit_input_open, "cannot open input", in_path, errno);
    const int in_fd = fileno(in);
    install_signal_handlers();
    // The stream core refuses a directory as input and an output that names
    // the input before it opens the output, which would truncate it for
    // nothing.
    plait_output *&out = *signal_output();
    int error = 0;
    const int opened = is_stdio(out_path) ? plait_output_wrap(STDOUT_FILENO, in_fd, &out)
                                          : plait_output_open(out_path, in_fd, &out, &error);
    if (opened == PLAIT_STREAM_ERROR_INPUT)
        return input_failed(exit_input_open, "cannot open input", in_path, EISDIR);
    if (opened == PLAIT_STREAM_ERROR_SAME_FILE)
        return output_failed(exit_output_is_input, "output", out_path, 0,
                             " is the input file; it would be truncated");
    if (opened == PLAIT_STREAM_ERROR_MEMORY)
        return failed(exit_no_memory, "cannot allocate the buffers", "", ENOMEM);
    if (opened != PLAIT_STREAM_OK)
        return output_failed(exit_output_open, "cannot open output", out_path, error);

    // The tool owns its signals, so it may take SIGBUS for a mapped input.
    const int end = plait_stream_run(run.layout, run.decode, elem_size, in_fd, out, workers,
                                     PLAIT_STREAM_MAP_INPUT, nullptr, nullptr, &error);
    // Kept after a failed allocation too: empty, as the exit code says.
    const bool keep = end == PLAIT_STREAM_OK || end == PLAIT_STREAM_ERROR_MEMORY;
    int close_error = 0;
    const int closed = plait_output_end(out, keep, &close_error);
    switch (end) {
        case PLAIT_STREAM_ERROR_MEMORY:
            return failed(exit_no_memory, "cannot allocate the buffers", "", ENOMEM);
        case PLAIT_STREAM_ERROR_WRITE:
            return output_failed(exit_write_error, "cannot write output", out_path, error);
        case PLAIT_STREAM_ERROR_SHRANK:
            return {exit_read_error, "cannot read input", in_path, " (standard input)",
                    ": the file shrank while it was read"};
        case PLAIT_STREAM_ERROR_READ:
            return input_failed(exit_read_error, "cannot read input", in_path, error);
        default:
            break;
    }
    if (closed != PLAIT_STREAM_OK)
        return output_failed(exit_write_error, "cannot write output", out_path, close_error);
    return {exit_done};
}

}  // namespace

int main(int argc, char **argv) {
    // Options come first, each once: a mode never starts with '-'.
    bool verbose = false;
    const char *threads = nullptr;
    for (; argc > 1; --argc, ++argv) {
        if (!verbose && std::strcmp(argv[1], "-v") == 0) {
            verbose = true;
        } else if (threads == nullptr && std::strncmp(argv[1], "-T", 2) == 0) {
            threads = argv[1] + 2;
        } else {
            break;
        }
    }
    // The advisor reports on its own: its table, and its messages on failure.
    // It transforms a sample on one thread, and takes no -T.
    if (argc >= 2 && std::strcmp(argv[1], "--advise") == 0) {
        if (threads == nullptr) return advise(argc - 2, argv + 2);
        report(failed(exit_usage, "-T is for a transform, not --advise"));
        return exit_usage;
    }
    const outcome result = run_tool(argc, argv, threads);
    if (verbose && result.code != exit_done) report(result);
    return result.code;
}
