// The plain kernels' SSE2 tiles (byte_tiles.h), from tile_family.h.
#include "byte_tiles.h"
#include "tile_family.h"
#include "transpose_sse2.h"

namespace {

using V = plait::vec::sse2_traits;
namespace tf = plait::tile_family;

}  // namespace

// Tiles: the fewest elements that fill an even number of registers (size 3:
// 32 elements in 6). Size 3 needs no group: its m is never a multiple of 4 KiB
// for a power-of-two n, so its streams spread over the cache sets.
size_t byte_encode_tiles_3(const uint8_t *in, size_t m, uint8_t *out) {
    return tf::encode_tiles<V, 3, 32, 1>(in, m, out);
}
size_t byte_decode_tiles_3(const uint8_t *in, size_t m, uint8_t *out) {
    return tf::decode_tiles<V, 3, 32, 1>(in, m, out);
}
size_t byte_encode_tiles_8(const uint8_t *in, size_t m, uint8_t *out) {
    return tf::encode_tiles<V, 8, 16, 4>(in, m, out);
}
size_t byte_decode_tiles_8(const uint8_t *in, size_t m, uint8_t *out) {
    return tf::decode_tiles<V, 8, 16, 4>(in, m, out);
}
size_t byte_encode_tiles_16(const uint8_t *in, size_t m, uint8_t *out) {
    return tf::encode_runs<V, 16>(in, m * 16, out, 16);
}
size_t byte_decode_tiles_16(const uint8_t *in, size_t m, uint8_t *out) {
    return tf::decode_columns_16<V, 4>(in, m, out, 16);
}
size_t byte_decode_tiles_columns(const uint8_t *in, size_t m, uint8_t *out, size_t e) {
    return tf::decode_columns_16<V, 4>(in, m, out, e);
}
