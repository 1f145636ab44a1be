// The plain generic loops: the shape of generic_loops.h without extra flags.
#include "generic_loops.h"
#include "kernels.h"

extern "C" {

void byte_encode_generic(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait::generic::encode(input, n, output, e);
}

void byte_decode_generic(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait::generic::decode(input, n, output, e);
}

}  // extern "C"
