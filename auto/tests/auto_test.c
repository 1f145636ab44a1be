/* The auto library on its own, so that the sanitizer builds (which cannot
 * load the bindings) run its sampling, estimate and header checks. */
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

int main(void) {
    round_trips();
    damage();
    if (failures == 0) printf("plait_auto: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
