/* One cell of the instruction counts (bench/qemu/insn_count.sh): calls
 *   insn_cell LAYOUT encode|decode SIZE LENGTH CALLS
 * of plait_encode or plait_decode on LENGTH bytes, CALLS times, under the
 * tier PLAIT_TIER names. The script takes the difference of two call counts,
 * so that starting the program and the installation drop out. */
#include <plait.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: insn_cell LAYOUT encode|decode SIZE LENGTH CALLS\n");
        return 2;
    }
    const int layout = atoi(argv[1]);
    const int encode = strcmp(argv[2], "encode") == 0;
    const size_t size = strtoul(argv[3], NULL, 10), n = strtoul(argv[4], NULL, 10);
    const long calls = atol(argv[5]);
    /* Page-aligned, so that every run sees the same alignments. */
    unsigned char *in = aligned_alloc(4096, n + 4096), *out = aligned_alloc(4096, n + 4096);
    if (in == NULL || out == NULL) return 1;
    for (size_t i = 0; i < n; ++i)
        in[i] = (unsigned char)(i * 131 + (i >> 7));
    plait_kernel_tier(); /* installs before the calls counted */
    for (long c = 0; c < calls; ++c) {
        const int rc = encode ? plait_encode(layout, in, n, out, size)
                              : plait_decode(layout, in, n, out, size);
        if (rc != PLAIT_OK) return 1;
    }
    printf("%s %u\n", plait_kernel_tier(), out[n / 2]);
    return 0;
}
