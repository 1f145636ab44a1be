/* The auto library on its own, so that the sanitizer builds (which cannot
 * load the bindings) run its sampling, estimate and header checks. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include "plait.h"
#include "plait_auto.h"

static int failures;

#define CHECK(cond, ...)                                    \
    do {                                                    \
        if (!(cond)) {                                      \
            fprintf(stderr, "%s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                   \
            fputc('\n', stderr);                            \
            ++failures;                                     \
        }                                                   \
    } while (0)

static unsigned long long state = 88172645463325252ULL;

static unsigned next(void) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (unsigned)(state >> 32);
}

/* The longest header: a 5-byte varint for the element size. */
enum { header_max = 7 };

/* Every choice and the estimate, on lengths around the sample's size and
 * sizes with and without a nibble layout; the header's length for each
 * length of the size's varint. */
static void round_trips(void) {
    static const size_t sizes[] = {1, 2, 3, 4, 8, 12, 16, 1000};
    static const size_t lengths[] = {0, 1, 31, 4096, 131071, 131072 + 5, 600001};
    for (size_t li = 0; li < sizeof lengths / sizeof *lengths; ++li) {
        const size_t n = lengths[li];
        uint8_t *in = malloc(n + 1), *enc = malloc(n + header_max), *dec = malloc(n + 1);
        for (size_t i = 0; i < n; ++i)
            in[i] = (uint8_t)(i % 3 == 0 ? next() : i / 64);
        for (size_t si = 0; si < sizeof sizes / sizeof *sizes; ++si) {
            const size_t total = plait_auto_encoded_size(n, sizes[si]);
            for (int choice = PLAIT_AUTO_ESTIMATE; choice <= PLAIT_AUTO_BYTE_DELTA; ++choice) {
                int chosen = -1;
                int rc = plait_auto_encode(in, n, enc, sizes[si], choice, &chosen);
                CHECK(rc == PLAIT_AUTO_OK, "encode n=%zu e=%zu: %d", n, sizes[si], rc);
                rc = plait_auto_decode(enc, total, dec);
                CHECK(rc == PLAIT_AUTO_OK && memcmp(in, dec, n) == 0,
                      "round trip n=%zu e=%zu choice %d (%d): %d", n, sizes[si], choice, chosen,
                      rc);
            }
        }
        free(in);
        free(enc);
        free(dec);
    }
    static const struct {
        size_t size, header;
    } varints[] = {{1, 3},        {127, 3},      {128, 4},       {16383, 4}, {16384, 5},
                   {1u << 21, 6}, {1u << 28, 7}, {INT32_MAX, 7}, {0, 0},     {1u << 31, 0}};
    for (size_t i = 0; i < sizeof varints / sizeof *varints; ++i) {
        const size_t e = varints[i].size, want = varints[i].header ? 10 + varints[i].header : 0;
        CHECK(plait_auto_encoded_size(10, e) == want, "size %zu: %zu", e,
              plait_auto_encoded_size(10, e));
        if (want == 0) continue;
        uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, enc[10 + header_max], dec[10];
        size_t length = 0, got = 0;
        CHECK(plait_auto_encode(in, 10, enc, e, PLAIT_AUTO_BYTE, NULL) == PLAIT_AUTO_OK &&
                  plait_auto_header(enc, want, &length, NULL, &got) == PLAIT_AUTO_OK &&
                  length == 10 && got == e && plait_auto_decode(enc, want, dec) == PLAIT_AUTO_OK &&
                  memcmp(in, dec, 10) == 0,
              "size %zu", e);
    }
}

/* The threaded forms write the one-thread bytes and restore them, for every
 * choice, at lengths below and above the size where the transform splits. */
