// The generic loops serve every element size without a kernel of its own.
// With m = n / e: output[j*m + i] = input[i*e + j], tail copied in place.
#include <cstring>

#include "tables.h"

namespace {

// Sizes 0 and 1 are the identity: 1 by the layout, 0 because there is no
// element to divide the buffer into (only a library caller can pass it).
bool copy_if_identity(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t e) {
    if (e > 1) return false;
    if (n != 0) std::memcpy(out, in, n);
    return true;
}

}  // namespace

extern "C" {

void byte_encode_generic(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    if (copy_if_identity(input, n, output, e)) return;
    const uint32_t m = n / e;
    const uint32_t whole = m * e;
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t j = 0; j < e; ++j) output[j * m + i] = input[i * e + j];
    for (uint32_t k = whole; k < n; ++k) output[k] = input[k];
}

void byte_decode_generic(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    if (copy_if_identity(input, n, output, e)) return;
    const uint32_t m = n / e;
    const uint32_t whole = m * e;
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t j = 0; j < e; ++j) output[i * e + j] = input[j * m + i];
    for (uint32_t k = whole; k < n; ++k) output[k] = input[k];
}

}  // extern "C"
