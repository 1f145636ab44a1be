#include "advise.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "compressors.h"
#include "exit_codes.h"
#include "plait.h"

namespace plait_cli {

namespace {

constexpr std::size_t kDefaultSample = std::size_t{8} << 20;
// The tool transforms its input in chunks of this length, each a buffer of
// its own; the sample is transformed the same way so that what is measured
// is what the tool would write.
constexpr std::size_t kToolChunk = 0x1000000;
// More pieces spread the sample wider; each piece must still hold every
// candidate size a whole number of times.
constexpr std::size_t kPieces = 8;
constexpr uint32_t kMaxSize = 1u << 20;
constexpr std::size_t kShownRows = 10;
// A setting must beat the compressor alone by this fraction (in 1/1000) to
// be recommended, as in the auto mode: on noise some setting wins by a few
// bytes of the sample, which the whole input need not repeat, and the
// compressor alone is the safe side.
constexpr std::uint64_t kMarginPerMille = 10;
static_assert(kMarginPerMille == 10, "the output and the man page say 1%");

constexpr const char kName[] = "plait --advise";

struct trial_compressor {
    const compressor *codec;
    int level;
};

struct options {
    std::size_t sample = kDefaultSample;  // 0: the whole input
    std::vector<uint32_t> sizes;
    std::vector<trial_compressor> compressors;
    const char *file = nullptr;
};

struct candidate {
    uint32_t size;  // 0 for the data as it is
    int layout;     // 0, PLAIT_LAYOUT_BLOCK or PLAIT_LAYOUT_NIBBLE
};

struct result {
    candidate what;
    std::size_t bytes;
    double seconds;
};

// Frees what it holds; malloc rather than new so that a sample too large for
// memory is the tool's exit 4, not an exception.
struct buffer {
    uint8_t *data = nullptr;
    std::size_t size = 0;
    buffer() = default;
    buffer(const buffer &) = delete;
    buffer &operator=(const buffer &) = delete;
    ~buffer() { std::free(data); }
    bool allocate(std::size_t n) {
        std::free(data);
        data = static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n));
        size = n;
        return data != nullptr;
    }
};

int usage_error(const char *what, const char *arg) {
    std::fprintf(stderr, "%s: %s%s%s%s\n", kName, what, arg ? " '" : "", arg ? arg : "",
                 arg ? "'" : "");
    std::fprintf(stderr,
                 "usage: plait --advise [--sample BYTES] [--size N]... "
                 "[--compressor NAME [--level N]]... FILE\n");
    return exit_usage;
}

// Plain decimal digits only: a sign, blanks or trailing text is a mistake
// here, unlike the mode argument's atoi reading.
bool parse_number(const char *text, uint64_t max, uint64_t &value) {
    if (*text == '\0') return false;
    value = 0;
    for (const char *s = text; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return false;
        const auto digit = static_cast<uint64_t>(*s - '0');
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Digits with an optional K, M or G (binary multiples).
bool parse_bytes(const char *text, std::size_t &value) {
    std::string digits(text);
    unsigned shift = 0;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            default:
                break;
        }
    }
    if (shift != 0) digits.pop_back();
    uint64_t n = 0;
    if (!parse_number(digits.c_str(), SIZE_MAX >> shift, n)) return false;
    value = static_cast<std::size_t>(n << shift);
    return true;
}

