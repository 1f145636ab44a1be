/* The named compressors the chooser measures with, through their libraries:
 * one function each, behind one table, so that adding one is one entry. */
#include <lz4frame.h>
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>
#include <zstd.h>

#include "plait.h"
#include "plait_choose.h"

/* With room for the checksum. */
static size_t zstd_bound(size_t n) {
    return ZSTD_compressBound(n) + 4;
}

/* The zstd command on a pipe: a checksum, one worker thread (its -T1
 * default), and parameters for an input of unknown length, since all the
 * input comes before the end of the frame is asked for. Each changes the
 * bytes. A library built without threads compresses in this one, which
 * differs once the input spans several of a worker's jobs. */
static size_t zstd_compress_with(const uint8_t *in, size_t n, uint8_t *out, size_t capacity,
                                 int level, int min_match) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == NULL) return 0;
    size_t written = 0;
    if (!ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level)) &&
        !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1)) &&
        !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_minMatch, min_match))) {
        (void)ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 1);
        ZSTD_inBuffer from = {in, n, 0};
        ZSTD_outBuffer to = {out, capacity, 0};
        size_t left = ZSTD_compressStream2(cctx, &to, &from, ZSTD_e_continue);
        while (!ZSTD_isError(left)) {
            left = ZSTD_compressStream2(cctx, &to, &from, ZSTD_e_end);
            if (left == 0) {
                written = to.pos;
                break;
            }
            if (to.pos == to.size) break; /* no room: cannot happen within the bound */
        }
    }
    ZSTD_freeCCtx(cctx);
    return written;
}

static size_t zstd_compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity, int level) {
    return zstd_compress_with(in, n, out, capacity, level, 0);
}

/* zlib's deflateBound, in size_t: zlib's own counts are 32-bit and would
 * wrap for a sample over 4 GiB. The constant covers the gzip wrapper. */
static size_t gzip_bound(size_t n) {
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 32;
}

/* A gzip member, as gzip writes (windowBits 15 + 16 asks zlib for the gzip
 * wrapper), fed in pieces that fit zlib's 32-bit counts. memLevel 9 gives
 * zlib gzip's 32 KiB of symbols per block: with zlib's default of 8 the
 * blocks end elsewhere and the sizes differ from gzip's by a few percent,
 * more than the margin a setting must win by; with 9, by a few bytes in a
 * hundred thousand (gzip ends some blocks early by an estimate of its own). */
static size_t gzip_compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity, int level) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    const size_t step = (size_t)1 << 30;
    size_t in_left = n, out_left = capacity;
    z.next_in = (Bytef *)(uintptr_t)in;
    z.next_out = out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const size_t in_now = in_left < step ? in_left : step;
        const size_t out_now = out_left < step ? out_left : step;
        z.avail_in = (uInt)in_now;
        z.avail_out = (uInt)out_now;
        rc = deflate(&z, in_now == in_left ? Z_FINISH : Z_NO_FLUSH);
        in_left -= in_now - z.avail_in;
        out_left -= out_now - z.avail_out;
        if (rc == Z_OK && out_now == 0) rc = Z_BUF_ERROR;
    }
    deflateEnd(&z);
    return rc == Z_STREAM_END ? capacity - out_left : 0;
}

static size_t xz_bound(size_t n) {
    return lzma_stream_buffer_bound(n);
}

/* The stream xz writes in its single-threaded mode: a CRC64 check and one
 * block whose header holds no sizes, as they are not known when it is
 * written. From 5.6, xz cuts its input into blocks for threads unless given
 * -T1, which the command therefore carries. */
static size_t xz_compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity, int level) {
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&z, (uint32_t)level, LZMA_CHECK_CRC64) != LZMA_OK) return 0;
    z.next_in = in;
    z.avail_in = n;
    z.next_out = out;
    z.avail_out = capacity;
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK)
        rc = lzma_code(&z, LZMA_FINISH);
    const size_t written = capacity - z.avail_out;
    lzma_end(&z);
    return rc == LZMA_STREAM_END ? written : 0;
}

/* The lz4 command writes frames of independent 4 MiB blocks with a content
 * checksum (the library's default links each block to the one before). */
