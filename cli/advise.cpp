/*
 * Runs `plait --advise`: it measures which transform and compressor settings store a sample of the
 * input best and prints the result as tables and ready command lines. advise drives it: parse
 * turns the arguments into options, open_and_sample cuts the sample, and plait_choose_measure
 * fills one list of trials per compressor. The tables are printed after the last of these lists is
 * measured, so progress on standard error and results on standard output do not mix. For zstd a
 * second, smaller measurement of its own settings follows each table. A step that fails prints its
 * message and gives an exit code, which advise returns.
 */
#include "advise.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "plait.h"
#include "plait_choose.h"

namespace plait_cli {

namespace {

// Applied twice by print_table, to the ranking as a whole and to the rows the tool can write. With
// the untransformed row added, a table can reach 10 + 10 + 1 = 21 rows.
constexpr std::size_t kShownRows = 10;
static_assert(PLAIT_CHOOSE_MARGIN_PER_MILLE == 10, "the output and the man page say 1%");

constexpr const char kName[] = "plait --advise";

// One compressor to run at one level. parse keeps the level within the codec's min_level and
// max_level; the codec comes from plait_choose_find_codec and is not freed here.
struct trial_compressor {
    const plait_choose_codec *codec;
    int level;
};

// What parse fills in. file points into argv, so the arguments must outlive this; sizes ends up
// sorted and without duplicates.
struct options {
    std::size_t sample = PLAIT_CHOOSE_SAMPLE;  // 0: the whole input
    std::vector<uint32_t> sizes;
    std::vector<trial_compressor> compressors;
    const char *file = nullptr;
};

// Returns the exit code so that a caller can report and leave in one statement. A null arg drops
// the quoted part of the message.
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
    // Without this an empty argument would skip the loop and be accepted as 0.
    if (*text == '\0') return false;
    value = 0;
    for (const char *s = text; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return false;
        const auto digit = static_cast<uint64_t>(*s - '0');
        // Tests before multiplying, so the value cannot wrap. With max 1000 and value 100, a next
        // digit 0 passes (1000 / 10 = 100) and gives 1000, while a 1 is refused (999 / 10 = 99).
        // max must be at least 9, or max - digit would itself wrap.
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Digits with an optional K, M or G (binary multiples).
bool parse_bytes(const char *text, std::size_t &value) {
    std::string digits(text);
    unsigned shift = 0;
    // back() on an empty string is undefined. An empty argument goes on to parse_number, which
    // refuses it, as it does a lone K once the letter is removed.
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
    // Limiting the digits to SIZE_MAX >> shift means the shift below loses no bits: 8M is read as
    // 8 and becomes 8 << 20 = 8388608.
    if (!parse_number(digits.c_str(), SIZE_MAX >> shift, n)) return false;
    value = static_cast<std::size_t>(n << shift);
    return true;
}

// The compressor used when none is named. parse reads default_level through the result, so the
// name must stay one that plait_choose_find_codec knows.
const plait_choose_codec *zstd() {
    return plait_choose_find_codec("zstd");
}

// Returns -1 when the arguments are good, else the exit code (a message was
// printed).
int parse(int argc, char **argv, options &opt) {
    // Index 0 is already an argument, so the caller passes what follows --advise; a program name
    // left in front would be taken as FILE.
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        const bool takes_value =
            std::strcmp(arg, "--sample") == 0 || std::strcmp(arg, "--size") == 0 ||
            std::strcmp(arg, "--compressor") == 0 || std::strcmp(arg, "--level") == 0;
        // Covers the ++i in the branches below: an option that takes a value is sure to have one
        // to step to.
        if (takes_value && i + 1 == argc) return usage_error("missing value after", arg);
        if (std::strcmp(arg, "--sample") == 0) {
            if (!parse_bytes(argv[++i], opt.sample))
                return usage_error("--sample takes a byte count (digits, then K, M or G):",
                                   argv[i]);
        } else if (std::strcmp(arg, "--size") == 0) {
            uint64_t size = 0;
            if (!parse_number(argv[++i], PLAIT_CHOOSE_MAX_SIZE, size) || size == 0)
                return usage_error("--size takes an element size from 1 to 1048576:", argv[i]);
            opt.sizes.push_back(static_cast<uint32_t>(size));
        } else if (std::strcmp(arg, "--compressor") == 0) {
            const plait_choose_codec *codec = plait_choose_find_codec(argv[++i]);
            if (codec == nullptr) {
                std::string what = "unknown compressor (";
                what += plait_choose_codec_names();
                what += "):";
                return usage_error(what.c_str(), argv[i]);
            }
            // Appended even when the name was given before, so one compressor can be measured at
            // two levels in one run.
            opt.compressors.push_back({codec, codec->default_level});
        } else if (std::strcmp(arg, "--level") == 0) {
            // The level belongs to the compressor named before it; before any,
            // to the default one.
            if (opt.compressors.empty()) opt.compressors.push_back({zstd(), zstd()->default_level});
            trial_compressor &last = opt.compressors.back();
            uint64_t level = 0;
            // The limit of 1000 keeps the value within int for the cast below. parse_number comes
            // first because the range tests need its result; its ++i also leaves argv[i] on the
            // text the message quotes.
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
            // A lone - does not get here: it falls through to FILE and means standard input.
            return usage_error("unknown option", arg);
        } else if (opt.file != nullptr) {
            return usage_error("more than one FILE:", arg);
        } else {
            opt.file = arg;
        }
    }
    if (opt.file == nullptr) return usage_error("no FILE given (- for standard input)", nullptr);
    // Sizes given with --size add to 1 to 16 and 32 and do not replace them. They also shape the
    // sample, whose pieces follow a common multiple of the sizes: adding 64 doubles 1,441,440 to
    // 2,882,880, of which two fit in the default sample.
    for (uint32_t s = 1; s <= 16; ++s)
        opt.sizes.push_back(s);
    opt.sizes.push_back(32);
    std::sort(opt.sizes.begin(), opt.sizes.end());
    // unique drops only neighbouring equals, hence the sort before it. A size left in twice would
    // be measured and listed twice.
    opt.sizes.erase(std::unique(opt.sizes.begin(), opt.sizes.end()), opt.sizes.end());
    if (opt.compressors.empty()) opt.compressors.push_back({zstd(), zstd()->default_level});
    // Negative so that it cannot be confused with an exit code: advise stops on 0 or above.
    return -1;
}

int no_memory(std::size_t n) {
    std::fprintf(stderr, "%s: cannot allocate %zu bytes for the sample (try a smaller --sample)\n",
                 kName, n);
    return exit_no_memory;
}

// Frees the sample whatever the way out.
struct held_sample {
    // Zeroed, so that the destructor passes on a defined struct even when open_and_sample fails
    // before it samples.
    plait_choose_sample s{};
    held_sample() = default;
    // A copy would hold the same malloc'd bytes, and they would be freed twice.
    held_sample(const held_sample &) = delete;
    held_sample &operator=(const held_sample &) = delete;
    ~held_sample() { plait_choose_sample_free(&s); }
};

// Returns exit_done with out filled in, or another exit code after printing why. name is for
// messages; opt.file is what gets opened.
int open_and_sample(const options &opt, const char *name, plait_choose_sample &out) {
    const bool is_stdin = std::strcmp(opt.file, "-") == 0;
    const int fd = is_stdin ? STDIN_FILENO : open(opt.file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kName, name, std::strerror(errno));
        return exit_input_open;
    }
    struct stat st {};
    int code = exit_done;
    // open succeeds on a directory for reading and the failure would come at the first read, so it
    // is caught here with a clearer message.
    if (fstat(fd, &st) != 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kName, name, std::strerror(errno));
        code = exit_input_open;
    } else if (S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s is a directory\n", kName, name);
        code = exit_input_open;
    } else {
        const int rc =
            plait_choose_sample_fd(fd, opt.sample, opt.sizes.data(), opt.sizes.size(), &out);
        if (rc == PLAIT_CHOOSE_ERROR_MEMORY) {
            // requested is set after a memory error and tells the user which size was too much.
            code = no_memory(out.requested);
        } else if (rc == PLAIT_CHOOSE_ERROR_EMPTY) {
            std::fprintf(stderr, "%s: %s is empty: there is nothing to measure\n", kName, name);
            code = exit_input_open;
        } else if (rc != PLAIT_CHOOSE_OK) {
            std::fprintf(stderr, "%s: reading %s failed: %s\n", kName, name, std::strerror(errno));
            code = exit_read_error;
        }
    }
    // Standard input was not opened here, so it is left open.
    if (!is_stdin) close(fd);
    return code;
}

