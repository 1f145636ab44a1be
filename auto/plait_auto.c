#include "plait_auto.h"

#include <lz4.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include "plait.h"
#include "plait_choose.h"

/* Version 1, still read: "PA", version 1, choice, 32-bit size, 64-bit
 * length, in 16 bytes. */
enum {
    v1_header = 16,
    v1_off_choice = 3,
    v1_off_size = 4,
    v1_off_length = 8,
};

/* Version 2: the magic byte, one byte of version, choice and length mod
 * 16, then the size as a varint. Byte 1 keeps its version in the same two
 * bits in both versions: version 1's 'A' (0x41) reads as 1. */
enum {
    magic = 'P',
    v1_second = 'A',
    version_shift = 6,
    choice_shift = 4,
    length_mask = 0x0F,
    v2_fixed = 2,
    varint_max = 5, /* 31 bits */
};

/* doc/performance.md ("Auto mode") measured the estimators and samples;
 * doc/corpus.md tried them again on data they were not tuned on, in 4 MiB
 * chunks. A compressor codes a large chunk block by block (zstd: 128 KiB),
 * so each block of a transposed chunk lies within one stream and gets that
 * stream's own entropy code; a sample compressed whole mixes every stream's
 * bytes in one block, and on model weights that hid what the transposition
 * gains (it chose none where nibble stores 6% less). Each stream of the
 * transformed sample is therefore coded in blocks of its own; in one frame,
 * since zstd's matches reach back across the streams of a chunk (compressed
 * apart, an image's byte-delta streams lost them, and none was chosen where
 * byte-delta stores 7% less). With that, 64 KiB in 16 blocks chose as well
 * as 128 KiB did, at half the bytes. Smaller chunks take an eighth of
 * themselves (a quarter chose alike, at twice the cost), so that the passes
 * cost a share of the compressor's own pass; up to the floor the whole
 * chunk is its own sample. */
#define SAMPLE_MAX ((size_t)64 << 10)
#define SAMPLE_MIN ((size_t)16 << 10)
#define SAMPLE_SHARE 8
#define SAMPLE_BLOCKS 16
/* Scratch up to this size stays with the thread between calls; larger
 * (a huge element size, a sample asked for by the benchmark) is freed. */
#define SCRATCH_KEPT ((size_t)4 << 20)

static int has_nibble(size_t elem_size) {
    return elem_size == 2 || elem_size == 4 || elem_size == 8;
}

/* The transforms the estimate weighs against the data as it is, each with
 * the layout it writes: a new choice is one line. */
static const struct candidate {
    int choice;
    int layout;
    int streams; /* per byte of the element; 2: only where a nibble layout is */
} candidates[] = {
    {PLAIT_AUTO_BYTE, PLAIT_LAYOUT_BYTE, 1},
    {PLAIT_AUTO_NIBBLE, PLAIT_LAYOUT_NIBBLE, 2},
    {PLAIT_AUTO_BYTE_DELTA, PLAIT_LAYOUT_BYTE_DELTA, 1},
};
enum { candidate_count = sizeof candidates / sizeof *candidates };

static int layout_of(int choice) {
    for (size_t i = 0; i < candidate_count; ++i)
        if (candidates[i].choice == choice) return candidates[i].layout;
    return 0;
}

static int choice_of(int layout) {
    for (size_t i = 0; i < candidate_count; ++i)
        if (candidates[i].layout == layout) return candidates[i].choice;
    return PLAIT_AUTO_NONE;
}
/* Streams shorter than this are compressed a few together: a call per
 * stream of a large element size would cost more than it tells. */
#define PIECE_MIN ((size_t)2 << 10)

static size_t default_sample(size_t n) {
    const size_t share = n / SAMPLE_SHARE;
    return share < SAMPLE_MIN ? SAMPLE_MIN : share > SAMPLE_MAX ? SAMPLE_MAX : share;
}

/* Blocks of whole elements at evenly spaced element boundaries, so that each
 * block keeps the buffer's byte phase; a multiple of 16 elements each, so
 * that the nibble layout covers them fully: the chooser's plan with its
 * grain an element. */