// Returns -1 when the arguments are good, else the exit code (a message was
// printed).
int parse(int argc, char **argv, options &opt) {
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        const bool takes_value =
            std::strcmp(arg, "--sample") == 0 || std::strcmp(arg, "--size") == 0 ||
            std::strcmp(arg, "--compressor") == 0 || std::strcmp(arg, "--level") == 0;
        if (takes_value && i + 1 == argc) return usage_error("missing value after", arg);
        if (std::strcmp(arg, "--sample") == 0) {
            if (!parse_bytes(argv[++i], opt.sample))
                return usage_error("--sample takes a byte count (digits, then K, M or G):",
                                   argv[i]);
        } else if (std::strcmp(arg, "--size") == 0) {
            uint64_t size = 0;
            if (!parse_number(argv[++i], kMaxSize, size) || size == 0)
                return usage_error("--size takes an element size from 1 to 1048576:", argv[i]);
            opt.sizes.push_back(static_cast<uint32_t>(size));
        } else if (std::strcmp(arg, "--compressor") == 0) {
            const compressor *codec = find_compressor(argv[++i]);
            if (codec == nullptr) {
                std::string what = "unknown compressor (";
                what += compressor_names();
                what += "):";
                return usage_error(what.c_str(), argv[i]);
            }
            opt.compressors.push_back({codec, codec->default_level});
        } else if (std::strcmp(arg, "--level") == 0) {
            // The level belongs to the compressor named before it; before any,
            // to the default one.
            if (opt.compressors.empty()) {
                const compressor *zstd = find_compressor("zstd");
                opt.compressors.push_back({zstd, zstd->default_level});
            }
            trial_compressor &last = opt.compressors.back();
            uint64_t level = 0;
            if (!parse_number(argv[++i], 1000, level) ||
                level < static_cast<uint64_t>(last.codec->min_level) ||
                level > static_cast<uint64_t>(last.codec->max_level)) {
                char what[96];
                std::snprintf(what, sizeof what, "--level for %s takes %d to %d:", last.codec->name,
                              last.codec->min_level, last.codec->max_level);
                return usage_error(what, argv[i]);
            }
            last.level = static_cast<int>(level);
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error("unknown option", arg);
        } else if (opt.file != nullptr) {
            return usage_error("more than one FILE:", arg);
        } else {
            opt.file = arg;
        }
    }
    if (opt.file == nullptr) return usage_error("no FILE given (- for standard input)", nullptr);
    for (uint32_t s = 1; s <= 16; ++s)
        opt.sizes.push_back(s);
    opt.sizes.push_back(32);
    std::sort(opt.sizes.begin(), opt.sizes.end());
    opt.sizes.erase(std::unique(opt.sizes.begin(), opt.sizes.end()), opt.sizes.end());
    if (opt.compressors.empty()) {
        const compressor *zstd = find_compressor("zstd");
        opt.compressors.push_back({zstd, zstd->default_level});
    }
    return -1;
}

// The least common multiple of the sizes (each at least 1), or 0 when it
// exceeds limit.
std::size_t common_multiple(const std::vector<uint32_t> &sizes, std::size_t limit) {
    std::size_t m = 1;
    for (const uint32_t s : sizes) {
        std::size_t next = 0;
        if (__builtin_mul_overflow(m / std::gcd(m, std::size_t{s}), s, &next) || next > limit)
            return 0;
        m = next;
    }
    return m;
}

// How the sample is cut: `count` pieces of `length` bytes at offsets that are
// multiples of `align`. When the candidate sizes have a common multiple that
// fits a piece, offsets and lengths are multiples of it, so the pieces put
// together read like a file of whole elements: each stream of each size holds
// one byte position only, as in the tool's output. Otherwise a piece may start
// mid-element; that only reorders the streams within the piece, which costs a
// compressor little, so the pieces still spread over the input.
struct layout_plan {
    std::size_t count;
    std::size_t length;
    std::size_t align;
};

layout_plan plan(std::size_t sample, const std::vector<uint32_t> &sizes) {
    if (sample < kPieces) return {1, sample, 1};
    const std::size_t align = common_multiple(sizes, sample);
    if (align == 0) return {kPieces, sample / kPieces, 1};
    const std::size_t length = sample / kPieces / align * align;
    if (length != 0) return {kPieces, length, align};
    return {sample / align, align, align};
}

struct sample_info {
    buffer bytes;
    std::uint64_t input_bytes = 0;
    std::size_t pieces = 0;
    bool whole = false;
    bool aligned = true;  // every piece on an element boundary of every size
};

// Reads n bytes at most; short only at the end of the input or on an error.
std::size_t read_some(std::FILE *in, uint8_t *to, std::size_t n) {
    return std::fread(to, 1, n, in);
}

int read_error(const char *name) {
    std::fprintf(stderr, "%s: reading %s failed: %s\n", kName, name, std::strerror(errno));
    return exit_read_error;
}

int no_memory(std::size_t n) {
    std::fprintf(stderr, "%s: cannot allocate %zu bytes for the sample (try a smaller --sample)\n",
                 kName, n);
    return exit_no_memory;
}

// sample_file's answer for a file that does not hold the size it claims.
constexpr int kNotAsClaimed = -1;

