// The plain delta passes, one byte at a time: the plain and portable tiers'.
#include "delta_passes.h"

extern "C" {

void delta_encode_plain(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = src[i];
        dst[i] = static_cast<uint8_t>(x - prev);
        prev = x;
    }
}

uint8_t running_sum_plain(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = carry = static_cast<uint8_t>(carry + src[i]);
    return carry;
}

}  // extern "C"