// Calls plait_choose_command twice: with capacity 0 to learn the length, then to write. `plait C4
// - - | zstd -3 > stdin.plait.zst` has 40 characters, so the second call gets 41, and the
// terminator lands on the one std::string already keeps. Both calls need the same arguments, or
// the length would not fit.
std::string command(const trial_compressor &tc, const plait_choose_trial &t, const char *file) {
    const char *in = std::strcmp(file, "-") == 0 ? nullptr : file;
    std::string line(plait_choose_command(tc.codec, tc.level, &t, in, nullptr, 0), '\0');
    plait_choose_command(tc.codec, tc.level, &t, in, line.data(), line.size() + 1);
    return line;
}

// The library's own layouts, which the tool has no letter for, as each
// binding that writes them spells the setting.
void print_bindings(const plait_choose_trial &t) {
    const char *layout = plait_choose_layout_name(t.layout);
    std::printf("best: %s at size %u, which the tool cannot write; in Python:\n", layout, t.size);
    std::printf("  numcodecs / zarr 2: filters=[plait.Plait(%u, layout='%s')]\n", t.size, layout);
    std::printf("  zarr 3: plait.zarr3.Plait(size=%u, layout='%s') before the compressor\n", t.size,
                layout);
    std::printf("  h5py: create_dataset(..., **plait.h5.Plait(%u, layout='%s'))\n", t.size, layout);
}

