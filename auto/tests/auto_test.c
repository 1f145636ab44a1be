/* The auto library on its own, so that the sanitizer builds (which cannot
 * load the bindings) run its sampling, estimate and header checks. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

/* Every choice and the estimate, on lengths around the sample's size and
 * sizes with and without a nibble layout. */
static void round_trips(void) {
    static const size_t sizes[] = {1, 2, 3, 4, 8, 12, 16, 1000};
    static const size_t lengths[] = {0, 1, 31, 4096, 131071, 131072 + 5, 600001};
    for (size_t li = 0; li < sizeof lengths / sizeof *lengths; ++li) {
        const size_t n = lengths[li];
        uint8_t *in = malloc(n + 1), *enc = malloc(n + PLAIT_AUTO_HEADER), *dec = malloc(n + 1);
        for (size_t i = 0; i < n; ++i)
            in[i] = (uint8_t)(i % 3 == 0 ? next() : i / 64);
        for (size_t si = 0; si < sizeof sizes / sizeof *sizes; ++si) {
            for (int choice = PLAIT_AUTO_ESTIMATE; choice <= PLAIT_AUTO_NIBBLE; ++choice) {
                int chosen = -1;
                int rc = plait_auto_encode(in, n, enc, sizes[si], choice, &chosen);
                CHECK(rc == PLAIT_AUTO_OK, "encode n=%zu e=%zu: %d", n, sizes[si], rc);
                rc = plait_auto_decode(enc, n + PLAIT_AUTO_HEADER, dec);
                CHECK(rc == PLAIT_AUTO_OK && memcmp(in, dec, n) == 0,
                      "round trip n=%zu e=%zu choice %d (%d): %d", n, sizes[si], choice, chosen,
                      rc);
            }
        }
        free(in);
        free(enc);
        free(dec);
    }
}

/* Every prefix of a valid buffer, and every single-byte change of its
 * header, is refused or decodes: never read past what it was given. */
static void damage(void) {
    enum { n = 2000 };
    uint8_t in[n], enc[n + PLAIT_AUTO_HEADER], dec[n];
    for (size_t i = 0; i < n; ++i)
        in[i] = (uint8_t)(i / 7);
    CHECK(plait_auto_encode(in, n, enc, 4, PLAIT_AUTO_NIBBLE, NULL) == PLAIT_AUTO_OK, "encode");
    for (size_t cut = 0; cut < sizeof enc; ++cut) {
        uint8_t *copy = malloc(cut + 1);
        memcpy(copy, enc, cut);
        const int rc = plait_auto_decode(copy, cut, dec);
        CHECK(rc == (cut < PLAIT_AUTO_HEADER ? PLAIT_AUTO_ERROR_SHORT : PLAIT_AUTO_ERROR_LENGTH),
              "prefix of %zu bytes: %d", cut, rc);
        free(copy);
    }
    for (size_t at = 0; at < PLAIT_AUTO_HEADER; ++at) {
        for (int v = 0; v < 256; ++v) {
            uint8_t bad[sizeof enc];
            memcpy(bad, enc, sizeof enc);
            if (bad[at] == v) continue;
            bad[at] = (uint8_t)v;
            size_t length = 0;
            const int rc = plait_auto_header(bad, sizeof bad, &length, NULL, NULL);
            /* The size field may change to another valid size; the data
             * then decodes to other bytes, but to n of them. */
            CHECK(rc < 0 || (at >= 3 && at < 8 && length == n), "byte %zu = %d accepted", at, v);
            if (rc == PLAIT_AUTO_OK) (void)plait_auto_decode(bad, sizeof bad, dec);
        }
    }
    CHECK(plait_auto_encode(in, n, enc, 4, 3, NULL) == PLAIT_AUTO_ERROR_CHOICE, "choice 3");
    CHECK(plait_auto_encode(in, n, enc, 0, PLAIT_AUTO_ESTIMATE, NULL) == PLAIT_AUTO_ERROR_ARGUMENT,
          "size 0");
    CHECK(plait_auto_choose(in, n, 4, 9, 0) == PLAIT_AUTO_ERROR_ARGUMENT, "estimator 9");
}

/* Threads choosing at once, each on its own context: the same choices as
 * one thread makes, and (under the sanitizers) no race, and nothing left
 * behind by the threads that end. */
enum { threads = 6, thread_bytes = 200000 };
static uint8_t shared_in[3][thread_bytes];
static int expected_choice[3];

static void *choose_repeatedly(void *arg) {
    const size_t which = (size_t)arg % 3;
    uint8_t *enc = malloc(thread_bytes + PLAIT_AUTO_HEADER), *dec = malloc(thread_bytes);
    long bad = 0;
    for (int round = 0; round < 20; ++round) {
        int chosen = -1;
        const size_t n = thread_bytes - (size_t)round * 4099;
        if (plait_auto_encode(shared_in[which], n, enc, 4, PLAIT_AUTO_ESTIMATE, &chosen) !=
                PLAIT_AUTO_OK ||
            plait_auto_decode(enc, n + PLAIT_AUTO_HEADER, dec) != PLAIT_AUTO_OK ||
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
     * slow counter; a smooth ramp. */
    static const uint8_t codes[4] = {0x00, 0x5A, 0xA5, 0xFF};
    for (size_t i = 0; i < thread_bytes; ++i) {
        const size_t e = i / 4, j = i % 4;
        shared_in[0][i] = (uint8_t)next();
        shared_in[1][i] = (uint8_t)(j == 0 ? codes[next() & 3] : e >> (8 + 2 * j));
        shared_in[2][i] = (uint8_t)((e * 2654435u >> 4) >> (8 * j));
    }
    for (int k = 0; k < 3; ++k)
        expected_choice[k] = plait_auto_choose(shared_in[k], thread_bytes, 4, PLAIT_AUTO_ZSTD1, 0);
    CHECK(expected_choice[0] == PLAIT_AUTO_NONE && expected_choice[1] == PLAIT_AUTO_BYTE &&
              expected_choice[2] == PLAIT_AUTO_NIBBLE,
          "fixtures: %d %d %d", expected_choice[0], expected_choice[1], expected_choice[2]);
    pthread_t ids[threads];
    for (size_t t = 0; t < threads; ++t)
        CHECK(pthread_create(&ids[t], NULL, choose_repeatedly, (void *)t) == 0, "thread %zu", t);
    for (size_t t = 0; t < threads; ++t) {
        void *bad = NULL;
        CHECK(pthread_join(ids[t], &bad) == 0 && bad == NULL, "thread %zu: %ld failures", t,
              (long)bad);
    }
}

int main(void) {
    round_trips();
    damage();
    threads_at_once();
    if (failures == 0) printf("plait_auto: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
