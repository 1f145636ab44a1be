// The plain generic loops: the shape of generic_loops.h without extra flags.
#include "byte_tiles.h"
#include "generic_loops.h"
#include "kernels.h"

extern "C" {

void byte_encode_generic(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait::generic::encode(input, n, output, e);
}

void byte_decode_generic(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
#if PLAIT_X86_64
    // Sizes made of 16-byte column groups take the SSE2 tiles, which neither
    // stage every stream nor go through a stack tile.
    if (e >= 16 && e % 16 == 0) {
        const size_t done = byte_decode_tiles_columns(input, n / e, output, e);
        plait::generic::decode_rest(input, n, output, e, done);
        return;
    }
#endif
    plait::generic::decode(input, n, output, e);
}

}  // extern "C"