static LZ4F_preferences_t lz4_preferences(int level) {
    LZ4F_preferences_t prefs;
    memset(&prefs, 0, sizeof prefs);
    prefs.frameInfo.blockSizeID = LZ4F_max4MB;
    prefs.frameInfo.blockMode = LZ4F_blockIndependent;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    prefs.compressionLevel = level;
    return prefs;
}

static size_t lz4_bound(size_t n) {
    const LZ4F_preferences_t prefs = lz4_preferences(1);
    return LZ4F_compressFrameBound(n, &prefs);
}

static size_t lz4_compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity, int level) {
    const LZ4F_preferences_t prefs = lz4_preferences(level);
    const size_t written = LZ4F_compressFrame(out, capacity, in, n, &prefs);
    return LZ4F_isError(written) ? 0 : written;
}

struct entry {
    struct plait_choose_codec codec;
    size_t (*bound)(size_t n);
    size_t (*compress)(const uint8_t *in, size_t n, uint8_t *out, size_t capacity, int level);
};

/* The levels are those each command accepts as -N; the defaults are its own.
 * The public part comes first, so that a codec is its entry. */
static const struct entry entries[] = {
    {{"zstd", 1, 19, 3, "", ".zst"}, zstd_bound, zstd_compress},
    {{"gzip", 1, 9, 6, "", ".gz"}, gzip_bound, gzip_compress},
    {{"xz", 0, 9, 6, " -T1", ".xz"}, xz_bound, xz_compress},
    {{"lz4", 1, 12, 1, "", ".lz4"}, lz4_bound, lz4_compress},
};

const struct plait_choose_codec *plait_choose_find_codec(const char *name) {
    if (name == NULL) return NULL;
    for (size_t i = 0; i < sizeof entries / sizeof *entries; ++i)
        if (strcmp(entries[i].codec.name, name) == 0) return &entries[i].codec;
    return NULL;
}

const char *plait_choose_codec_names(void) {
    return "zstd, gzip, xz, lz4";
}

static const struct entry *entry_of(const struct plait_choose_codec *codec) {
    for (size_t i = 0; i < sizeof entries / sizeof *entries; ++i)
        if (codec == &entries[i].codec) return &entries[i];
    return NULL;
}

size_t plait_choose_bound(const struct plait_choose_codec *codec, size_t n) {
    const struct entry *e = entry_of(codec);
    return e == NULL ? 0 : e->bound(n);
}

