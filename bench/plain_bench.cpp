// The plain kernels, and the generic loops at the sizes users store most
// often without a kernel of their own (odd records, 12-byte triples, 32-byte
// records).
#include "bench_util.h"
#include "kernel_list.h"
#include "tables.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain) bench::register_transform("plain", k.name, k.fn, k.size);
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
