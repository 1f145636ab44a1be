// The twelve vector kernels.
#include "bench_util.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    const bench::fixed_kernel vector[] = {
        {"byte_encode_2_vec", byte_encode_2_vec, 2},
        {"byte_decode_2_vec", byte_decode_2_vec, 2},
        {"byte_encode_4_vec", byte_encode_4_vec, 4},
        {"byte_decode_4_vec", byte_decode_4_vec, 4},
        {"byte_encode_8_vec", byte_encode_8_vec, 8},
        {"byte_decode_8_vec", byte_decode_8_vec, 8},
        {"nibble_encode_2_vec", nibble_encode_2_vec, 2},
        {"nibble_decode_2_vec", nibble_decode_2_vec, 2},
        {"nibble_encode_4_vec", nibble_encode_4_vec, 4},
        {"nibble_decode_4_vec", nibble_decode_4_vec, 4},
        {"nibble_encode_8_vec", nibble_encode_8_vec, 8},
        {"nibble_decode_8_vec", nibble_decode_8_vec, 8},
    };
    bench::register_kernels("vector", vector);
    return true;
}();

}  // namespace
