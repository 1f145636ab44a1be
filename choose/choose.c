/* The chooser's core: sampling, candidates, ranking and the command. It
 * needs no compressor, so that the auto mode can link it alone. */
#define _FILE_OFFSET_BITS 64
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plait.h"
#include "plait_choose.h"

struct plait_choose_plan plait_choose_plan(size_t want, size_t grain, size_t unit, size_t pieces) {
    struct plait_choose_plan p;
    p.grain = grain;
    p.length = want / pieces / unit * unit;
    if (p.length == 0) p.length = unit;
    p.count = want / p.length;
    if (p.count == 0) p.count = 1;
    return p;
}

/* In grains, as the auto mode has always placed its blocks: the division
 * first, so that every piece starts on a grain. */
uint64_t plait_choose_offset(const struct plait_choose_plan *p, uint64_t n, size_t k) {
    if (p->count == 1) return 0;
    const uint64_t grains = n / p->grain - p->length / p->grain;
    return grains / (p->count - 1) * k * p->grain;
}

size_t plait_choose_cut(const void *in, size_t n, const struct plait_choose_plan *p, void *out) {
    size_t taken = 0;
    for (size_t k = 0; k < p->count; ++k) {
        memcpy((uint8_t *)out + taken, (const uint8_t *)in + plait_choose_offset(p, n, k),
               p->length);
        taken += p->length;
    }
    return taken;
}

