// The tile family's squares, its whole-element decoders and size 12's
// tiles over the plain traits (plain_traits.h), at 1, 2 and 4 blocks per
// register, against the reference layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generic_loops.h"
#include "plain_traits.h"
#include "tile_family.h"

namespace {

// The squares of the tile family: the size-16 encoder, and any size e.
template <unsigned L, size_t E>
void squares_encode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    plait::tile_family::encode<plain_traits<L>, E>(in, n, out, e);
}
template <unsigned L, size_t E>
void squares_decode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    plait::tile_family::decode<plain_traits<L>, E>(in, n, out, e);
}

// Whole elements of G column groups (e = 16 G), the rest by the element loop.
template <unsigned L, unsigned G>
void whole_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    const size_t done = plait::tile_family::encode_whole<plain_traits<L>, G>(in, n, out);
    plait::generic::encode_rest(in, n, out, 16 * G, done);
}
template <unsigned L, unsigned G>
void whole_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    const size_t done = plait::tile_family::decode_whole<plain_traits<L>, G>(in, n, out);
    plait::generic::decode_rest(in, n, out, 16 * G, done);
}

// Size 12 as three groups of 4 streams, the rest by the element loop.
template <unsigned L>
void tiles_12_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    const size_t done = plait::tile_family::decode_tiles_12<plain_traits<L>>(in, n, out);
    plait::generic::decode_rest(in, n, out, 12, done);
}

// Below, at and above a column group of 16 bytes.
template <unsigned L>
void add_squares(std::vector<family_kernel> &v) {
    const std::string lanes = "_lanes" + std::to_string(L);
    v.push_back({"squares_16" + lanes, 16, plait::layout::byte, squares_encode<L, 16>,
                 squares_decode<L, 0>});
    for (unsigned e : {5u, 12u, 17u, 32u, 33u})
        v.push_back({"squares_" + std::to_string(e) + lanes, e, plait::layout::byte,
                     squares_encode<L, 0>, squares_decode<L, 0>});
    v.push_back(
        {"whole_16" + lanes, 16, plait::layout::byte, whole_encode<L, 1>, whole_decode<L, 1>});
    v.push_back(
        {"whole_32" + lanes, 32, plait::layout::byte, whole_encode<L, 2>, whole_decode<L, 2>});
    v.push_back(
        {"tiles_12" + lanes, 12, plait::layout::byte, squares_encode<L, 0>, tiles_12_decode<L>});
}

const std::vector<family_kernel> kSquares = [] {
    std::vector<family_kernel> v;
    add_squares<1>(v);
    add_squares<2>(v);
    add_squares<4>(v);
    return v;
}();

class PlainTraitsSquares : public PlainTraits {};

INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsSquares, ::testing::ValuesIn(kSquares),
                         [](const auto &info) { return info.param.name; });

// Three runs of 64 elements and one more: runs of one, two and four tiles.
TEST_P(PlainTraitsSquares, LengthsMatchTheReference) {
    lengths_up_to(193 * GetParam().size);
}

// From 16 MiB with an aligned output the whole elements' decoder streams.
TEST_P(PlainTraitsSquares, LongLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const std::size_t e = GetParam().size;
    check(support::random_bytes((16u << 20) + 3 * 64 * e + e + 7), 0, 0);
}

}  // namespace