// Takes rows by value because ranking sorts them; the caller's list keeps its order.
void print_table(const trial_compressor &tc, std::vector<plait_choose_trial> rows,
                 std::size_t sampled, const char *file) {
    const std::size_t pick =
        plait_choose_rank(rows.data(), rows.size(), PLAIT_CHOOSE_MARGIN_PER_MILLE);
    // Needs the order plait_choose_rank has just made, so it cannot move above that call. It
    // differs from pick only when pick is a delta layout.
    const std::size_t tool =
        plait_choose_tool_pick(rows.data(), rows.size(), PLAIT_CHOOSE_MARGIN_PER_MILLE);
    // plait_choose_candidates puts the untransformed data in each list, so the search finds a row
    // and none can be dereferenced.
    const auto none = std::find_if(rows.begin(), rows.end(),
                                   [](const plait_choose_trial &r) { return r.layout == 0; });
    const std::size_t alone = none->bytes;
    std::printf("\n%s -%d alone: %zu bytes, ratio %.2f\n", tc.codec->name, tc.level, alone,
                plait_choose_ratio(sampled, alone));
    std::printf("%6s  %-12s  %12s  %9s  %9s\n", "size", "layout", "bytes", "ratio", "ms");
    const std::size_t none_at = static_cast<std::size_t>(none - rows.begin());
    // The best rows, and the best the tool can write (none among them).
    std::size_t shown = 0;
    std::size_t tool_rank = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const plait_choose_trial &r = rows[i];
        const bool runs = plait_choose_tool_runs(r.layout) != 0;
        // tool_rank is the number of writable rows already passed, so it is raised after this
        // test. If the first 12 rows are delta layouts, ten of them are shown, two are skipped,
        // and the next ten writable rows still appear.
        const bool show = i < kShownRows || (runs && tool_rank < kShownRows) || i == none_at;
        tool_rank += runs ? 1 : 0;
        if (!show) continue;
        ++shown;
        const std::string size = r.layout == 0 ? "-" : std::to_string(r.size);
        std::printf("%6s  %-12s  %12zu  %9.2f  %9.1f\n", size.c_str(),
                    plait_choose_layout_name(r.layout), r.bytes,
                    plait_choose_ratio(sampled, r.bytes), r.seconds * 1e3);
    }
    if (shown < rows.size())
        std::printf(
            "(%zu of %zu settings: the best %zu, the best %zu the tool can write, and "
            "none)\n",
            shown, rows.size(), kShownRows, kShownRows);
    if (pick == none_at)
        std::printf("no setting beats %s -%d alone by the 1%% margin on this sample\n",
                    tc.codec->name, tc.level);
    // The two can lie far apart. With 10100 bytes alone, byte-delta at 5000 and block at 10000,
    // the delta layout is printed as best, but 10000 x 1.01 only equals 10100, so the command
    // below is the plain compressor.
    if (pick != tool) print_bindings(rows[pick]);
    std::printf("recommended: %s\n", command(tc, rows[tool], file).c_str());
    if (pick != tool) std::printf("(the best setting the tool can write)\n");
}

