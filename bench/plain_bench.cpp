// The plain kernels, and the generic loops at the sizes users store most
// often without a kernel of their own (odd records, 12-byte triples, 32-byte
// records).
#include "bench_util.h"
#include "tables.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    const bench::fixed_kernel plain[] = {
        {"byte_encode_2", byte_encode_2, 2},    {"byte_decode_2", byte_decode_2, 2},
        {"byte_encode_3", byte_encode_3, 3},    {"byte_decode_3", byte_decode_3, 3},
        {"byte_encode_4", byte_encode_4, 4},    {"byte_decode_4", byte_decode_4, 4},
        {"byte_encode_8", byte_encode_8, 8},    {"byte_decode_8", byte_decode_8, 8},
        {"byte_encode_16", byte_encode_16, 16}, {"byte_decode_16", byte_decode_16, 16},
    };
    bench::register_kernels("plain", plain);
    for (uint32_t size : {5u, 6u, 7u, 12u, 32u}) {
        const std::string suffix = "_e" + std::to_string(size);
        bench::register_transform("generic", "byte_encode_generic" + suffix, byte_encode_generic,
                                  size);
        bench::register_transform("generic", "byte_decode_generic" + suffix, byte_decode_generic,
                                  size);
    }
    return true;
}();

}  // namespace
