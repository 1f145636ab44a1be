/* The C side of bench/python_bench.py: the best time of one entry-point call
 * on a buffer placed as the Python side places its own (source on a page,
 * destination 2112 bytes into one), so the two differ only by the call.
 *   plait_entry_bench BYTES ELEM_SIZE REPEATS  ->  prints the best seconds */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>

#include "plait.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 4) return 1;
    const size_t bytes = strtoull(argv[1], NULL, 10);
    const uint32_t elem = (uint32_t)strtoul(argv[2], NULL, 10);
    const long repeats = strtol(argv[3], NULL, 10);
    uint8_t *src = aligned_alloc(4096, bytes + 8192);
    uint8_t *dst_page = aligned_alloc(4096, bytes + 8192);
    if (src == NULL || dst_page == NULL) return 2;
    /* numpy asks for huge pages for arrays of 4 MiB and more; so does this
     * side, or the 16 MiB figures would compare page walks. */
    madvise(src, bytes + 8192, MADV_HUGEPAGE);
    madvise(dst_page, bytes + 8192, MADV_HUGEPAGE);
    uint8_t *dst = dst_page + 2112;
    for (size_t i = 0; i < bytes; ++i)
        src[i] = (uint8_t)(i * 2654435761u >> 13);
    byte_transpose_encode(src, (uint32_t)bytes, dst, elem); /* installs the kernels */
    double best = 1e30;
    for (long r = 0; r < repeats; ++r) {
        const double t0 = now();
        byte_transpose_encode(src, (uint32_t)bytes, dst, elem);
        const double t = now() - t0;
        if (t < best) best = t;
    }
    printf("%.9f\n", best);
    free(src);
    free(dst_page);
    return 0;
}