static size_t gcd(size_t a, size_t b) {
    while (b != 0) {
        const size_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* The least common multiple of the sizes (each at least 1), or 0 when it
 * exceeds limit. */
static size_t common_multiple(const uint32_t *sizes, size_t count, size_t limit) {
    size_t m = 1;
    for (size_t i = 0; i < count; ++i) {
        size_t next = 0;
        if (__builtin_mul_overflow(m / gcd(m, sizes[i]), (size_t)sizes[i], &next) || next > limit)
            return 0;
        m = next;
    }
    return m;
}

struct plait_choose_plan plait_choose_plan_for(size_t want, const uint32_t *sizes, size_t count) {
    const size_t align = common_multiple(sizes, count, want);
    const size_t unit = align == 0 ? 1 : align;
    return plait_choose_plan(want, unit, unit, PLAIT_CHOOSE_PIECES);
}

static int sizes_ok(const uint32_t *sizes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (sizes[i] == 0 || sizes[i] > PLAIT_CHOOSE_MAX_SIZE) return 0;
    return sizes != NULL || count == 0;
}

static int largest_is_one(const uint32_t *sizes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (sizes[i] != 1) return 0;
    return 1;
}

static int no_memory(struct plait_choose_sample *out, size_t n) {
    plait_choose_sample_free(out);
    out->requested = n;
    return PLAIT_CHOOSE_ERROR_MEMORY;
}

static int allocate(struct plait_choose_sample *out, size_t n) {
    free(out->bytes);
    out->bytes = malloc(n == 0 ? 1 : n);
    out->size = n;
    return out->bytes == NULL ? no_memory(out, n) : PLAIT_CHOOSE_OK;
}

static void clear(struct plait_choose_sample *out) {
    memset(out, 0, sizeof *out);
}

int plait_choose_sample_buffer(const void *in, size_t n, size_t want, const uint32_t *sizes,
                               size_t count, struct plait_choose_sample *out) {
    if (out == NULL) return PLAIT_CHOOSE_ERROR_ARGUMENT;
    clear(out);
    if ((in == NULL && n > 0) || !sizes_ok(sizes, count)) return PLAIT_CHOOSE_ERROR_ARGUMENT;
    if (n == 0) return PLAIT_CHOOSE_ERROR_EMPTY;
    out->input = n;
    out->aligned = 1;
    if (want == 0 || n <= want) {
        if (allocate(out, n) != PLAIT_CHOOSE_OK) return PLAIT_CHOOSE_ERROR_MEMORY;
        memcpy(out->bytes, in, n);
        out->whole = 1;
        out->pieces = 1;
        return PLAIT_CHOOSE_OK;
    }
    const struct plait_choose_plan p = plait_choose_plan_for(want, sizes, count);
    if (allocate(out, p.count * p.length) != PLAIT_CHOOSE_OK) return PLAIT_CHOOSE_ERROR_MEMORY;
    out->size = plait_choose_cut(in, n, &p, out->bytes);
    out->pieces = p.count;
    out->aligned = p.grain != 1 || largest_is_one(sizes, count);
    return PLAIT_CHOOSE_OK;
}

/* A descriptor read in order, with one byte of look-ahead. */
struct reader {
    int fd;
    int held; /* the byte peeked, or -1 */
    int failed;
};

/* Reads n bytes at most; short only at the end or on an error. */
static size_t read_some(struct reader *r, uint8_t *to, size_t n) {
    size_t got = 0;
    if (n > 0 && r->held >= 0) {
        to[got++] = (uint8_t)r->held;
        r->held = -1;
    }
    while (got < n && !r->failed) {
        const ssize_t now = read(r->fd, to + got, n - got);
        if (now > 0) {
            got += (size_t)now;
        } else if (now == 0) {
            break;
        } else if (errno != EINTR) {
            r->failed = 1;
        }
    }
    return got;
}

/* Whether more input follows, without losing it. */
static int more(struct reader *r) {
    uint8_t b = 0;
    if (read_some(r, &b, 1) != 1) return 0;
    r->held = b;
    return 1;
}

static int read_error(struct plait_choose_sample *out) {
    const int saved = errno;
    plait_choose_sample_free(out);
    errno = saved;
    return PLAIT_CHOOSE_ERROR_READ;
}

/* The whole input, whatever its length: grows as it is read. */
static int sample_all(struct reader *r, struct plait_choose_sample *out) {
    size_t capacity = 0, filled = 0;
    for (;;) {
        if (filled == capacity) {
            const size_t grown = capacity == 0 ? PLAIT_CHOOSE_TOOL_CHUNK : capacity * 2;
            uint8_t *bigger = realloc(out->bytes, grown);
            if (bigger == NULL) return no_memory(out, grown);
            out->bytes = bigger;
            capacity = grown;
        }
        filled += read_some(r, out->bytes + filled, capacity - filled);
        if (filled != capacity) break;
    }
    if (r->failed) return read_error(out);
    out->size = filled;
    out->input = filled;
    out->whole = 1;
    out->pieces = 1;
    return PLAIT_CHOOSE_OK;
}

/* A stream: the length is known only at the end. Pieces are kept at a
 * stride that doubles whenever they would overflow the sample, dropping
 * every other one, so those kept are evenly spaced over what was read so
 * far. */
static int sample_stream(struct reader *r, size_t want, const uint32_t *sizes, size_t count,
                         struct plait_choose_sample *out) {
    if (want == 0) return sample_all(r, out);
    const struct plait_choose_plan p = plait_choose_plan_for(want, sizes, count);
    if (allocate(out, p.count * p.length) != PLAIT_CHOOSE_OK) return PLAIT_CHOOSE_ERROR_MEMORY;
    const size_t discard_bytes = p.length < ((size_t)1 << 20) ? p.length : (size_t)1 << 20;
    uint8_t *discard = malloc(discard_bytes);
    if (discard == NULL) return no_memory(out, discard_bytes);

    size_t kept = 0, last = 0; /* pieces held, the last possibly short */
    uint64_t stride = 1, input = 0;
    for (uint64_t unit = 0;; ++unit) {
        /* Only more input makes room worth making: a stream that ends on
         * the last piece the sample holds is still measured whole. */
        if (unit % stride == 0 && kept == p.count) {
            if (!more(r)) break;
            for (size_t j = 2; j < kept; j += 2)
                memcpy(out->bytes + j / 2 * p.length, out->bytes + j * p.length, p.length);
            kept = (kept + 1) / 2;
            stride *= 2;
        }
        size_t got = 0;
        if (unit % stride == 0) {
            got = read_some(r, out->bytes + kept * p.length, p.length);
            if (got != 0) {
                ++kept;
                last = got;
            }
        } else {
            while (got < p.length) {
                const size_t left = p.length - got;
                const size_t asked = left < discard_bytes ? left : discard_bytes;
                const size_t now = read_some(r, discard, asked);
                got += now;
                if (now != asked) break;
            }
        }
        input += got;
        if (got != p.length) break;
    }
    free(discard);
    if (r->failed) return read_error(out);
    out->size = kept == 0 ? 0 : (kept - 1) * p.length + last;
    out->input = input;
    out->pieces = kept;
    out->whole = stride == 1;
    out->aligned = p.grain != 1 || largest_is_one(sizes, count);
    return PLAIT_CHOOSE_OK;
}

/* Reads n bytes at offset at; short only at the end or on an error. */
static size_t read_at(int fd, uint8_t *to, size_t n, off_t at, int *failed) {
    size_t got = 0;
    while (got < n) {
        const ssize_t now = pread(fd, to + got, n - got, at + (off_t)got);
        if (now > 0) {
            got += (size_t)now;
        } else if (now == 0) {
            break;
        } else if (errno != EINTR) {
            *failed = 1;
            break;
        }
    }
    return got;
}

/* The answer of sample_file for a file that does not hold the size it
 * claims. */
enum { not_as_claimed = 1 };

/* A regular file of file_bytes from start: its pieces are spread over all
 * of it and only they are read. */
static int sample_file(int fd, off_t start, uint64_t file_bytes, size_t want, const uint32_t *sizes,
                       size_t count, struct plait_choose_sample *out) {
    int failed = 0;
    if (want == 0 || file_bytes <= want) {
        /* Room for a byte more than claimed, which shows a file that holds
         * more; a file that holds less is read whole all the same. */
        if (file_bytes >= SIZE_MAX) return no_memory(out, SIZE_MAX);
        if (allocate(out, (size_t)file_bytes + 1) != PLAIT_CHOOSE_OK)
            return PLAIT_CHOOSE_ERROR_MEMORY;
        const size_t got = read_at(fd, out->bytes, out->size, start, &failed);
        if (failed) return read_error(out);
        if (got > file_bytes) return not_as_claimed;
        out->size = got;
        out->input = got;
        out->whole = 1;
        out->pieces = 1;
        return PLAIT_CHOOSE_OK;
    }
    const struct plait_choose_plan p = plait_choose_plan_for(want, sizes, count);
    if (allocate(out, p.count * p.length) != PLAIT_CHOOSE_OK) return PLAIT_CHOOSE_ERROR_MEMORY;
    for (size_t k = 0; k < p.count; ++k) {
        const off_t at = start + (off_t)plait_choose_offset(&p, file_bytes, k);
        const size_t got = read_at(fd, out->bytes + k * p.length, p.length, at, &failed);
        if (failed) return read_error(out);
        if (got != p.length) return not_as_claimed;
    }
    /* It holds all it claims; and no more, or the pieces missed its end. */
    uint8_t beyond = 0;
    const size_t extra = read_at(fd, &beyond, 1, start + (off_t)file_bytes, &failed);
    if (failed) return read_error(out);
    if (extra != 0) return not_as_claimed;
    out->input = file_bytes;
    out->pieces = p.count;
    out->aligned = p.grain != 1 || largest_is_one(sizes, count);
    return PLAIT_CHOOSE_OK;
}

int plait_choose_sample_fd(int fd, size_t want, const uint32_t *sizes, size_t count,
                           struct plait_choose_sample *out) {
    if (out == NULL) return PLAIT_CHOOSE_ERROR_ARGUMENT;
    clear(out);
    if (fd < 0 || !sizes_ok(sizes, count)) return PLAIT_CHOOSE_ERROR_ARGUMENT;
    struct stat st;
    if (fstat(fd, &st) != 0) return PLAIT_CHOOSE_ERROR_READ;
    out->aligned = 1;
    int rc = not_as_claimed;
    /* A descriptor may start anywhere in a file. */
    const off_t start = S_ISREG(st.st_mode) ? lseek(fd, 0, SEEK_CUR) : 0;
    if (S_ISREG(st.st_mode) && start >= 0 && st.st_size > start) {
        rc = sample_file(fd, start, (uint64_t)(st.st_size - start), want, sizes, count, out);
        /* A file of /sys claims 4096 bytes whatever it holds, and any file
         * may grow or shrink while it is read: then it is read as a stream
         * from its start, and its length is what that read. */
        if (rc == not_as_claimed) {
            plait_choose_sample_free(out);
            out->aligned = 1;
            if (lseek(fd, start, SEEK_SET) != start) return PLAIT_CHOOSE_ERROR_READ;
        }
    }
    if (rc == not_as_claimed) {
        struct reader r = {fd, -1, 0};
        rc = sample_stream(&r, want, sizes, count, out);
    }
    if (rc == PLAIT_CHOOSE_OK && out->size == 0) {
        plait_choose_sample_free(out);
        rc = PLAIT_CHOOSE_ERROR_EMPTY;
    }
    return rc;
}

void plait_choose_sample_free(struct plait_choose_sample *sample) {
    if (sample == NULL) return;
    free(sample->bytes);
    sample->bytes = NULL;
    sample->size = 0;
}

static int has_nibble(uint32_t s) {
    return s == 2 || s == 4 || s == 8;
}

size_t plait_choose_candidates(const uint32_t *sizes, size_t count,
                               struct plait_choose_trial *out) {
    size_t n = 0;
    out[n++] = (struct plait_choose_trial){0, 0, 0, 0.0};
    for (size_t i = 0; i < count; ++i) {
        const uint32_t s = sizes[i];
        /* Size 1 moves no byte: the data as it is, but for its delta. */
        if (s != 1) out[n++] = (struct plait_choose_trial){s, PLAIT_LAYOUT_BLOCK, 0, 0.0};
        if (has_nibble(s)) out[n++] = (struct plait_choose_trial){s, PLAIT_LAYOUT_NIBBLE, 0, 0.0};
        out[n++] = (struct plait_choose_trial){s, PLAIT_LAYOUT_BYTE_DELTA, 0, 0.0};
        if (has_nibble(s))
            out[n++] = (struct plait_choose_trial){s, PLAIT_LAYOUT_NIBBLE_DELTA, 0, 0.0};
    }
    return n;
}

/* On a tie the simpler of two equal choices: no transform, then the plain
 * layouts, then their deltas. */
static int layout_order(int layout) {
    switch (layout) {
        case 0:
            return 0;
        case PLAIT_LAYOUT_BLOCK:
            return 1;
        case PLAIT_LAYOUT_NIBBLE:
            return 2;
        case PLAIT_LAYOUT_BYTE_DELTA:
            return 3;
        default:
            return 4;
    }
}

static int compare(const void *pa, const void *pb) {
    const struct plait_choose_trial *a = pa, *b = pb;
    if (a->bytes != b->bytes) return a->bytes < b->bytes ? -1 : 1;
    if (a->size != b->size) return a->size < b->size ? -1 : 1;
    return layout_order(a->layout) - layout_order(b->layout);
}

/* Of ranked trials: the first that runs where the pick is used (every
 * trial, or the tool's) if it beats the data as it is by the margin, else
 * the data as it is; count when that is not among them. */
static size_t pick_among(const struct plait_choose_trial *trials, size_t count,
                         unsigned margin_per_mille, int tool_only) {
    size_t none = 0;
    while (none < count && trials[none].layout != 0)
        ++none;
    if (none == count) return count;
    size_t first = 0;
    while (tool_only && !plait_choose_tool_runs(trials[first].layout))
        ++first;
    /* Byte counts are far below 2^54: the products cannot wrap. */
    const uint64_t best = trials[first].bytes, alone = trials[none].bytes;
    return best * (1000 + margin_per_mille) < alone * 1000 ? first : none;
}

size_t plait_choose_rank(struct plait_choose_trial *trials, size_t count,
                         unsigned margin_per_mille) {
    if (count == 0) return 0;
    qsort(trials, count, sizeof *trials, compare);
    const size_t pick = pick_among(trials, count, margin_per_mille, 0);
    return pick == count ? 0 : pick;
}

int plait_choose_tool_runs(int layout) {
    return layout == 0 || layout == PLAIT_LAYOUT_BLOCK || layout == PLAIT_LAYOUT_NIBBLE;
}

size_t plait_choose_tool_pick(const struct plait_choose_trial *ranked, size_t count,
                              unsigned margin_per_mille) {
    const size_t pick = pick_among(ranked, count, margin_per_mille, 1);
    return pick == count ? 0 : pick;
}

const char *plait_choose_layout_name(int layout) {
    switch (layout) {
        case 0:
            return "none";
        case PLAIT_LAYOUT_BYTE:
            return "byte";
        case PLAIT_LAYOUT_BLOCK:
            return "block";
        case PLAIT_LAYOUT_NIBBLE:
            return "nibble";
        case PLAIT_LAYOUT_BYTE_DELTA:
            return "byte-delta";
        case PLAIT_LAYOUT_NIBBLE_DELTA:
            return "nibble-delta";
        default:
            return NULL;
    }
}

double plait_choose_ratio(uint64_t original, uint64_t compressed) {
    return compressed == 0 ? 0.0 : (double)original / (double)compressed;
}

/* ---- The command ---- */

struct text {
    char *at;
    size_t capacity;
    size_t length;
};

static void put(struct text *t, const char *s) {
    for (; *s != '\0'; ++s, ++t->length)
        if (t->length + 1 < t->capacity) t->at[t->length] = *s;
}

static void put_number(struct text *t, unsigned long v) {
    char digits[24];
    size_t n = sizeof digits;
    digits[--n] = '\0';
    do {
        digits[--n] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    put(t, digits + n);
}

/* A file name as the shell reads it back: bare when it holds nothing the
 * shell would treat specially, else in single quotes. ('=' is left out:
 * zsh expands a word that starts with it. A name never starts with '-':
 * the advisor would have read it as an option.) */
static void put_word(struct text *t, const char *word, const char *suffix, const char *more) {
    int plain = *word != '\0';
    for (const char *c = word; *c != '\0'; ++c)
        plain = plain && ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                          (*c >= '0' && *c <= '9') || strchr("_./+-,:@%", *c) != NULL);
    if (plain) {
        put(t, word);
        put(t, suffix);
        put(t, more);
        return;
    }
    put(t, "'");
    for (const char *c = word; *c != '\0'; ++c) {
        const char one[2] = {*c, '\0'};
        put(t, *c == '\'' ? "'\\''" : one);
    }
    put(t, suffix);
    put(t, more);
    put(t, "'");
}

size_t plait_choose_command(const struct plait_choose_codec *codec, int level,
                            const struct plait_choose_trial *trial, const char *file, char *out,
                            size_t capacity) {
    struct text t = {out, capacity, 0};
    if (!plait_choose_tool_runs(trial->layout)) {
        if (capacity > 0) out[0] = '\0';
        return 0;
    }
    const int moved = trial->layout != 0;
    if (moved) {
        put(&t, trial->layout == PLAIT_LAYOUT_NIBBLE ? "plait c" : "plait C");
        put_number(&t, trial->size);
        put(&t, " ");
        if (file == NULL)
            put(&t, "-");
        else
            put_word(&t, file, "", "");
        put(&t, " - | ");
    }
    put(&t, codec->name);
    put(&t, " -");
    put_number(&t, (unsigned long)level);
    put(&t, codec->flags);
    if (!moved && file != NULL) {
        put(&t, " < ");
        put_word(&t, file, "", "");
    }
    /* zstd writes nothing to a terminal: the command names its output. */
    put(&t, " > ");
    put_word(&t, file == NULL ? "stdin" : file, moved ? ".plait" : "", codec->suffix);
    if (capacity > 0) t.at[t.length < capacity ? t.length : capacity - 1] = '\0';
    return t.length;
}
