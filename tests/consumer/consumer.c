/* Calls the four operations through the installed header and library. */
#include <plait.h>
#include <stdio.h>
#include <string.h>

enum { length = 1003 };

int main(void) {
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
    return 0;
}