static void threaded(void) {
    static const size_t sizes[] = {3, 4};
    static const size_t lengths[] = {1, (16u << 20) - 1, (16u << 20) + 5};
    static const unsigned counts[] = {0, 2, 7};
    const size_t most = lengths[sizeof lengths / sizeof *lengths - 1];
    uint8_t *in = malloc(most), *one = malloc(most + header_max), *enc = malloc(most + header_max),
            *dec = malloc(most);
    for (size_t i = 0; i < most; ++i)
        in[i] = (uint8_t)(i % 4 == 0 ? next() : i / 4096);
    for (size_t li = 0; li < sizeof lengths / sizeof *lengths; ++li)
        for (size_t si = 0; si < sizeof sizes / sizeof *sizes; ++si)
            for (int choice = PLAIT_AUTO_ESTIMATE; choice <= PLAIT_AUTO_BYTE_DELTA; ++choice) {
                const size_t n = lengths[li], e = sizes[si], total = plait_auto_encoded_size(n, e);
                CHECK(plait_auto_encode(in, n, one, e, choice, NULL) == PLAIT_AUTO_OK, "one");
                for (size_t ti = 0; ti < sizeof counts / sizeof *counts; ++ti) {
                    const unsigned t = counts[ti];
                    int rc = plait_auto_encode_mt(in, n, enc, e, choice, NULL, t);
                    CHECK(rc == PLAIT_AUTO_OK && memcmp(enc, one, total) == 0,
                          "encode n=%zu e=%zu choice %d threads %u: %d", n, e, choice, t, rc);
                    rc = plait_auto_decode_mt(one, total, dec, t);
                    CHECK(rc == PLAIT_AUTO_OK && memcmp(dec, in, n) == 0,
                          "decode n=%zu e=%zu choice %d threads %u: %d", n, e, choice, t, rc);
                }
            }
    free(in);
    free(one);
    free(enc);
    free(dec);
}

/* Version 1 headers as stored data has them, written out here byte by
 * byte: each choice decodes. */
static void version_1_reads(void) {
    enum { n = 16 * 4 * 3 + 5 };
    uint8_t in[n], stored[16 + n], dec[n];
    for (size_t i = 0; i < n; ++i)
        in[i] = (uint8_t)(i * 7 / 3);
    for (int choice = PLAIT_AUTO_NONE; choice <= PLAIT_AUTO_NIBBLE; ++choice) {
        const uint8_t header[16] = {'P', 'A', 1, (uint8_t)choice, 4, 0, 0, 0, n, 0};
        memcpy(stored, header, sizeof header);
        if (choice == PLAIT_AUTO_NONE)
            memcpy(stored + 16, in, n);
        else
            CHECK(plait_encode(choice == PLAIT_AUTO_BYTE ? PLAIT_LAYOUT_BYTE : PLAIT_LAYOUT_NIBBLE,
                               in, n, stored + 16, 4) == PLAIT_OK,
                  "layout");
        size_t length = 0, size = 0;
        int got = -1;
        CHECK(plait_auto_header(stored, sizeof stored, &length, &got, &size) == PLAIT_AUTO_OK &&
                  length == n && got == choice && size == 4,
              "version 1 header, choice %d", choice);
        memset(dec, 0, n);
        CHECK(plait_auto_decode(stored, sizeof stored, dec) == PLAIT_AUTO_OK &&
                  memcmp(in, dec, n) == 0,
              "version 1, choice %d", choice);
    }
    /* Every prefix and every single-byte change of its header: refused, or
     * (a size field changed to another valid size) n bytes of other data. */
    for (size_t cut = 0; cut < sizeof stored; ++cut) {
        const int rc = plait_auto_header(stored, cut, NULL, NULL, NULL);
        CHECK(rc == (cut < 16 ? PLAIT_AUTO_ERROR_SHORT : PLAIT_AUTO_ERROR_LENGTH),
              "version 1 prefix of %zu bytes: %d", cut, rc);
    }
    for (size_t at = 0; at < 16; ++at) {
        for (int v = 0; v < 256; ++v) {
            uint8_t bad[sizeof stored];
            memcpy(bad, stored, sizeof stored);
            if (bad[at] == v) continue;
            bad[at] = (uint8_t)v;
            size_t length = 0;
            const int rc = plait_auto_header(bad, sizeof bad, &length, NULL, NULL);
            /* Byte 1 with version 2's bits starts a version 2 header,
             * which may hold. */
            CHECK(rc < 0 || (at >= 3 && at < 8 && length == n) || (at == 1 && v >> 6 == 2),
                  "v1 byte %zu = %d accepted", at, v);
            uint8_t out[sizeof stored];
            if (rc == PLAIT_AUTO_OK) (void)plait_auto_decode(bad, sizeof bad, out);
        }
    }
}

/* Choice 3, byte-delta, as doc/format.md's examples write it out by hand:
 * decoded to the input, and what the encoder writes for it. */
