/* The built plugin's filter callback called as HDF5's pipeline calls it,
 * with the cases a file cannot easily produce: a buffer larger than its
 * data, the wrong number of client values, a failure midway. */
#include <dlfcn.h>
#include <hdf5.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "plait.h"
#include "plait_h5filter.h"

static int failures;

#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

enum { data_bytes = 16 * 4 * 5 + 7, slack = 4096 };

static H5Z_func_t filter;

/* A pipeline buffer: HDF5's allocator, data_bytes of data, then slack
 * bytes the filter must not count. */
static void *pipeline_buffer(const uint8_t *data) {
    uint8_t *buf = H5allocate_memory(data_bytes + slack, 0);
    memcpy(buf, data, data_bytes);
    memset(buf + data_bytes, 0xEE, slack);
    return buf;
}

/* Each layout, on a buffer whose block and byte layouts differ, as format
 * version 2 names it and as version 1 does, with the chunk size recorded
 * (count 4) and without (count 3, as 0.2.0 wrote version 1). */
static void larger_buffer_both_ways(const uint8_t *plain, unsigned version, unsigned value,
                                    int layout, size_t count) {
    const unsigned cd[] = {version, value, 4, data_bytes};
    uint8_t expected[data_bytes];
    CHECK(plait_encode(layout, plain, data_bytes, expected, 4) == PLAIT_OK);

    void *buf = pipeline_buffer(plain);
    size_t buf_size = data_bytes + slack;
    CHECK(filter(0, count, cd, data_bytes, &buf_size, &buf) == data_bytes);
    CHECK(buf_size >= data_bytes);
    CHECK(memcmp(buf, expected, data_bytes) == 0);

    void *again = pipeline_buffer(buf);
    H5free_memory(buf);
    buf_size = data_bytes + slack;
    CHECK(filter(H5Z_FLAG_REVERSE, count, cd, data_bytes, &buf_size, &again) == data_bytes);
    CHECK(buf_size >= data_bytes);
    CHECK(memcmp(again, plain, data_bytes) == 0);
    H5free_memory(again);
}

/* Each refusal returns 0 and leaves the caller's buffer and its size as
 * they were: HDF5 then reports the error and frees what it owns. */
static void failures_leave_the_buffer(const uint8_t *plain) {
    static const struct {
        size_t count;
        size_t nbytes;
        unsigned flags;
        unsigned cd[5];
    } cases[] = {
        {2, data_bytes, H5Z_FLAG_REVERSE, {1, 0, 4}},                /* too few values */
        {5, data_bytes, H5Z_FLAG_REVERSE, {1, 0, 4, data_bytes, 0}}, /* too many */
        {2, data_bytes, 0, {1, 0, 4}},
        /* A chunk of another length than the recorded one, each mode and
         * both ways: HDF5 would read a whole chunk from the result. */
        {4, data_bytes, H5Z_FLAG_REVERSE, {1, 0, 4, data_bytes + 16}},
        {4, data_bytes, H5Z_FLAG_REVERSE, {1, 1, 4, data_bytes - 16}},
        {4, data_bytes, H5Z_FLAG_REVERSE, {1, 2, 4, data_bytes + 1}},
        {4, data_bytes, 0, {1, 0, 4, data_bytes - 1}},
        {4, data_bytes, 0, {1, 3, 4, data_bytes + 16}},
        {4, data_bytes, H5Z_FLAG_REVERSE, {1, 0, 4, 0}}, /* chunk size 0 */
        {3, data_bytes, H5Z_FLAG_REVERSE, {3, 0, 4}},    /* unknown version */
        {4, data_bytes, H5Z_FLAG_REVERSE, {0, 2, 4, data_bytes}},
        {3, data_bytes, H5Z_FLAG_REVERSE, {1, 7, 4}}, /* unknown mode */
        {3, data_bytes, 0, {1, 4, 4}},                /* the first mode after auto */
        /* Version 2: four values always, layouts 1 to 6. */
        {3, data_bytes, H5Z_FLAG_REVERSE, {2, 2, 4}},
        {3, data_bytes, 0, {2, 1, 4}},
        {4, data_bytes, 0, {2, 0, 4, data_bytes}},
        {4, data_bytes, H5Z_FLAG_REVERSE, {2, 7, 4, data_bytes}},
        {4, data_bytes, 0, {2, 7, 4, data_bytes}},
        {3, data_bytes, 0, {1, 5, 4}}, /* no delta mode in version 1 */
        {4, data_bytes, H5Z_FLAG_REVERSE, {2, 2, 4, data_bytes + 16}},
        {4, data_bytes, 0, {2, 2, 0, data_bytes}},
        {3, data_bytes, 0, {1, 0, 0}},           /* size 0 */
        {3, data_bytes, 0, {1, 0, 0x80000000u}}, /* size 2^31 */
        {3, 0, 0, {1, 0, 4}},                    /* empty chunk */
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        void *buf = pipeline_buffer(plain);
        void *const before = buf;
        size_t buf_size = data_bytes + slack;
        if (filter(cases[i].flags, cases[i].count, cases[i].cd, cases[i].nbytes, &buf_size, &buf) !=
            0) {
            fprintf(stderr, "case %zu: not refused\n", i);
            ++failures;
        }
        CHECK(buf == before);
        CHECK(buf_size == data_bytes + slack);
        CHECK(memcmp(buf, plain, data_bytes) == 0);
        H5free_memory(buf);
    }
    H5Eclear2(H5E_DEFAULT);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    void *plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const void *(*info)(void) = (const void *(*)(void))dlsym(plugin, "H5PLget_plugin_info");
    if (info == NULL) {
        fprintf(stderr, "no H5PLget_plugin_info: %s\n", dlerror());
        return 2;
    }
    const H5Z_class2_t *filter_class = info();
    CHECK(filter_class->id == PLAIT_H5_FILTER_ID);
    filter = filter_class->filter;

    H5open();
    /* The refusals push their reasons on HDF5's error stack; a run shows
     * only this test's own findings. */
    H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
    uint8_t plain[data_bytes];
    for (size_t i = 0; i < data_bytes; ++i)
        plain[i] = (uint8_t)(i * 37 + i / 5);
    static const struct {
        unsigned mode;
        int layout;
    } modes[] = {
        {PLAIT_H5_MODE_BYTE, PLAIT_LAYOUT_BLOCK},
        {PLAIT_H5_MODE_NIBBLE, PLAIT_LAYOUT_NIBBLE},
        {PLAIT_H5_MODE_SHUFFLE, PLAIT_LAYOUT_BYTE},
    };
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        const int layout = modes[i].layout;
        larger_buffer_both_ways(plain, PLAIT_H5_FORMAT_VERSION, (unsigned)layout, layout, 4);
        for (size_t count = 3; count <= 4; ++count)
            larger_buffer_both_ways(plain, PLAIT_H5_FORMAT_VERSION_1, modes[i].mode, layout, count);
    }
    /* The delta layouts follow auto in version 2's numbers. */
    larger_buffer_both_ways(plain, PLAIT_H5_FORMAT_VERSION, PLAIT_H5_LAYOUT_BYTE_DELTA,
                            PLAIT_LAYOUT_BYTE_DELTA, 4);
    larger_buffer_both_ways(plain, PLAIT_H5_FORMAT_VERSION, PLAIT_H5_LAYOUT_NIBBLE_DELTA,
                            PLAIT_LAYOUT_NIBBLE_DELTA, 4);
    failures_leave_the_buffer(plain);
    dlclose(plugin);
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures != 0;
}
