// The kernel list as encode/decode pairs of one slot, with the reference of
// the layout they write: the kernel tests and the fuzz target iterate these,
// so a kernel added to the list is tested without another line here.
#ifndef PLAIT_TESTS_KERNEL_PAIRS_H
#define PLAIT_TESTS_KERNEL_PAIRS_H

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "cpu_probe.h"
#include "kernel_list.h"
#include "oracle.h"

namespace support {

using reference_fn = oracle::bytes(const oracle::bytes &, std::size_t);

struct kernel_pair {
    std::string name;  // the encoder's, e.g. byte_encode_4_vec
    uint32_t size;
    plait::layout writes;
    plait::tier tier;
    transform_fn *encode;
    transform_fn *decode;
    reference_fn *reference_encode;
    reference_fn *reference_decode;
};

// Whether this processor runs a tier's kernels: the AVX2 tier needs AVX2,
// as the installation checks. Tests skip the kernels it does not run.
inline bool runs_here(plait::tier t) {
    return t != plait::tier::avx2 || cpu_runs_avx2_with(&processor_probe);
}

inline void PrintTo(const kernel_pair &k, std::ostream *os) {
    *os << k.name;
}

inline reference_fn *reference_encoder(plait::layout l) {
    switch (l) {
        case plait::layout::byte:
            return oracle::byte_encode;
        case plait::layout::blocked:
            return oracle::blocked_encode;
        case plait::layout::nibble:
            return oracle::nibble_encode;
    }
    std::abort();
}

inline reference_fn *reference_decoder(plait::layout l) {
    switch (l) {
        case plait::layout::byte:
            return oracle::byte_decode;
        case plait::layout::blocked:
            return oracle::blocked_decode;
        case plait::layout::nibble:
            return oracle::nibble_decode;
    }
    std::abort();
}

// Every encoder of the list that keep() accepts, with its decoder. An
// encoder without a decoder of the same slot and tier is a fault of the list.
template <typename Keep>
std::vector<kernel_pair> kernel_pairs(Keep keep) {
    std::vector<kernel_pair> pairs;
    for (const plait::kernel_info &k : plait::kernel_list) {
        if (k.dir != plait::direction::encode || !keep(k)) continue;
        const plait::kernel_info *dec =
            plait::find_kernel(k.size, plait::direction::decode, k.writes, k.tier);
        if (dec == nullptr) std::abort();
        pairs.push_back({k.name, k.size, k.writes, k.tier, k.fn, dec->fn,
                         reference_encoder(k.writes), reference_decoder(k.writes)});
    }
    return pairs;
}

}  // namespace support

#endif