static void byte_delta_reads(void) {
    static const struct {
        uint8_t stored[16];
        size_t count, size, n;
    } cases[] = {
        /* e = 4, 00 .. 07: streams 00 04, 01 05, 02 06, 03 07 */
        {{'P', 0xB8, 0x04, 0x00, 0x04, 0x01, 0x04, 0x02, 0x04, 0x03, 0x04}, 11, 4, 8},
        /* e = 3, 00 .. 0a: streams 00 03 06, 01 04 07, 02 05 08, tail 09 0a */
        {{'P', 0xBB, 0x03, 0x00, 0x03, 0x03, 0x01, 0x03, 0x03, 0x02, 0x03, 0x03, 0x09, 0x0A},
         14,
         3,
         11},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        uint8_t in[16], dec[16], enc[16];
        const size_t n = cases[i].n;
        for (size_t k = 0; k < n; ++k)
            in[k] = (uint8_t)k;
        size_t length = 0, size = 0;
        int choice = -1;
        CHECK(plait_auto_header(cases[i].stored, cases[i].count, &length, &choice, &size) ==
                      PLAIT_AUTO_OK &&
                  length == n && choice == PLAIT_AUTO_BYTE_DELTA && size == cases[i].size,
              "byte-delta header %zu: choice %d", i, choice);
        memset(dec, 0xEE, sizeof dec);
        CHECK(plait_auto_decode(cases[i].stored, cases[i].count, dec) == PLAIT_AUTO_OK &&
                  memcmp(dec, in, n) == 0,
              "byte-delta decode %zu", i);
        CHECK(plait_auto_encode(in, n, enc, cases[i].size, PLAIT_AUTO_BYTE_DELTA, NULL) ==
                      PLAIT_AUTO_OK &&
                  memcmp(enc, cases[i].stored, cases[i].count) == 0,
              "byte-delta encode %zu", i);
    }
}

/* Version 2: every prefix, every single-byte change of the header, and
 * each kind of damage by name, refused with its own code; never read past
 * what it was given. */
