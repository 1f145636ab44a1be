/* The chooser's C API on its own, so that the sanitizer builds (which build
 * no binding) run its sampling and ranking: what the tool and the module
 * see through it is tested with them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plait.h"
#include "plait_choose.h"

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

/* Pieces cover the input from its start to its end, each on a common
 * multiple of the sizes; a buffer, a file and a pipe of the same bytes give
 * the same sample when each is read whole, and a file the buffer's pieces
 * when it is not. */
static void sampling(void) {
    enum { n = 1000003 };
    uint8_t *in = malloc(n);
    for (size_t i = 0; i < n; ++i)
        in[i] = (uint8_t)(i % 12);
    const uint32_t sizes[] = {3, 4, 12};
    struct plait_choose_sample s;
    CHECK(plait_choose_sample_buffer(in, n, 100000, sizes, 3, &s) == PLAIT_CHOOSE_OK, "buffer");
    CHECK(!s.whole && s.aligned && s.pieces >= PLAIT_CHOOSE_PIECES && s.size <= 100000 &&
              s.input == n,
          "pieces %zu of %zu bytes", s.pieces, s.size);
    for (size_t i = 0; i < s.size; ++i)
        if (s.bytes[i] != i % 12) {
            CHECK(0, "byte %zu of the sample is off its element boundary", i);
            break;
        }
    const struct plait_choose_plan p = plait_choose_plan_for(100000, sizes, 3);
    const uint64_t last = plait_choose_offset(&p, n, p.count - 1);
    CHECK(last + p.length <= n && last + p.length + 12 > n, "last piece ends at %llu",
          (unsigned long long)(last + p.length));

    char name[] = "/tmp/plait-choose-XXXXXX";
    const int fd = mkstemp(name);
    CHECK(fd >= 0 && write(fd, in, n) == n, "temporary file");
    struct plait_choose_sample f;
    CHECK(lseek(fd, 0, SEEK_SET) == 0 &&
              plait_choose_sample_fd(fd, 100000, sizes, 3, &f) == PLAIT_CHOOSE_OK,
          "file");
    CHECK(f.size == s.size && f.input == n && memcmp(f.bytes, s.bytes, s.size) == 0,
          "the file's pieces are the buffer's");
    plait_choose_sample_free(&f);
    CHECK(lseek(fd, 0, SEEK_SET) == 0 &&
              plait_choose_sample_fd(fd, 0, sizes, 3, &f) == PLAIT_CHOOSE_OK,
          "whole file");
    CHECK(f.whole && f.size == n && memcmp(f.bytes, in, n) == 0, "the whole file");
    plait_choose_sample_free(&f);

    int pipe_fds[2];
    CHECK(pipe(pipe_fds) == 0, "pipe");
    CHECK(write(pipe_fds[1], in, 5000) == 5000, "pipe write");
    close(pipe_fds[1]);
    CHECK(plait_choose_sample_fd(pipe_fds[0], 100000, sizes, 3, &f) == PLAIT_CHOOSE_OK && f.whole &&
              f.size == 5000 && f.input == 5000 && memcmp(f.bytes, in, 5000) == 0,
          "a short pipe is read whole");
    plait_choose_sample_free(&f);
    close(pipe_fds[0]);
    close(fd);
    unlink(name);
    CHECK(plait_choose_sample_buffer(in, 0, 0, sizes, 3, &f) == PLAIT_CHOOSE_ERROR_EMPTY, "empty");
    plait_choose_sample_free(&s);
    free(in);
}

/* The margin: a transform that saves exactly 1/101 of its bytes ties it and
 * loses; a byte more wins. Ties rank the data as it is, then the smaller
 * size, then block before nibble. */