size_t plait_choose_compress(const struct plait_choose_codec *codec, int level, const void *in,
                             size_t n, void *out, size_t capacity) {
    const struct entry *e = entry_of(codec);
    if (e == NULL || level < codec->min_level || level > codec->max_level) return 0;
    return e->compress(in, n, out, capacity, level);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int plait_choose_measure(const void *sample, size_t n, size_t chunk,
                         const struct plait_choose_codec *codec, int level,
                         struct plait_choose_trial *trials, size_t count, void (*step)(void *),
                         void *context) {
    const struct entry *e = entry_of(codec);
    if (e == NULL || level < codec->min_level || level > codec->max_level ||
        (sample == NULL && n > 0) || (trials == NULL && count > 0))
        return PLAIT_CHOOSE_ERROR_ARGUMENT;
    if (chunk == 0) chunk = n == 0 ? 1 : n;
    const size_t room = e->bound(n);
    uint8_t *moved = malloc(n == 0 ? 1 : n);
    uint8_t *packed = malloc(room);
    int rc = moved == NULL || packed == NULL ? PLAIT_CHOOSE_ERROR_MEMORY : PLAIT_CHOOSE_OK;
    for (size_t i = 0; i < count && rc == PLAIT_CHOOSE_OK; ++i) {
        struct plait_choose_trial *t = &trials[i];
        const double start = now();
        const uint8_t *data = sample;
        if (t->layout != 0) {
            /* The transform as the tool applies it: chunk by chunk. */
            for (size_t at = 0; at < n && rc == PLAIT_CHOOSE_OK; at += chunk) {
                const size_t len = n - at < chunk ? n - at : chunk;
                if (plait_encode(t->layout, data + at, len, moved + at, t->size) != PLAIT_OK)
                    rc = PLAIT_CHOOSE_ERROR_ARGUMENT;
            }
            data = moved;
        }
        if (rc != PLAIT_CHOOSE_OK) break;
        t->bytes = e->compress(data, n, packed, room, level);
        t->seconds = now() - start;
        if (t->bytes == 0) rc = PLAIT_CHOOSE_ERROR_COMPRESSOR;
        if (step != NULL) step(context);
    }
    free(moved);
    free(packed);
    return rc;
}

/* Where zstd's literals are most of its output (model weights after the
 * transposition), a longer minimum match finds fewer, better matches and
 * runs faster: level 1 with a minimum of 7 stored less than level 3 on
 * them, in half the time (doc/corpus.md). */
static const struct plait_choose_zstd_setting zstd_settings[PLAIT_CHOOSE_ZSTD_SETTINGS] = {
    {1, 0, 0, 0.0},
    {1, 7, 0, 0.0},
    {3, 0, 0, 0.0},
    {3, 7, 0, 0.0},
};

size_t plait_choose_zstd_settings(struct plait_choose_zstd_setting *out) {
    memcpy(out, zstd_settings, sizeof zstd_settings);
    return PLAIT_CHOOSE_ZSTD_SETTINGS;
}

int plait_choose_measure_zstd(const void *sample, size_t n, size_t chunk,
                              const struct plait_choose_trial *trial,
                              struct plait_choose_zstd_setting *settings, size_t count) {
    if ((sample == NULL && n > 0) || trial == NULL || (settings == NULL && count > 0))
        return PLAIT_CHOOSE_ERROR_ARGUMENT;
    if (chunk == 0) chunk = n == 0 ? 1 : n;
    const size_t room = zstd_bound(n);
    uint8_t *moved = malloc(n == 0 ? 1 : n);
    uint8_t *packed = malloc(room);
    int rc = moved == NULL || packed == NULL ? PLAIT_CHOOSE_ERROR_MEMORY : PLAIT_CHOOSE_OK;
    for (size_t i = 0; i < count && rc == PLAIT_CHOOSE_OK; ++i) {
        struct plait_choose_zstd_setting *z = &settings[i];
        if (z->level < 1 || z->level > 19 || z->min_match < 0) {
            rc = PLAIT_CHOOSE_ERROR_ARGUMENT;
            break;
        }
        const double start = now();
        const uint8_t *data = sample;
        if (trial->layout != 0) {
            for (size_t at = 0; at < n && rc == PLAIT_CHOOSE_OK; at += chunk) {
                const size_t len = n - at < chunk ? n - at : chunk;
                if (plait_encode(trial->layout, data + at, len, moved + at, trial->size) !=
                    PLAIT_OK)
                    rc = PLAIT_CHOOSE_ERROR_ARGUMENT;
            }
            data = moved;
        }
        if (rc != PLAIT_CHOOSE_OK) break;
        z->bytes = zstd_compress_with(data, n, packed, room, z->level, z->min_match);
        z->seconds = now() - start;
        if (z->bytes == 0) rc = PLAIT_CHOOSE_ERROR_COMPRESSOR;
    }
    free(moved);
    free(packed);
    return rc;
}

size_t plait_choose_pick_zstd(const struct plait_choose_zstd_setting *settings, size_t count,
                              size_t alone, unsigned margin_per_mille) {
    size_t best = count;
    for (size_t i = 0; i < count; ++i)
        if (best == count || settings[i].bytes < settings[best].bytes) best = i;
    /* Byte counts are far below 2^54: the products cannot wrap. */
    if (best == count ||
        (uint64_t)settings[best].bytes * (1000 + margin_per_mille) >= (uint64_t)alone * 1000)
        return count;
    return best;
}

size_t plait_choose_command_zstd(const struct plait_choose_zstd_setting *setting,
                                 const struct plait_choose_trial *trial, const char *file,
                                 char *out, size_t capacity) {
    /* The minimum match is an option after the level, as the codec's flags. */
    char flags[32] = "";
    if (setting->min_match != 0)
        (void)snprintf(flags, sizeof flags, " --zstd=mml=%d", setting->min_match);
    struct plait_choose_codec codec = *plait_choose_find_codec("zstd");
    codec.flags = flags;
    return plait_choose_command(&codec, setting->level, trial, file, out, capacity);
}