// A regular file of file_bytes from offset start: its size is known, so the
// pieces are spread over all of it and only they are read. Returns
// kNotAsClaimed when the file turns out to hold another length.
int sample_file(std::FILE *in, const char *name, off_t start, std::uint64_t file_bytes,
                const options &opt, sample_info &out) {
    if (opt.sample == 0 || file_bytes <= opt.sample) {
        // Room for a byte more than claimed, which shows a file that holds
        // more; a file that holds less is read whole all the same.
        if (file_bytes >= SIZE_MAX || !out.bytes.allocate(static_cast<std::size_t>(file_bytes) + 1))
            return no_memory(static_cast<std::size_t>(file_bytes));
        const std::size_t got = read_some(in, out.bytes.data, out.bytes.size);
        if (std::ferror(in)) return read_error(name);
        if (got > file_bytes) return kNotAsClaimed;
        out.bytes.size = got;
        out.input_bytes = got;
        out.whole = true;
        out.pieces = 1;
        return exit_done;
    }
    const layout_plan p = plan(opt.sample, opt.sizes);
    if (!out.bytes.allocate(p.count * p.length)) return no_memory(p.count * p.length);
    const std::uint64_t span = file_bytes - p.length;
    std::size_t filled = 0;
    for (std::size_t i = 0; i < p.count; ++i) {
        std::uint64_t at = p.count == 1 ? 0 : span * i / (p.count - 1);
        at -= at % p.align;
        if (fseeko(in, start + static_cast<off_t>(at), SEEK_SET) != 0) return read_error(name);
        const std::size_t got = read_some(in, out.bytes.data + filled, p.length);
        filled += got;
        if (got != p.length) return std::ferror(in) ? read_error(name) : kNotAsClaimed;
    }
    // It holds all it claims; and no more, or the pieces missed its end.
    if (fseeko(in, start + static_cast<off_t>(file_bytes), SEEK_SET) != 0) return read_error(name);
    const int beyond = std::getc(in);
    if (std::ferror(in)) return read_error(name);
    if (beyond != EOF) return kNotAsClaimed;
    out.input_bytes = file_bytes;
    out.bytes.size = filled;
    out.pieces = p.count;
    out.aligned = p.align != 1 || opt.sizes.back() == 1;
    return exit_done;
}

// A pipe, a terminal, or a file that reports no size (those of /proc do,
// whatever they hold): the length is known only at the end. Pieces are kept
// at a stride that doubles whenever they would overflow the sample, dropping
// every other one, so those kept are evenly spaced over what was read so far
// and memory stays at the sample's size.
int sample_stream(std::FILE *in, const char *name, const options &opt, sample_info &out) {
    const std::size_t budget = opt.sample == 0 ? SIZE_MAX : opt.sample;
    out.input_bytes = 0;
    if (opt.sample == 0) {
        // The whole input, whatever its length: grows as it is read.
        std::size_t capacity = 0;
        std::size_t filled = 0;
        for (;;) {
            if (filled == capacity) {
                const std::size_t grown = capacity == 0 ? kToolChunk : capacity * 2;
                auto *more = static_cast<uint8_t *>(std::realloc(out.bytes.data, grown));
                if (more == nullptr) return no_memory(grown);
                out.bytes.data = more;
                capacity = grown;
            }
            const std::size_t got = read_some(in, out.bytes.data + filled, capacity - filled);
            filled += got;
            if (filled != capacity) break;
        }
        if (std::ferror(in)) return read_error(name);
        out.bytes.size = filled;
        out.input_bytes = filled;
        out.whole = true;
        out.pieces = 1;
        return exit_done;
    }
    const layout_plan p = plan(budget, opt.sizes);
    if (!out.bytes.allocate(p.count * p.length)) return no_memory(p.count * p.length);
    buffer discard;
    const std::size_t discard_bytes = std::min<std::size_t>(p.length, std::size_t{1} << 20);
    if (!discard.allocate(discard_bytes)) return no_memory(discard_bytes);

    std::size_t kept = 0;    // pieces held, the last one possibly short
    std::size_t last = 0;    // length of the last piece held
    std::uint64_t unit = 0;  // index of the piece being read
    std::uint64_t stride = 1;
    for (;; ++unit) {
        // Only more input makes room worth making: a stream that ends on
        // the last piece the sample holds is still measured whole.
        if (unit % stride == 0 && kept == p.count) {
            const int next = std::getc(in);
            if (next == EOF) break;
            std::ungetc(next, in);
            for (std::size_t j = 2; j < kept; j += 2)
                std::memcpy(out.bytes.data + j / 2 * p.length, out.bytes.data + j * p.length,
                            p.length);
            kept = (kept + 1) / 2;
            stride *= 2;
        }
        std::size_t got = 0;
        if (unit % stride == 0) {
            got = read_some(in, out.bytes.data + kept * p.length, p.length);
            if (got != 0) {
                ++kept;
                last = got;
            }
        } else {
            while (got < p.length) {
                const std::size_t want = std::min(discard.size, p.length - got);
                const std::size_t now = read_some(in, discard.data, want);
                got += now;
                if (now != want) break;
            }
        }
        out.input_bytes += got;
        if (got != p.length) break;
    }
    if (std::ferror(in)) return read_error(name);
    out.bytes.size = kept == 0 ? 0 : (kept - 1) * p.length + last;
    out.pieces = kept;
    out.whole = stride == 1;
    out.aligned = p.align != 1 || opt.sizes.back() == 1;
    return exit_done;
}