static void ranking(void) {
    struct plait_choose_trial t[4];
    const size_t alone = 10100;
    const struct {
        size_t best;
        int recommended;
    } cases[] = {{10000, 0}, {9999, 1}, {alone, 0}, {alone + 1, 0}};
    for (size_t k = 0; k < sizeof cases / sizeof *cases; ++k) {
        t[0] = (struct plait_choose_trial){8, PLAIT_LAYOUT_NIBBLE, cases[k].best, 0};
        t[1] = (struct plait_choose_trial){0, 0, alone, 0};
        t[2] = (struct plait_choose_trial){8, PLAIT_LAYOUT_BLOCK, cases[k].best, 0};
        t[3] = (struct plait_choose_trial){16, PLAIT_LAYOUT_BLOCK, cases[k].best, 0};
        const size_t pick = plait_choose_rank(t, 4, PLAIT_CHOOSE_MARGIN_PER_MILLE);
        CHECK((t[pick].layout != 0) == cases[k].recommended, "best %zu: picked layout %d",
              cases[k].best, t[pick].layout);
        if (cases[k].best < alone)
            CHECK(t[0].size == 8 && t[0].layout == PLAIT_LAYOUT_BLOCK &&
                      t[1].layout == PLAIT_LAYOUT_NIBBLE && t[2].size == 16 && t[3].layout == 0,
                  "order on a tie, best %zu", cases[k].best);
        else
            CHECK(t[0].layout == 0, "the data as it is first on a tie, best %zu", cases[k].best);
    }
}

#if PLAIT_TEST_COMPRESSORS
/* The delta layouts: among the candidates of every size (size 1 for its
 * delta only), after the plain layouts on a tie, and recommended where
 * they win; the tool's pick is then the best it can write, by the same
 * margin, and a delta trial has no command. */
static void delta_layouts(void) {
    const uint32_t sizes[] = {1, 2, 3};
    struct plait_choose_trial c[1 + PLAIT_CHOOSE_PER_SIZE * 3];
    const size_t n = plait_choose_candidates(sizes, 3, c);
    static const struct {
        uint32_t size;
        int layout;
    } want[] = {{0, 0},
                {1, PLAIT_LAYOUT_BYTE_DELTA},
                {2, PLAIT_LAYOUT_BLOCK},
                {2, PLAIT_LAYOUT_NIBBLE},
                {2, PLAIT_LAYOUT_BYTE_DELTA},
                {2, PLAIT_LAYOUT_NIBBLE_DELTA},
                {3, PLAIT_LAYOUT_BLOCK},
                {3, PLAIT_LAYOUT_BYTE_DELTA}};
    CHECK(n == sizeof want / sizeof *want, "%zu candidates", n);
    for (size_t i = 0; i < n && i < sizeof want / sizeof *want; ++i)
        CHECK(c[i].size == want[i].size && c[i].layout == want[i].layout, "candidate %zu", i);
    CHECK(strcmp(plait_choose_layout_name(PLAIT_LAYOUT_BYTE_DELTA), "byte-delta") == 0 &&
              strcmp(plait_choose_layout_name(PLAIT_LAYOUT_NIBBLE_DELTA), "nibble-delta") == 0,
          "names");

    const size_t alone = 10100;
    const struct {
        size_t delta, block;
        int tool; /* the tool's pick: 0 none, 1 block */
    } cases[] = {{5000, 9999, 1}, {5000, 10000, 0}, {9999, 9999, 1}};
    for (size_t k = 0; k < sizeof cases / sizeof *cases; ++k) {
        struct plait_choose_trial t[4] = {
            {4, PLAIT_LAYOUT_BYTE_DELTA, cases[k].delta, 0},
            {0, 0, alone, 0},
            {4, PLAIT_LAYOUT_BLOCK, cases[k].block, 0},
            {4, PLAIT_LAYOUT_NIBBLE_DELTA, cases[k].delta + 1, 0},
        };
        const size_t pick = plait_choose_rank(t, 4, PLAIT_CHOOSE_MARGIN_PER_MILLE);
        const size_t tool = plait_choose_tool_pick(t, 4, PLAIT_CHOOSE_MARGIN_PER_MILLE);
        /* On a tie block ranks first, and the tool writes it. */
        const int tie = cases[k].delta == cases[k].block;
        CHECK(t[pick].layout == (tie ? PLAIT_LAYOUT_BLOCK : PLAIT_LAYOUT_BYTE_DELTA),
              "case %zu: picked %d", k, t[pick].layout);
        CHECK(t[tool].layout == (cases[k].tool ? PLAIT_LAYOUT_BLOCK : 0), "case %zu: tool %d", k,
              t[tool].layout);
    }
    /* A zstd setting is advised by the transforms' rule: its bytes x 1.01
     * below those of the level asked for. */
    const struct plait_choose_zstd_setting z[3] = {
        {1, 0, 10000, 0.0}, {3, 7, 9999, 0.0}, {1, 7, 10000, 0.0}};
    const struct {
        size_t alone, pick;
    } zstd_cases[] = {{10100, 1}, {10099, 1}, {10098, 3}, {9999, 3}};
    for (size_t k = 0; k < sizeof zstd_cases / sizeof *zstd_cases; ++k)
        CHECK(plait_choose_pick_zstd(z, 3, zstd_cases[k].alone, PLAIT_CHOOSE_MARGIN_PER_MILLE) ==
                  zstd_cases[k].pick,
              "zstd case %zu", k);
    CHECK(plait_choose_pick_zstd(z, 0, 10100, PLAIT_CHOOSE_MARGIN_PER_MILLE) == 0, "no settings");
    for (int layout = PLAIT_LAYOUT_BYTE_DELTA; layout <= PLAIT_LAYOUT_NIBBLE_DELTA; ++layout) {
        const struct plait_choose_trial d = {4, layout, 1, 0};
        char line[128] = "x";
        CHECK(!plait_choose_tool_runs(layout) &&
                  plait_choose_command(plait_choose_find_codec("zstd"), 3, &d, "f", line,
                                       sizeof line) == 0 &&
                  line[0] == '\0',
              "layout %d has no command", layout);
    }
}

