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
    std::string name;  // the encoder's, e.g. block_encode_4_vec or byte_encode_generic_e12
    uint32_t size;     // the element size it runs at
    bool any_size;     // an entry for any size (kAnySize), run at this one
    plait::layout writes;
    plait::tier tier;
    transform_fn *encode;
    transform_fn *decode;
    reference_fn *reference_encode;
    reference_fn *reference_decode;
};

// Whether this processor runs a tier's kernels: the AVX2 tier needs AVX2,
// Whether this processor runs a tier's kernels: the AVX2 tier needs AVX2,
// the AVX-512 tier AVX-512 F and BW, as the installation checks; the NEON
// tier runs on every aarch64 processor. Tests of the kernels it does not run
// are not registered.
inline bool runs_here(plait::tier t) {
    const cpu_facts facts = processor_facts();
    return (t != plait::tier::avx2 || facts.runs_avx2) &&
           (t != plait::tier::avx512 || facts.runs_avx512);
}

inline void PrintTo(const kernel_pair &k, std::ostream *os) {
    *os << k.name;
}

// The nibble-delta layout is the byte-delta layout at sizes without nibble
// streams, where its loops for any size run.
inline bool has_nibbles(std::size_t e) {
    return e == 2 || e == 4 || e == 8;
}
inline oracle::bytes nibble_delta_encode(const oracle::bytes &in, std::size_t e) {
    return has_nibbles(e) ? oracle::nibble_delta_encode(in, e) : oracle::byte_delta_encode(in, e);
}
inline oracle::bytes nibble_delta_decode(const oracle::bytes &in, std::size_t e) {
    return has_nibbles(e) ? oracle::nibble_delta_decode(in, e) : oracle::byte_delta_decode(in, e);
}
inline oracle::bytes byte_delta_decode(const oracle::bytes &in, std::size_t e) {
    return oracle::byte_delta_decode(in, e);
}

inline reference_fn *reference_encoder(plait::layout l) {
    switch (l) {
        case plait::layout::byte:
            return oracle::byte_encode;
        case plait::layout::blocked:
            return oracle::blocked_encode;
        case plait::layout::nibble:
            return oracle::nibble_encode;
        case plait::layout::byte_delta:
            return oracle::byte_delta_encode;
        case plait::layout::nibble_delta:
            return nibble_delta_encode;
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
        case plait::layout::byte_delta:
            return byte_delta_decode;
        case plait::layout::nibble_delta:
            return nibble_delta_decode;
    }
    std::abort();
}

// The sizes an entry for any size is paired at: the identity, below one
// 16-byte column group, at and past one and two groups.
inline constexpr uint32_t kAnySizes[] = {1, 5, 12, 17, 32, 33};

// Every kernel of the list that keep() accepts, paired with the kernel of
// the other direction of its slot and tier, or, where its tier has only one
// direction (an AVX2 form that measured faster one way only), with the plain
// kernel of the other direction; an entry for any size once per size of
// kAnySizes. A kernel with no partner at all is a fault of the list.
template <typename Keep>
std::vector<kernel_pair> kernel_pairs(Keep keep) {
    using plait::direction;
    std::vector<kernel_pair> pairs;
    for (const plait::kernel_info &k : plait::kernel_list) {
        if (!keep(k)) continue;
        const direction other = k.dir == direction::encode ? direction::decode : direction::encode;
        const plait::kernel_info *partner = plait::find_kernel(k.size, other, k.writes, k.tier);
        // A decoder with an encoder in its own tier is that encoder's pair.
        if (k.dir == direction::decode && partner != nullptr) continue;
        if (partner == nullptr)
            partner = plait::find_kernel(k.size, other, k.writes, plait::tier::plain);
        if (partner == nullptr) std::abort();
        const plait::kernel_info &enc = k.dir == direction::encode ? k : *partner;
        const plait::kernel_info &dec = k.dir == direction::encode ? *partner : k;
        auto add = [&](std::string name, uint32_t size, bool any) {
            pairs.push_back({std::move(name), size, any, k.writes, k.tier, enc.fn, dec.fn,
                             reference_encoder(k.writes), reference_decoder(k.writes)});
        };
        if (k.size != plait::kAnySize) {
            add(k.name, k.size, false);
            continue;
        }
        for (uint32_t size : kAnySizes)
            add(std::string(k.name) + "_e" + std::to_string(size), size, true);
    }
    return pairs;
}

}  // namespace support

#endif