std::string zstd_command(const plait_choose_zstd_setting &z, const plait_choose_trial &t,
                         const char *file) {
    const char *in = std::strcmp(file, "-") == 0 ? nullptr : file;
    std::string line(plait_choose_command_zstd(&z, &t, in, nullptr, 0), '\0');
    plait_choose_command_zstd(&z, &t, in, line.data(), line.size() + 1);
    return line;
}

// zstd's own settings on the recommended transform, and the best of them as
// each place that can set it spells it: numcodecs' Zstd, zarr 3's ZstdCodec
// and hdf5plugin's Zstd take a level only.
void print_zstd_settings(const trial_compressor &tc, const plait_choose_trial &pick,
                         const std::vector<plait_choose_zstd_setting> &settings,
                         std::size_t sampled, const char *file) {
    if (plait_choose_tool_runs(pick.layout))
        std::printf("\nzstd's settings after the recommended transform:\n");
    else
        std::printf("\nzstd's settings after %s at size %u:\n",
                    plait_choose_layout_name(pick.layout), pick.size);
    std::printf("%6s  %9s  %12s  %9s  %9s\n", "level", "min match", "bytes", "ratio", "ms");
    // The smallest result among settings that keep the level's own minimum match, for the
    // libraries that take a level only. plait_choose_zstd_settings includes such settings, so it
    // is set before the last message uses it.
    const plait_choose_zstd_setting *by_level = nullptr;
    for (const plait_choose_zstd_setting &z : settings) {
        const std::string mml = z.min_match == 0 ? "-" : std::to_string(z.min_match);
        std::printf("%6d  %9s  %12zu  %9.2f  %9.1f\n", z.level, mml.c_str(), z.bytes,
                    plait_choose_ratio(sampled, z.bytes), z.seconds * 1e3);
        if (z.min_match == 0 && (by_level == nullptr || z.bytes < by_level->bytes)) by_level = &z;
    }
    // Measured against the chosen transform at the level asked for, not against zstd alone. With
    // pick.bytes at 10100, a setting of 9999 bytes wins (10098.99) and one of 10000 ties and
    // loses.
    const std::size_t at = plait_choose_pick_zstd(settings.data(), settings.size(), pick.bytes,
                                                  PLAIT_CHOOSE_MARGIN_PER_MILLE);
    if (at == settings.size()) {
        std::printf("no zstd setting beats -%d by the 1%% margin on this sample\n", tc.level);
        return;
    }
    const plait_choose_zstd_setting *best = &settings[at];
    if (plait_choose_tool_runs(pick.layout)) {
        std::printf("best: %s\n", zstd_command(*best, pick, file).c_str());
    } else {
        const std::string mml =
            best->min_match == 0 ? "" : " --zstd=mml=" + std::to_string(best->min_match);
        std::printf("best: zstd -%d%s after %s, which the tool cannot write\n", best->level,
                    mml.c_str(), plait_choose_layout_name(pick.layout));
    }
    // by_level need not be the winner above and may miss the margin itself, so its own byte count
    // is printed with it.
    std::printf(
        "numcodecs / zarr 3 / h5py (a level only): Zstd(level=%d) / ZstdCodec(level=%d) / "
        "hdf5plugin.Zstd(clevel=%d): %zu bytes\n",
        by_level->level, by_level->level, by_level->level, by_level->bytes);
}

// Shown on standard error only for a person watching: a log or a pipe
// would keep every step.
class progress {
  public:
    // The terminal test is made once. shown_ is initialised before the body runs, which show()
    // depends on.
    explicit progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {
        show();
    }
    void step() {
        ++done_;
        show();
    }
    void finish() const {
        // Overwrites the line with 40 blanks and returns to column one, so what follows starts on
        // an empty line. A longer progress text would need a larger width.
        if (shown_) std::fprintf(stderr, "\r%*s\r", 40, "");
    }

  private:
    void show() const {
        // The carriage return redraws in place; the counts never get shorter, so the new text
        // covers the old.
        if (shown_) std::fprintf(stderr, "\r%s: %zu/%zu trials", kName, done_, total_);
    }
    std::size_t total_;
    std::size_t done_ = 0;
    bool shown_;
};