static size_t take_sample(const uint8_t *in, size_t n, size_t elem_size, size_t want,
                          uint8_t *sample) {
    const struct plait_choose_plan plan =
        plait_choose_plan(want, elem_size, 16 * elem_size, SAMPLE_BLOCKS);
    return plait_choose_cut(in, n, &plan, sample);
}

/* Each thread keeps its zstd context and buffers: creating a context
 * allocates and clears its tables, which on chunks of a few KB cost about as
 * much as a pass itself. Freed when the thread ends. */
struct scratch {
    ZSTD_CCtx *zstd;
    uint8_t *buf;
    size_t cap;
    int kept;
};

static pthread_key_t scratch_key;
static pthread_once_t scratch_once = PTHREAD_ONCE_INIT;
static int scratch_keyed;

static void scratch_free(void *p) {
    struct scratch *s = p;
    if (s == NULL) return;
    ZSTD_freeCCtx(s->zstd);
    free(s->buf);
    free(s);
}

static void scratch_key_create(void) {
    scratch_keyed = pthread_key_create(&scratch_key, scratch_free) == 0;
}

/* The HDF5 plugin can be unloaded while threads live on: each would run a
 * destructor no longer mapped when it ends. Their scratch is left to the
 * process instead, and a call after this one allocates its own. */
__attribute__((destructor)) static void scratch_key_delete(void) {
    if (!scratch_keyed) return;
    scratch_free(pthread_getspecific(scratch_key));
    (void)pthread_key_delete(scratch_key);
    scratch_keyed = 0;
}

/* After a call: scratch that no thread keeps is freed, and a buffer grown
 * past SCRATCH_KEPT is given back. */
static void scratch_done(struct scratch *s) {
    if (!s->kept) {
        scratch_free(s);
    } else if (s->cap > SCRATCH_KEPT) {
        free(s->buf);
        s->buf = NULL;
        s->cap = 0;
    }
}

/* The calling thread's scratch with bytes of buffer, or null. */
static struct scratch *scratch_get(size_t bytes, int zstd) {
    (void)pthread_once(&scratch_once, scratch_key_create);
    struct scratch *s = scratch_keyed ? pthread_getspecific(scratch_key) : NULL;
    if (s == NULL) {
        s = calloc(1, sizeof *s);
        if (s == NULL) return NULL;
        s->kept = scratch_keyed && pthread_setspecific(scratch_key, s) == 0;
    }
    if (s->cap < bytes) {
        free(s->buf);
        s->buf = malloc(bytes);
        s->cap = s->buf == NULL ? 0 : bytes;
    }
    if (zstd && s->zstd == NULL) s->zstd = ZSTD_createCCtx();
    if (s->buf == NULL || (zstd && s->zstd == NULL)) {
        scratch_done(s);
        return NULL;
    }
    return s;
}

struct estimator {
    int kind;
    ZSTD_CCtx *zstd;
    uint8_t *dst;
    size_t cap;
};

static size_t lz4_bytes(struct estimator *est, const uint8_t *src, size_t len) {
    return (size_t)LZ4_compress_default((const char *)src, (char *)est->dst, (int)len,
                                        (int)est->cap);
}

/* The bytes of len transformed bytes in streams streams: each stream
 * coded in blocks of its own (the last piece takes what does not divide).
 * zstd codes them in one frame, flushed at each stream's end, so that its
 * matches reach back across streams as they do in the chunk; LZ4, which
 * has no blocks, codes each apart. */
