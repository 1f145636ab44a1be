/* Calls the operations through the installed header and library. */
#include <plait.h>
#include <stdio.h>
#include <string.h>

enum { length = 1003 };

int main(int argc, char **argv) {
    static uint8_t data[length], packed[length], restored[length];
    for (int i = 0; i < length; ++i)
        data[i] = (uint8_t)(i * 37 + (i >> 3));

    byte_transpose_encode(data, length, packed, 4);
    /* Stream 0 starts with byte 0 of elements 0 and 1. */
    if (packed[0] != data[0] || packed[1] != data[4]) {
        fputs("byte_transpose_encode did not transpose\n", stderr);
        return 1;
    }
    for (uint32_t e = 1; e <= 17; ++e) {
        byte_transpose_encode(data, length, packed, e);
        byte_transpose_decode(packed, length, restored, e);
        if (memcmp(restored, data, length) != 0) {
            fprintf(stderr, "byte round trip failed at element size %u\n", (unsigned)e);
            return 1;
        }
        nibble_transpose_encode(data, length, packed, e);
        nibble_transpose_decode(packed, length, restored, e);
        if (memcmp(restored, data, length) != 0) {
            fprintf(stderr, "nibble round trip failed at element size %u\n", (unsigned)e);
            return 1;
        }
    }
    /* The common shuffle by name: 1003 bytes of 4-byte elements are 250
     * elements, so stream 1 starts at offset 250 with byte 1 of element 0. */
    if (plait_encode(PLAIT_LAYOUT_BYTE, data, length, packed, 4) != PLAIT_OK ||
        packed[1] != data[4] || packed[250] != data[1] || packed[1002] != data[1002]) {
        fputs("plait_encode did not write the byte layout\n", stderr);
        return 1;
    }
    if (plait_decode(PLAIT_LAYOUT_BYTE, packed, length, restored, 4) != PLAIT_OK ||
        memcmp(restored, data, length) != 0) {
        fputs("plait_decode did not restore the byte layout\n", stderr);
        return 1;
    }
    if (plait_encode(PLAIT_LAYOUT_BYTE, data, length, data, 4) != PLAIT_ERROR_OVERLAP) {
        fputs("plait_encode accepted overlapping buffers\n", stderr);
        return 1;
    }
    /* The version the library reports is the one installed (run.sh passes it). */
    if (argc > 1 && strcmp(plait_version(), argv[1]) != 0) {
        fprintf(stderr, "plait_version() is %s, not %s\n", plait_version(), argv[1]);
        return 1;
    }
    return 0;
}