static void damage(void) {
    enum { n = 2000, total = n + 3 };
    uint8_t in[n], enc[total], dec[n];
    for (size_t i = 0; i < n; ++i)
        in[i] = (uint8_t)(i / 7);
    CHECK(plait_auto_encode(in, n, enc, 4, PLAIT_AUTO_NIBBLE, NULL) == PLAIT_AUTO_OK, "encode");
    CHECK(enc[0] == 'P' && enc[1] == (0x80 | 0x20 | (n & 15)) && enc[2] == 4, "header %02x %02x",
          enc[0], enc[1]);
    for (size_t cut = 0; cut < total; ++cut) {
        uint8_t *copy = malloc(cut + 1);
        memcpy(copy, enc, cut);
        size_t length = 0;
        const int rc = plait_auto_header(copy, cut, &length, NULL, NULL);
        /* The length is kept modulo 16: a cut of a multiple of 16 bytes
         * passes the header, as its data decodes to fewer bytes. */
        CHECK(cut < 3                     ? rc == PLAIT_AUTO_ERROR_SHORT
              : (n - (cut - 3)) % 16 == 0 ? rc == PLAIT_AUTO_OK && length == cut - 3
                                          : rc == PLAIT_AUTO_ERROR_LENGTH,
              "prefix of %zu bytes: %d", cut, rc);
        if (rc == PLAIT_AUTO_OK) CHECK(plait_auto_decode(copy, cut, dec) == PLAIT_AUTO_OK, "cut");
        free(copy);
    }
    for (size_t at = 0; at < 3; ++at) {
        for (int v = 0; v < 256; ++v) {
            uint8_t bad[total];
            memcpy(bad, enc, total);
            if (bad[at] == v) continue;
            bad[at] = (uint8_t)v;
            size_t length = 0;
            const int rc = plait_auto_header(bad, total, &length, NULL, NULL);
            /* Another choice (all four are valid), or another size with a
             * 1-byte varint, decodes n bytes of other data. */
            const int other_choice = at == 1 && (v & 0xCF) == (enc[1] & 0xCF);
            CHECK(rc < 0 || ((other_choice || at == 2) && length == n), "byte %zu = %d accepted",
                  at, v);
            uint8_t out[total];
            if (rc == PLAIT_AUTO_OK) (void)plait_auto_decode(bad, total, out);
        }
    }
    static const struct {
        uint8_t bytes[8];
        size_t count;
        int rc;
    } cases[] = {
        {{'P', 0x80, 0x84}, 3, PLAIT_AUTO_ERROR_SHORT},                        /* varint runs off */
        {{'Q', 0x80, 0x04}, 3, PLAIT_AUTO_ERROR_MAGIC},                        /* magic */
        {{'P', 0x42, 0x01}, 3, PLAIT_AUTO_ERROR_MAGIC},                        /* neither version */
        {{'P', 0x00, 0x04}, 3, PLAIT_AUTO_ERROR_VERSION},                      /* version 0 */
        {{'P', 0xC0, 0x04}, 3, PLAIT_AUTO_ERROR_VERSION},                      /* version 3 */
        {{'P', 0x80, 0x00}, 3, PLAIT_AUTO_ERROR_SIZE},                         /* size 0 */
        {{'P', 0x81, 0x84, 0x00}, 4, PLAIT_AUTO_ERROR_SIZE},                   /* 4 in two bytes */
        {{'P', 0x83, 0x80, 0x80, 0x80, 0x80, 0x08}, 7, PLAIT_AUTO_ERROR_SIZE}, /* 2^31 */
        {{'P', 0x82, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, 8, PLAIT_AUTO_ERROR_SIZE}, /* 6 bytes */
        {{'P', 0xA0, 0x03}, 3, PLAIT_AUTO_ERROR_SIZE},                    /* nibble, size 3 */
        {{'P', 0x82, 0x04, 0x00}, 4, PLAIT_AUTO_ERROR_LENGTH},            /* length 1, mod 16 */
        {{'P', 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 9}, 8, PLAIT_AUTO_OK}, /* 2^31 - 1 */
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const int rc = plait_auto_header(cases[i].bytes, cases[i].count, NULL, NULL, NULL);
        CHECK(rc == cases[i].rc, "case %zu: %d, not %d", i, rc, cases[i].rc);
    }
    CHECK(plait_auto_encode(in, n, enc, 4, 4, NULL) == PLAIT_AUTO_ERROR_CHOICE, "choice 4");
    CHECK(plait_auto_encode(in, n, enc, 4, -2, NULL) == PLAIT_AUTO_ERROR_CHOICE, "choice -2");
    CHECK(plait_auto_encode(in, n, enc, 0, PLAIT_AUTO_ESTIMATE, NULL) == PLAIT_AUTO_ERROR_ARGUMENT,
          "size 0");
    CHECK(plait_auto_choose(in, n, 4, 9, 0) == PLAIT_AUTO_ERROR_ARGUMENT, "estimator 9");
}

/* Input and output that share a byte are refused, every choice, before
 * anything is written: the caller's buffer comes back as it was. */
static void overlapping(void) {
    enum { n = 256, total = n + 3 };
    static uint8_t buf[2 * total], before[2 * total], enc[total];
    for (size_t i = 0; i < sizeof buf; ++i)
        buf[i] = (uint8_t)(i * 7);
    memcpy(before, buf, sizeof buf);
    /* Output placed from well before the input to its last byte. */
    static const long shifts[] = {-(long)total + 1, -3, -1, 0, 1, 3, n - 1};
    for (size_t si = 0; si < sizeof shifts / sizeof *shifts; ++si) {
        uint8_t *in = buf + total, *out = in + shifts[si];
        for (int choice = PLAIT_AUTO_ESTIMATE; choice <= PLAIT_AUTO_BYTE_DELTA; ++choice) {
            const int rc = plait_auto_encode(in, n, out, 4, choice, NULL);
            CHECK(rc == PLAIT_AUTO_ERROR_ARGUMENT, "encode shift %ld choice %d: %d", shifts[si],
                  choice, rc);
            CHECK(memcmp(buf, before, sizeof buf) == 0, "encode shift %ld choice %d wrote",
                  shifts[si], choice);
        }
    }
    /* Adjacent buffers are fine. */
    CHECK(plait_auto_encode(buf + total, n, buf, 4, PLAIT_AUTO_NONE, NULL) == PLAIT_AUTO_OK,
          "adjacent");
    memcpy(buf, before, sizeof buf);
    for (int choice = PLAIT_AUTO_NONE; choice <= PLAIT_AUTO_BYTE_DELTA; ++choice) {
        CHECK(plait_auto_encode(before, n, enc, 4, choice, NULL) == PLAIT_AUTO_OK, "encode");
        memcpy(buf, enc, total);
        const int rc = plait_auto_decode(buf, total, buf + 1);
        CHECK(rc == PLAIT_AUTO_ERROR_ARGUMENT && memcmp(buf, enc, total) == 0,
              "decode in place, choice %d: %d", choice, rc);
    }
}

/* Threads choosing at once, each on its own context: the same choices as
 * one thread makes, and (under the sanitizers) no race, and nothing left
 * behind by the threads that end. */
enum { threads = 6, thread_bytes = 200000 };
enum { fixtures = 4 };
static uint8_t shared_in[fixtures][thread_bytes];
static int expected_choice[fixtures];

static void *choose_repeatedly(void *arg) {
    const size_t which = (size_t)arg % fixtures;
    uint8_t *enc = malloc(thread_bytes + header_max), *dec = malloc(thread_bytes);
    long bad = 0;
    for (int round = 0; round < 20; ++round) {
        int chosen = -1;
        const size_t n = thread_bytes - (size_t)round * 4099;
        if (plait_auto_encode(shared_in[which], n, enc, 4, PLAIT_AUTO_ESTIMATE, &chosen) !=
                PLAIT_AUTO_OK ||
            plait_auto_decode(enc, plait_auto_encoded_size(n, 4), dec) != PLAIT_AUTO_OK ||
            memcmp(dec, shared_in[which], n) != 0 ||
            (round == 0 && chosen != expected_choice[which]))
            ++bad;
    }
    free(enc);
    free(dec);
    return (void *)bad;
}

static void threads_at_once(void) {
    /* Random bytes; four codes whose nibbles determine each other beside a
     * slow counter; high and low nibbles that repeat with periods of 1000
     * and 1001 elements, so that only the nibble streams repeat; a smooth
     * ramp, whose streams' differences repeat. */
    static const uint8_t codes[4] = {0x00, 0x5A, 0xA5, 0xFF};
    static uint8_t high[1000][4], low[1001][4];
    for (size_t k = 0; k < 4 * 1001; ++k) {
        if (k < 4 * 1000) high[k / 4][k % 4] = (uint8_t)(next() & 15);
        low[k / 4][k % 4] = (uint8_t)(next() & 15);
    }
    for (size_t i = 0; i < thread_bytes; ++i) {
        const size_t e = i / 4, j = i % 4;
        shared_in[0][i] = (uint8_t)next();
        shared_in[1][i] = (uint8_t)(j == 0 ? codes[next() & 3] : e >> (8 + 2 * j));
        shared_in[2][i] = (uint8_t)(high[e % 1000][j] << 4 | low[e % 1001][j]);
        shared_in[3][i] = (uint8_t)((e * 2654435u >> 4) >> (8 * j));
    }
    for (int k = 0; k < fixtures; ++k)
        expected_choice[k] = plait_auto_choose(shared_in[k], thread_bytes, 4, PLAIT_AUTO_ZSTD1, 0);
    CHECK(expected_choice[0] == PLAIT_AUTO_NONE && expected_choice[1] == PLAIT_AUTO_BYTE &&
              expected_choice[2] == PLAIT_AUTO_NIBBLE &&
              expected_choice[3] == PLAIT_AUTO_BYTE_DELTA,
          "fixtures: %d %d %d %d", expected_choice[0], expected_choice[1], expected_choice[2],
          expected_choice[3]);
    pthread_t ids[threads];
    for (size_t t = 0; t < threads; ++t)
        CHECK(pthread_create(&ids[t], NULL, choose_repeatedly, (void *)t) == 0, "thread %zu", t);
    for (size_t t = 0; t < threads; ++t) {
        void *bad = NULL;
        CHECK(pthread_join(ids[t], &bad) == 0 && bad == NULL, "thread %zu: %ld failures", t,
              (long)bad);
    }
}

/* What the estimate measures: zstd -1 over n bytes in one frame, flushed
 * after each of pieces equal streams, so each stream has blocks of its own. */
static size_t frame_bytes(ZSTD_CCtx *cctx, const uint8_t *src, size_t n, size_t pieces,
                          uint8_t *dst, size_t room) {
    (void)ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
    (void)ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    (void)ZSTD_CCtx_setPledgedSrcSize(cctx, n);
    ZSTD_outBuffer out = {dst, room, 0};
    for (size_t k = 0; k < pieces; ++k) {
        ZSTD_inBuffer in = {src + k * n / pieces, n / pieces, 0};
        size_t left;
        do {
            left =
                ZSTD_compressStream2(cctx, &out, &in, k + 1 == pieces ? ZSTD_e_end : ZSTD_e_flush);
        } while (left != 0 && !ZSTD_isError(left));
    }
    return out.pos;
}

/* A transform is chosen only when it beats no transposition by the margin
 * (1%): buffers whose byte layout saves from nothing to a few percent under
 * the estimator (zstd -1, here over the buffer as it is and over the byte
 * layout's three streams, each in blocks of its own) must choose it exactly
 * where it saves more than that. Size 3 has no nibble layout to compete;
 * its byte-delta layout turns the nibbles into noise of 31 values. */
static void margin(void) {
    enum { n = 3 * 16 * 1024, steps = 48 };
    static uint8_t in[n], moved[n], dst[n + 1024];
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    int below = 0, above = 0;
    for (int step = 0; step < steps; ++step) {
        /* Nibble-sized random bytes, so that no block is stored raw, but for
         * a growing share of runs of 16 elements whose last byte is 0: matches
         * in the byte layout only. */
        for (size_t i = 0; i < n; i += 48) {
            const int zeros = (int)(next() % 256) < step;
            for (size_t j = i; j < i + 48; j += 3) {
                in[j] = (uint8_t)(next() & 15);
                in[j + 1] = (uint8_t)(next() & 15);
                in[j + 2] = zeros ? 0 : (uint8_t)(next() & 15);
            }
        }
        (void)plait_encode(PLAIT_LAYOUT_BYTE, in, n, moved, 3);
        const size_t none = frame_bytes(cctx, in, n, 1, dst, sizeof dst);
        const size_t byte = frame_bytes(cctx, moved, n, 3, dst, sizeof dst);
        const int wins = byte * 1010 < none * 1000;
        if (byte < none) wins ? ++above : ++below;
        const int choice = plait_auto_choose(in, n, 3, PLAIT_AUTO_ZSTD1, n);
        CHECK(choice == (wins ? PLAIT_AUTO_BYTE : PLAIT_AUTO_NONE),
              "share %d/256: none %zu, byte %zu bytes, chose %d", step, none, byte, choice);
    }
    CHECK(below > 0 && above > 0, "cases below the margin %d, above it %d", below, above);
    ZSTD_freeCCtx(cctx);
}

/* Model weights in a 4 MiB chunk: float32 values near 0, whose sign and
 * exponent bytes are few and whose mantissa bytes are noise. Zstd(3) codes
 * such a chunk in blocks that each lie within one stream of the transposed
 * chunk, so the transposition saves about 8%; a sample compressed whole
 * mixes the streams in one block and saw no gain. The choice must store
 * within 1% of the best. */
static void weights(void) {
    static const struct { size_t size, n; } cases[] = {{4, (size_t)4 << 20}};
    for (size_t c = 0; c < sizeof cases / sizeof *cases; ++c) {
        const size_t size = cases[c].size, n = cases[c].n, count = n / 4;
        uint8_t *in = malloc(n), *enc = malloc(n + header_max);
        const size_t room = ZSTD_compressBound(n + header_max);
        uint8_t *dst = malloc(room);
        for (size_t i = 0; i < count; ++i) {
            /* About normal (the sum of twelve uniforms), scaled as weights. */
            float v = -6.0f;
            for (int k = 0; k < 12; ++k)
                v += (float)(next() >> 8) / 16777216.0f;
            v *= 0.02f;
            uint32_t u;
            memcpy(&u, &v, 4);
            if (size == 4) {
                memcpy(in + 4 * i, &u, 4);
            } else { /* bfloat16: the upper half, two per value drawn */
                const uint16_t h = (uint16_t)(u >> 16);
                memcpy(in + 2 * i, &h, 2);
                memcpy(in + n / 2 + 2 * i, &h, 2);
            }
        }
        size_t stored[PLAIT_AUTO_NIBBLE + 2];
        for (int choice = PLAIT_AUTO_ESTIMATE; choice <= PLAIT_AUTO_NIBBLE; ++choice) {
            (void)plait_auto_encode(in, n, enc, size, choice, NULL);
            stored[choice + 1] = ZSTD_compress(dst, room, enc, plait_auto_encoded_size(n, size), 3);
        }
        size_t best = stored[1];
        for (int k = 2; k < PLAIT_AUTO_NIBBLE + 2; ++k)
            best = stored[k] < best ? stored[k] : best;
        CHECK(stored[0] * 1000 <= best * 1010,
              "weights of size %zu: auto %zu bytes, none %zu, byte %zu, nibble %zu", size,
              stored[0], stored[1], stored[2], stored[3]);
        free(in);
        free(enc);
        free(dst);
    }
}

int main(void) {
    round_trips();
    threaded();
    version_1_reads();
    damage();
    overlapping();
    byte_delta_reads();
    threads_at_once();
    margin();
    weights();
    if (failures == 0) printf("plait_auto: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
