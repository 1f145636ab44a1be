// plait: the command-line filter. Reads a file or standard input in chunks of
// 16 MiB, transforms each chunk on its own, writes the result; reports only
// through its exit code, or ends by the signal that ended it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "advise.h"
#include "args.h"
#include "exit_codes.h"
#include "plait.h"
#include "signals.h"
#include "streams.h"

namespace {

using namespace plait_cli;

constexpr std::size_t kChunkBytes = 0x1000000;  // 16 MiB
constexpr std::size_t kPageBytes = 0x1000;

constexpr const char kUsage[] =
    "usage: plait MODE[SIZE] INPUT OUTPUT\n"
    "       plait --advise [--sample BYTES] [--size N]... [--compressor NAME [--level N]]... "
    "FILE\n"
    "\n"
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
    "Exit codes: 0 done, 1 too few arguments, 2 input cannot be opened,\n"
    "3 output cannot be opened, 4 out of memory, 5 unknown mode letter,\n"
    "6 read error, 7 write error, 8 output is the input file.\n";

bool is_stdio(const char *path) {
    return std::strcmp(path, "-") == 0;
}

// Text that cannot be written (a full device, a closed standard output) is a
// failed write, as for the data.
int print_text(const char *text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_done : exit_write_error;
}

// Flushes and, for a file, closes: buffered data that cannot reach the device
// is a lost write, so it must change the exit code.
bool finish_output(std::FILE *out) {
    if (std::fflush(out) != 0 || std::ferror(out)) return false;
    return out == stdout || std::fclose(out) == 0;
}

// One fread of a whole chunk: it returns short only at the end of the input or
// on an error, so a chunk is 16 MiB even from a pipe. A short chunk is still
// transformed and written before an error is reported.
int transform_stream(transform run, uint32_t elem_size, std::FILE *in, uint8_t *input,
                     uint8_t *output, std::FILE *out) {
    for (;;) {
        const std::size_t n = std::fread(input, 1, kChunkBytes, in);
        if (n != 0) {
            run(input, static_cast<uint32_t>(n), output, elem_size);
            if (std::fwrite(output, 1, n, out) != n) return exit_write_error;
        }
        if (n == kChunkBytes) continue;
        if (std::ferror(in)) return finish_output(out) ? exit_read_error : exit_write_error;
        return finish_output(out) ? exit_done : exit_write_error;
    }
}

}  // namespace

int main(int argc, char **argv) {
    set_binary_mode(stdin);
    set_binary_mode(stdout);

    if (argc >= 2 && std::strcmp(argv[1], "--advise") == 0) return advise(argc - 2, argv + 2);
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
    if (argc < 4) return exit_usage;

    const transform run = transform_for_letter(argv[1][0]);
    if (run == nullptr) return exit_unknown_mode;
    const uint32_t elem_size = element_size(argv[1] + 1);

    std::FILE *in = is_stdio(argv[2]) ? stdin : std::fopen(argv[2], "rb");
    if (in == nullptr) return exit_input_open;
    if (output_is_input(in, argv[3])) return exit_output_is_input;
    install_signal_handlers();
    std::FILE *out = is_stdio(argv[3]) ? stdout : open_output(argv[3]);
    if (out == nullptr) return exit_output_open;

    // The input starts on a page: the kernel's copy into it (the read) runs
    // far slower into a destination a few bytes past a page start, where
    // malloc puts a block this large. Same size, only the placement differs.
    auto *input = static_cast<uint8_t *>(std::aligned_alloc(kPageBytes, kChunkBytes));
    auto *output = static_cast<uint8_t *>(std::malloc(kChunkBytes));
    if (input == nullptr || output == nullptr) {
        std::free(input);
        std::free(output);
        keep_output();  // empty, as the exit code says
        return exit_no_memory;
    }

    const int code = transform_stream(run, elem_size, in, input, output, out);
    keep_output();
    std::free(input);
    std::free(output);
    return code;
}