static size_t estimate_streams(struct estimator *est, const uint8_t *src, size_t len,
                               size_t streams) {
    size_t pieces = len / PIECE_MIN;
    if (pieces > streams) pieces = streams;
    if (pieces == 0) pieces = 1;
    const size_t step = len / pieces;
    if (est->kind == PLAIT_AUTO_LZ4) {
        size_t total = 0;
        for (size_t i = 0; i < pieces; ++i)
            total += lz4_bytes(est, src + i * step, i + 1 == pieces ? len - i * step : step);
        return total;
    }
    /* The parameters zstd picks for len bytes, as a call on them alone. */
    if (ZSTD_isError(ZSTD_CCtx_reset(est->zstd, ZSTD_reset_session_and_parameters)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(est->zstd, ZSTD_c_compressionLevel, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(est->zstd, len)))
        return len;
    ZSTD_outBuffer out = {est->dst, est->cap, 0};
    for (size_t i = 0; i < pieces; ++i) {
        const int last = i + 1 == pieces;
        ZSTD_inBuffer in = {src + i * step, last ? len - i * step : step, 0};
        size_t left;
        do {
            left = ZSTD_compressStream2(est->zstd, &out, &in, last ? ZSTD_e_end : ZSTD_e_flush);
            if (ZSTD_isError(left)) return len;
        } while (left != 0);
    }
    return out.pos;
}

int plait_auto_choose(const void *input, size_t n, size_t elem_size, int estimator,
                      size_t sample_bytes) {
    if ((input == NULL && n > 0) || elem_size == 0 || elem_size > INT32_MAX)
        return PLAIT_AUTO_ERROR_ARGUMENT;
    if (estimator != PLAIT_AUTO_ZSTD1 && estimator != PLAIT_AUTO_LZ4)
        return PLAIT_AUTO_ERROR_ARGUMENT;
    if (elem_size == 1 || n < 2 * elem_size) return PLAIT_AUTO_NONE;
    if (sample_bytes == 0) sample_bytes = default_sample(n);
    /* LZ4 takes an int length. */
    if (estimator == PLAIT_AUTO_LZ4 && sample_bytes > (size_t)LZ4_MAX_INPUT_SIZE / 2)
        sample_bytes = (size_t)LZ4_MAX_INPUT_SIZE / 2;
    if (estimator == PLAIT_AUTO_LZ4 && n > (size_t)LZ4_MAX_INPUT_SIZE / 2 &&
        n / 2 <= 16 * elem_size)
        return PLAIT_AUTO_ERROR_ARGUMENT;

    /* A sample needs room for at least one block past the minimum. */
    const int sampled = n > sample_bytes && n / 2 > 16 * elem_size;
    const size_t taken = sampled ? sample_bytes + 16 * elem_size : 0;
    const size_t len = sampled ? taken : n;
    const size_t cap =
        estimator == PLAIT_AUTO_LZ4 ? (size_t)LZ4_compressBound((int)len) : ZSTD_compressBound(len);
    /* The sample, the transformed sample, then the compressor's output. */
    struct scratch *s = scratch_get(taken + len + cap, estimator == PLAIT_AUTO_ZSTD1);
    if (s == NULL) return PLAIT_AUTO_ERROR_MEMORY;
    const uint8_t *in = input;
    size_t used = n;
    if (sampled) {
        used = take_sample(in, n, elem_size, sample_bytes, s->buf);
        in = s->buf;
    }
    uint8_t *moved = s->buf + taken;
    struct estimator est = {estimator, s->zstd, moved + len, cap};

    /* The data as it is, then each transform that differs for this size,
     * ranked by the chooser with its margin. */
    struct plait_choose_trial trials[1 + candidate_count] = {
        {0, 0, estimate_streams(&est, in, used, 1), 0.0}};
    size_t count = 1;
    for (size_t i = 0; i < candidate_count; ++i) {
        const struct candidate *c = &candidates[i];
        if (c->streams == 2 && !has_nibble(elem_size)) continue;
        (void)plait_encode(c->layout, in, used, moved, elem_size);
        trials[count++] = (struct plait_choose_trial){
            (uint32_t)elem_size, c->layout,
            estimate_streams(&est, moved, used, c->streams * elem_size), 0.0};
    }
    const struct plait_choose_trial *pick =
        &trials[plait_choose_rank(trials, count, PLAIT_CHOOSE_MARGIN_PER_MILLE)];
    const int result = choice_of(pick->layout);
    scratch_done(s);
    return result;
}

static uint64_t get_le(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

static size_t varint_length(size_t v) {
    size_t bytes = 1;
    while (v >>= 7)
        ++bytes;
    return bytes;
}

/* Whether [a, a + na) and [b, b + nb) share a byte; empty ranges share none. */
static int overlap(const void *a, size_t na, const void *b, size_t nb) {
    const uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return na > 0 && nb > 0 && x < y + nb && y < x + na;
}

size_t plait_auto_encoded_size(size_t n, size_t elem_size) {
    if (elem_size == 0 || elem_size > INT32_MAX) return 0;
    const size_t header = v2_fixed + varint_length(elem_size);
    return n > SIZE_MAX - header ? 0 : n + header;
}

int plait_auto_encode(const void *input, size_t n, void *output, size_t elem_size, int choice,
                      int *chosen) {
    return plait_auto_encode_mt(input, n, output, elem_size, choice, chosen, 1);
}

int plait_auto_encode_mt(const void *input, size_t n, void *output, size_t elem_size, int choice,
                         int *chosen, unsigned threads) {
    const size_t total = plait_auto_encoded_size(n, elem_size);
    /* Every argument is checked before the header is written: a refused
     * call leaves the caller's buffers as they were. */
    if ((input == NULL && n > 0) || output == NULL || total == 0 ||
        overlap(input, n, output, total))
        return PLAIT_AUTO_ERROR_ARGUMENT;
    if (choice == PLAIT_AUTO_ESTIMATE) {
        choice = plait_auto_choose(input, n, elem_size, PLAIT_AUTO_ZSTD1, 0);
        if (choice < 0) return choice;
    } else if (choice != PLAIT_AUTO_NONE && layout_of(choice) == 0) {
        return PLAIT_AUTO_ERROR_CHOICE;
    }
    /* Where nibble writes the byte layout, the header says so: a reader
     * then never meets a nibble choice for a size that has none. */
    if (choice == PLAIT_AUTO_NIBBLE && !has_nibble(elem_size)) choice = PLAIT_AUTO_BYTE;

    uint8_t *out = output;
    out[0] = magic;
    out[1] =
        (uint8_t)(PLAIT_AUTO_VERSION << version_shift | choice << choice_shift | (n & length_mask));
    size_t at = v2_fixed, v = elem_size;
    for (; v >= 0x80; v >>= 7)
        out[at++] = (uint8_t)(v | 0x80);
    out[at++] = (uint8_t)v;
    int rc = PLAIT_OK;
    if (choice == PLAIT_AUTO_NONE) {
        if (n > 0) memcpy(out + at, input, n);
    } else {
        rc = plait_encode_mt(layout_of(choice), input, n, out + at, elem_size, threads);
    }
    if (rc != PLAIT_OK) return PLAIT_AUTO_ERROR_ARGUMENT;
    if (chosen != NULL) *chosen = choice;
    return PLAIT_AUTO_OK;
}

struct header {
    size_t bytes; /* the header's own length */
    int choice;
    uint64_t size;
};

static int read_v1(const uint8_t *in, size_t n, struct header *h) {
    if (n < v1_header) return PLAIT_AUTO_ERROR_SHORT;
    if (in[2] != 1) return PLAIT_AUTO_ERROR_VERSION;
    h->bytes = v1_header;
    h->choice = in[v1_off_choice];
    h->size = get_le(in + v1_off_size, 4);
    /* Version 1 was written with none, byte and nibble only. */
    if (h->choice > PLAIT_AUTO_NIBBLE) return PLAIT_AUTO_ERROR_CHOICE;
    if (h->size == 0 || h->size > INT32_MAX) return PLAIT_AUTO_ERROR_SIZE;
    return get_le(in + v1_off_length, 8) == n - v1_header ? PLAIT_AUTO_OK : PLAIT_AUTO_ERROR_LENGTH;
}

/* Its two bits hold every choice: 3, byte-delta, came last. */
static int read_v2(const uint8_t *in, size_t n, struct header *h) {
    h->choice = in[1] >> choice_shift & 3;
    h->size = 0;
    size_t at = v2_fixed;
    for (int shift = 0;; shift += 7) {
        if (at == n) return PLAIT_AUTO_ERROR_SHORT;
        const uint8_t b = in[at++];
        h->size |= (uint64_t)(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            /* One value, one spelling: a last byte of 0 pads a shorter form. */
            if (b == 0 && at > v2_fixed + 1) return PLAIT_AUTO_ERROR_SIZE;
            break;
        }
        if (at - v2_fixed == varint_max) return PLAIT_AUTO_ERROR_SIZE;
    }
    if (h->size == 0 || h->size > INT32_MAX) return PLAIT_AUTO_ERROR_SIZE;
    h->bytes = at;
    return ((n - at) & length_mask) == (in[1] & length_mask) ? PLAIT_AUTO_OK
                                                             : PLAIT_AUTO_ERROR_LENGTH;
}

static int read_header(const void *input, size_t n, struct header *h) {
    if (input == NULL || n < v2_fixed + 1) return PLAIT_AUTO_ERROR_SHORT;
    const uint8_t *in = input;
    const int version = in[1] >> version_shift;
    if (in[0] != magic || (version == 1 && in[1] != v1_second)) return PLAIT_AUTO_ERROR_MAGIC;
    int rc = version == 1                    ? read_v1(in, n, h)
             : version == PLAIT_AUTO_VERSION ? read_v2(in, n, h)
                                             : PLAIT_AUTO_ERROR_VERSION;
    if (rc == PLAIT_AUTO_OK && h->choice == PLAIT_AUTO_NIBBLE && !has_nibble(h->size))
        rc = PLAIT_AUTO_ERROR_SIZE;
    return rc;
}

int plait_auto_header(const void *input, size_t n, size_t *length, int *choice, size_t *elem_size) {
    struct header h;
    const int rc = read_header(input, n, &h);
    if (rc != PLAIT_AUTO_OK) return rc;
    if (length != NULL) *length = n - h.bytes;
    if (choice != NULL) *choice = h.choice;
    if (elem_size != NULL) *elem_size = (size_t)h.size;
    return PLAIT_AUTO_OK;
}

int plait_auto_decode(const void *input, size_t n, void *output) {
    return plait_auto_decode_mt(input, n, output, 1);
}

int plait_auto_decode_mt(const void *input, size_t n, void *output, unsigned threads) {
    struct header h;
    const int rc = read_header(input, n, &h);
    if (rc != PLAIT_AUTO_OK) return rc;
    const size_t length = n - h.bytes;
    if ((output == NULL && length > 0) || overlap(input, n, output, length))
        return PLAIT_AUTO_ERROR_ARGUMENT;
    const uint8_t *body = (const uint8_t *)input + h.bytes;
    if (h.choice == PLAIT_AUTO_NONE) {
        if (length > 0) memcpy(output, body, length);
        return PLAIT_AUTO_OK;
    }
    return plait_decode_mt(layout_of(h.choice), body, length, output, (size_t)h.size, threads) ==
                   PLAIT_OK
               ? PLAIT_AUTO_OK
               : PLAIT_AUTO_ERROR_ARGUMENT;
}

const char *plait_auto_strerror(int code) {
    switch (code) {
        case PLAIT_AUTO_OK:
            return "success";
        case PLAIT_AUTO_ERROR_SHORT:
            return "shorter than its auto header";
        case PLAIT_AUTO_ERROR_MAGIC:
            return "no auto header (bad magic byte)";
        case PLAIT_AUTO_ERROR_VERSION:
            return "unknown auto header version";
        case PLAIT_AUTO_ERROR_CHOICE:
            return "unknown transform choice in the auto header";
        case PLAIT_AUTO_ERROR_SIZE:
            return "invalid element size in the auto header";
        case PLAIT_AUTO_ERROR_LENGTH:
            return "the auto header's length does not match the data (truncated or padded)";
        case PLAIT_AUTO_ERROR_ARGUMENT:
            return "invalid argument (element size, buffer or overlap)";
        case PLAIT_AUTO_ERROR_MEMORY:
            return "out of memory";
        default:
            return "unknown auto error";
    }
}