/* zstd's settings: each measured as the command it prints writes (the
 * level's own minimum match is the plain level), and worded for the tool. */
static void zstd_settings(void) {
    struct plait_choose_zstd_setting z[PLAIT_CHOOSE_ZSTD_SETTINGS];
    CHECK(plait_choose_zstd_settings(z) == PLAIT_CHOOSE_ZSTD_SETTINGS, "count");
    enum { n = 1 << 16 };
    static uint8_t in[n], moved[n], out[n + 1024];
    for (size_t i = 0; i < n; ++i)
        in[i] = (uint8_t)(i % 4 == 3 ? 0x3c : (i * 2654435761u) >> 13);
    const struct plait_choose_trial byte4 = {4, PLAIT_LAYOUT_BLOCK, 0, 0.0};
    CHECK(plait_choose_measure_zstd(in, n, 0, &byte4, z, PLAIT_CHOOSE_ZSTD_SETTINGS) ==
              PLAIT_CHOOSE_OK,
          "measure");
    const struct plait_choose_codec *zstd = plait_choose_find_codec("zstd");
    (void)plait_encode(PLAIT_LAYOUT_BLOCK, in, n, moved, 4);
    for (size_t i = 0; i < PLAIT_CHOOSE_ZSTD_SETTINGS; ++i)
        if (z[i].min_match == 0)
            CHECK(z[i].bytes == plait_choose_compress(zstd, z[i].level, moved, n, out, sizeof out),
                  "level %d: %zu bytes", z[i].level, z[i].bytes);
    static const struct {
        int level, min_match;
        uint32_t size;
        int layout;
        const char *file, *line;
    } commands[] = {
        {1, 7, 2, PLAIT_LAYOUT_NIBBLE, "w.bin",
         "plait c2 w.bin - | zstd -1 --zstd=mml=7 > w.bin.plait.zst"},
        {3, 0, 4, PLAIT_LAYOUT_BLOCK, NULL, "plait C4 - - | zstd -3 > stdin.plait.zst"},
        {1, 6, 0, 0, "a b", "zstd -1 --zstd=mml=6 < 'a b' > 'a b.zst'"},
    };
    for (size_t k = 0; k < sizeof commands / sizeof *commands; ++k) {
        const struct plait_choose_zstd_setting s = {commands[k].level, commands[k].min_match, 0, 0};
        const struct plait_choose_trial t = {commands[k].size, commands[k].layout, 0, 0.0};
        char line[128];
        const size_t len = plait_choose_command_zstd(&s, &t, commands[k].file, line, sizeof line);
        CHECK(len == strlen(commands[k].line) && strcmp(line, commands[k].line) == 0, "got '%s'",
              line);
    }
    struct plait_choose_zstd_setting bad = {0, 0, 0, 0.0};
    CHECK(plait_choose_measure_zstd(in, n, 0, &byte4, &bad, 1) == PLAIT_CHOOSE_ERROR_ARGUMENT,
          "level 0");
}
#endif

int main(void) {
    sampling();
    ranking();
#if PLAIT_TEST_COMPRESSORS
    delta_layouts();
    zstd_settings();
#endif
    if (failures != 0) fprintf(stderr, "%d failures\n", failures);
    return failures != 0;
}