int open_and_sample(const options &opt, sample_info &out) {
    const bool is_stdin = std::strcmp(opt.file, "-") == 0;
    const char *name = is_stdin ? "standard input" : opt.file;
    std::FILE *in = is_stdin ? stdin : std::fopen(opt.file, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kName, name, std::strerror(errno));
        return exit_input_open;
    }
    struct stat st {};
    int code = exit_done;
    if (fstat(fileno(in), &st) != 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kName, name, std::strerror(errno));
        code = exit_input_open;
    } else if (S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s is a directory\n", kName, name);
        code = exit_input_open;
    } else {
        // Standard input may start anywhere in a file.
        const off_t start = S_ISREG(st.st_mode) ? ftello(in) : 0;
        if (S_ISREG(st.st_mode) && start >= 0 && st.st_size > start) {
            code = sample_file(in, name, start, static_cast<std::uint64_t>(st.st_size - start), opt,
                               out);
            // A file of /sys claims 4096 bytes whatever it holds, and any
            // file may grow or shrink while it is read: then it is read
            // as a stream from its start, and its length is what that read.
            if (code == kNotAsClaimed)
                code = fseeko(in, start, SEEK_SET) == 0 ? sample_stream(in, name, opt, out)
                                                        : read_error(name);
        } else {
            code = sample_stream(in, name, opt, out);
        }
    }
    if (in != stdin) std::fclose(in);
    if (code == exit_done && out.bytes.size == 0) {
        std::fprintf(stderr, "%s: %s is empty: there is nothing to measure\n", kName, name);
        code = exit_input_open;
    }
    return code;
}

// The transform exactly as the tool applies it: chunk by chunk.
void transform(const candidate &c, const uint8_t *in, std::size_t n, uint8_t *out) {
    for (std::size_t at = 0; at < n; at += kToolChunk) {
        const std::size_t len = std::min(kToolChunk, n - at);
        plait_encode(c.layout, in + at, len, out + at, c.size);
    }
}

std::vector<candidate> candidates(const std::vector<uint32_t> &sizes) {
    std::vector<candidate> list{{0, 0}};
    for (const uint32_t s : sizes) {
        if (s == 1) continue;  // moves no byte: the data as it is
        list.push_back({s, PLAIT_LAYOUT_BLOCK});
        if (s == 2 || s == 4 || s == 8) list.push_back({s, PLAIT_LAYOUT_NIBBLE});
    }
    return list;
}

// A file name as the shell reads it back: bare when it holds nothing the
// shell would treat specially, else in single quotes. ('=' is left out: zsh
// expands a word that starts with it. A name never starts with '-': the
// advisor would have read it as an option.)
std::string shell_word(const std::string &text) {
    bool plain = !text.empty();
    for (const char c : text) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || std::strchr("_./+-,:@%", c) != nullptr);
    }
    if (plain) return text;
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

const char *mode_name(int layout) {
    return layout == PLAIT_LAYOUT_NIBBLE  ? "nibble"
           : layout == PLAIT_LAYOUT_BLOCK ? "byte"
                                          : "none";
}

// Fewer bytes first; on a tie the data as it is, then the smaller size, then
// byte before nibble: the faster or simpler of two equal choices.
bool better(const result &a, const result &b) {
    if (a.bytes != b.bytes) return a.bytes < b.bytes;
    if (a.what.size != b.what.size) return a.what.size < b.what.size;
    return a.what.layout < b.what.layout;
}

// The recommended command, written to a file of its own next to the input
// (zstd writes nothing to a terminal); standard input's goes to "stdin".
std::string command(const trial_compressor &tc, const result &best, const char *file) {
    const bool is_stdin = std::strcmp(file, "-") == 0;
    const std::string base = is_stdin ? "stdin" : file;
    std::string line;
    if (best.what.layout != 0) {
        line = "plait ";
        line += best.what.layout == PLAIT_LAYOUT_NIBBLE ? 'c' : 'C';
        line +=
            std::to_string(best.what.size) + " " + (is_stdin ? "-" : shell_word(file)) + " - | ";
    }
    line += std::string(tc.codec->name) + " -" + std::to_string(tc.level) + tc.codec->flags;
    if (best.what.layout == 0 && !is_stdin) line += " < " + shell_word(file);
    return line + " > " +
           shell_word(base + (best.what.layout != 0 ? ".plait" : "") + tc.codec->suffix);
}

