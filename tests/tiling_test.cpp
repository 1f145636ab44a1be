// The edges of the tiled layouts: the plain kernels of sizes 3, 8 and 16, their
// AVX2 form and the generic loops move whole tiles of elements at a time and
// the rest one element at a time, and the generic loops cut elements into
// column groups (32 bytes wide, 16 in the AVX2 form, which hands the last
// tiles to the plain ones where its wider reads would pass the end). Every case is checked against
// the reference layout.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernel_list.h"
#include "kernel_pairs.h"
#include "kernels.h"
#include "oracle.h"
#include "support.h"
#include "tables.h"

namespace {

using oracle::bytes;

struct tiled {
    std::string name;
    transform_fn *encode;
    transform_fn *decode;
    uint32_t size;
    uint32_t tile;  // elements moved together
    plait::tier tier = plait::tier::plain;
};

// GoogleTest lists the parameter beside each case; its bytes would say nothing.
void PrintTo(const tiled &k, std::ostream *os) {
    *os << k.name << " (size " << k.size << ", tile " << k.tile << ")";
}

std::vector<tiled> all_tiled() {
    std::vector<tiled> v = {
        {"plain3", byte_encode_3, byte_decode_3, 3, 32},
        {"plain8", byte_encode_8, byte_decode_8, 8, 64},
        {"plain16", byte_encode_16, byte_decode_16, 16, 64},
#if PLAIT_X86_64
        {"avx2_16", byte_encode_16_avx2, byte_decode_16, 16, 64, plait::tier::avx2},
        {"avx512_16", byte_encode_16_avx512, byte_decode_16_avx512, 16, 64, plait::tier::avx512},
#endif
    };
    // Below, at and above the column groups of 16 (AVX2) and 32 bytes, and a
    // few hundred.
    for (uint32_t e : {5u, 6u, 7u, 9u, 12u, 15u, 17u, 24u, 31u, 32u, 33u, 48u, 63u, 64u, 65u, 100u,
                       257u, 300u}) {
        v.push_back(
            {"generic" + std::to_string(e), byte_encode_generic, byte_decode_generic, e, 64});
#if PLAIT_X86_64
        v.push_back({"generic_avx2_" + std::to_string(e), byte_encode_generic,
                     byte_decode_generic_avx2, e, 64, plait::tier::avx2});
        v.push_back({"generic_avx512_" + std::to_string(e), byte_encode_generic,
                     byte_decode_generic_avx512, e, 64, plait::tier::avx512});
#endif
    }
    // Only what this processor runs is registered.
    std::erase_if(v, [](const tiled &k) { return !support::runs_here(k.tier); });
    return v;
}

class Tiling : public ::testing::TestWithParam<tiled> {};

INSTANTIATE_TEST_SUITE_P(Tiled, Tiling, ::testing::ValuesIn(all_tiled()),
                         [](const auto &info) { return info.param.name; });

// Element counts just below, at and above one and two tiles (fewer than a tile
// means no tile at all), and 64 tiles (streams of 4 KiB for the generic
// loops, which then copy the streams in runs first), each with no tail and
// with the longest tail.
TEST_P(Tiling, EdgesMatchReferenceAndRoundTrip) {
    const tiled &k = GetParam();
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const uint32_t t = k.tile;
    for (uint32_t elements : {t - 1, t, t + 1, 2 * t - 1, 2 * t, 2 * t + 1, 3 * t + 5, 64 * t})
        for (uint32_t tail : {0u, k.size - 1}) {
            const std::size_t n = std::size_t{elements} * k.size + tail;
            const bytes in = support::random_bytes(n);
            const std::size_t in_align = n % 16, out_align = (n / 16 + 3) % 16;
            bool ok = false;
            const bytes enc = support::run_kernel(k.encode, in, k.size, in_align, out_align, &ok);
            ASSERT_TRUE(ok) << "encode n=" << n;
            ASSERT_EQ(enc, oracle::byte_encode(in, k.size)) << "n=" << n;
            const bytes dec = support::run_kernel(k.decode, enc, k.size, out_align, in_align, &ok);
            ASSERT_TRUE(ok) << "decode n=" << n;
            ASSERT_EQ(dec, in) << "n=" << n;
        }
}

}  // namespace
