/* A C program that happens to define names the library uses inside, linked
 * with the shipped static library: it links without a clash, and the library
 * keeps its own state (here a claimed "installed" flag, a low level and empty
 * tables would otherwise make the nibble transform write the byte layout or
 * crash). */
#include <plait.h>
#include <stdio.h>
#include <string.h>

int kernels_installed = 1;
int current_cpu_level = 10;
void *installed_tables[108];
int processor_probe;
void byte_encode_4(void) {}

enum { size = 4, length = 16 * size };

int main(void) {
    uint8_t in[length], out[length], expected[length];
    for (int i = 0; i < length; ++i)
        in[i] = (uint8_t)(i * 29 + 7);
    /* One block: stream 2j + h holds nibble h of byte j of the 16 elements,
     * two to a byte, the earlier element in the low half. */
    memset(expected, 0, sizeof expected);
    for (int i = 0; i < length / size; ++i)
        for (int j = 0; j < size; ++j)
            for (int h = 0; h < 2; ++h) {
                const int nibble = (in[i * size + j] >> (4 * h)) & 0xf;
                expected[(2 * j + h) * (length / (2 * size)) + i / 2] |=
                    (uint8_t)(nibble << (4 * (i % 2)));
            }
    nibble_transpose_encode(in, length, out, size);
    if (memcmp(out, expected, length) != 0) {
        fputs("the library used the program's variables instead of its own\n", stderr);
        return 1;
    }
    return 0;
}