void print_table(const trial_compressor &tc, std::vector<result> rows, const char *file) {
    std::sort(rows.begin(), rows.end(), better);
    const auto none =
        std::find_if(rows.begin(), rows.end(), [](const result &r) { return r.what.layout == 0; });
    const std::size_t alone = none->bytes;
    std::printf("\n%s -%d alone: %zu bytes\n", tc.codec->name, tc.level, alone);
    std::printf("%6s  %-6s  %12s  %7s  %9s\n", "size", "mode", "bytes", "ratio", "ms");
    const std::size_t none_at = static_cast<std::size_t>(none - rows.begin());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i >= kShownRows && i != none_at) continue;
        const result &r = rows[i];
        const std::string size = r.what.layout == 0 ? "-" : std::to_string(r.what.size);
        std::printf("%6s  %-6s  %12zu  %7.4f  %9.1f\n", size.c_str(), mode_name(r.what.layout),
                    r.bytes, static_cast<double>(r.bytes) / static_cast<double>(alone),
                    r.seconds * 1e3);
    }
    if (rows.size() > kShownRows + 1)
        std::printf("(the best %zu of %zu settings, and none)\n", kShownRows, rows.size() - 1);
    // Byte counts are far below 2^54: the products cannot wrap.
    const bool wins = rows.front().bytes * (1000 + kMarginPerMille) < alone * 1000;
    if (!wins)
        std::printf("no setting beats %s -%d alone by the 1%% margin on this sample\n",
                    tc.codec->name, tc.level);
    std::printf("recommended: %s\n", command(tc, wins ? rows.front() : *none, file).c_str());
}

// Shown on standard error only for a person watching: a log or a pipe
// would keep every step.
class progress {
  public:
    explicit progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {
        show();
    }
    void step() {
        ++done_;
        show();
    }
    void finish() const {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 40, "");
    }

  private:
    void show() const {
        if (shown_) std::fprintf(stderr, "\r%s: %zu/%zu trials", kName, done_, total_);
    }
    std::size_t total_;
    std::size_t done_ = 0;
    bool shown_;
};

}  // namespace

int advise(int argc, char **argv) {
    options opt;
    const int bad = parse(argc, argv, opt);
    if (bad >= 0) return bad;

    sample_info sample;
    const int code = open_and_sample(opt, sample);
    if (code != exit_done) return code;
    const std::size_t n = sample.bytes.size;

    std::size_t room = 0;
    for (const trial_compressor &tc : opt.compressors)
        room = std::max(room, tc.codec->bound(n));
    buffer transformed;
    buffer packed;
    if (!transformed.allocate(n) || !packed.allocate(room)) return no_memory(n + room);

    const std::vector<candidate> list = candidates(opt.sizes);
    std::vector<std::vector<result>> results(opt.compressors.size());
    progress shown(list.size() * opt.compressors.size());
    using clock = std::chrono::steady_clock;
    for (const candidate &c : list) {
        const auto start = clock::now();
        const uint8_t *data = sample.bytes.data;
        if (c.layout != 0) {
            transform(c, sample.bytes.data, n, transformed.data);
            data = transformed.data;
        }
        const std::chrono::duration<double> moved = clock::now() - start;
        for (std::size_t k = 0; k < opt.compressors.size(); ++k) {
            const trial_compressor &tc = opt.compressors[k];
            const auto begin = clock::now();
            const std::size_t bytes = tc.codec->compress(data, n, packed.data, room, tc.level);
            const std::chrono::duration<double> took = clock::now() - begin;
            if (bytes == 0) {
                shown.finish();
                std::fprintf(stderr, "%s: %s -%d failed on the sample\n", kName, tc.codec->name,
                             tc.level);
                return exit_no_memory;
            }
            results[k].push_back({c, bytes, moved.count() + took.count()});
            shown.step();
        }
    }
    shown.finish();

    const bool is_stdin = std::strcmp(opt.file, "-") == 0;
    std::printf("%s: %llu bytes; ", is_stdin ? "standard input" : opt.file,
                static_cast<unsigned long long>(sample.input_bytes));
    if (sample.whole)
        std::printf("measured whole\n");
    else
        std::printf("sample: %zu bytes in %zu evenly spaced pieces%s\n", n, sample.pieces,
                    sample.aligned ? "" : ", not all on element boundaries");
    std::printf("time: transform and compression of the sample, in ms\n");
    std::printf("margin: a setting must beat the compressor alone by 1%% (bytes x 1.01 < alone)\n");
    for (std::size_t k = 0; k < opt.compressors.size(); ++k)
        print_table(opt.compressors[k], results[k], opt.file);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_done : exit_write_error;
}

}  // namespace plait_cli