// The progress object's step, for the chooser's callback.
void step(void *shown) {
    // The context must be the progress that advise passes to plait_choose_measure.
    static_cast<progress *>(shown)->step();
}

}  // namespace

int advise(int argc, char **argv) {
    options opt;
    const int bad = parse(argc, argv, opt);
    if (bad >= 0) return bad;

    const bool is_stdin = std::strcmp(opt.file, "-") == 0;
    const char *name = is_stdin ? "standard input" : opt.file;
    held_sample sample;
    const int code = open_and_sample(opt, name, sample.s);
    if (code != exit_done) return code;
    const plait_choose_sample &s = sample.s;

    // Sized for the most candidates possible, then cut to the number given: the 17 default sizes
    // reserve 1 + 4 * 17 = 69 entries and use 40.
    std::vector<plait_choose_trial> list(1 + PLAIT_CHOOSE_PER_SIZE * opt.sizes.size());
    list.resize(plait_choose_candidates(opt.sizes.data(), opt.sizes.size(), list.data()));
    // Each compressor gets its own copy of the list, since measuring writes bytes and seconds into
    // it.
    std::vector<std::vector<plait_choose_trial>> results(opt.compressors.size(), list);
    progress shown(list.size() * opt.compressors.size());
    for (std::size_t k = 0; k < opt.compressors.size(); ++k) {
        const trial_compressor &tc = opt.compressors[k];
        const int rc =
            plait_choose_measure(s.bytes, s.size, PLAIT_CHOOSE_TOOL_CHUNK, tc.codec, tc.level,
                                 results[k].data(), results[k].size(), step, &shown);
        if (rc != PLAIT_CHOOSE_OK) {
            // Clears the progress line first, or the error message would be appended to it.
            shown.finish();
            if (rc == PLAIT_CHOOSE_ERROR_MEMORY) return no_memory(2 * s.size);
            std::fprintf(stderr, "%s: %s -%d failed on the sample\n", kName, tc.codec->name,
                         tc.level);
            return exit_no_memory;
        }
    }
    shown.finish();

    std::printf("%s: %llu bytes; ", name, static_cast<unsigned long long>(s.input));
    if (s.whole)
        std::printf("measured whole\n");
    else
        std::printf("sample: %zu bytes in %zu evenly spaced pieces%s\n", s.size, s.pieces,
                    s.aligned ? "" : ", not all on element boundaries");
    std::printf("ratio: the sample's bytes over the compressed bytes\n");
    std::printf("time: transform and compression of the sample, in ms\n");
    std::printf("margin: a setting must beat the compressor alone by 1%% (bytes x 1.01 < alone)\n");
    for (std::size_t k = 0; k < opt.compressors.size(); ++k) {
        const trial_compressor &tc = opt.compressors[k];
        print_table(tc, results[k], s.size, opt.file);
        if (std::strcmp(tc.codec->name, "zstd") != 0) continue;
        // print_table sorted a copy: rank again to find its pick.
        std::vector<plait_choose_trial> rows = results[k];
        // Ranking the same trials with the same margin gives the pick print_table showed. It may
        // be the untransformed data, and zstd's settings are then tried on that.
        const plait_choose_trial pick =
            rows[plait_choose_rank(rows.data(), rows.size(), PLAIT_CHOOSE_MARGIN_PER_MILLE)];
        std::vector<plait_choose_zstd_setting> settings(PLAIT_CHOOSE_ZSTD_SETTINGS);
        settings.resize(plait_choose_zstd_settings(settings.data()));
        if (plait_choose_measure_zstd(s.bytes, s.size, PLAIT_CHOOSE_TOOL_CHUNK, &pick,
                                      settings.data(), settings.size()) != PLAIT_CHOOSE_OK) {
            std::fprintf(stderr, "%s: zstd's settings failed on the sample\n", kName);
            // Tables printed before this failure stay on standard output; the exit code tells that
            // the advice is incomplete.
            return exit_no_memory;
        }
        print_zstd_settings(tc, pick, settings, s.size, opt.file);
    }
    // Output may still sit in the stdio buffer, so a full disk can first show at this flush.
    // ferror also catches a write that failed earlier, and either one turns success into
    // exit_write_error.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_done : exit_write_error;
}

}  // namespace plait_cli
