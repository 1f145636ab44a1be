// The delta passes and the one-pass byte-delta kernels over the plain
// traits (plain_traits.h), at 1, 2 and 4 blocks per register, against the
// byte-delta reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delta_family.h"
#include "plain_traits.h"

namespace {

// The delta passes, as a buffer's one stream (the delta layouts at size 1),
// and the one-pass byte-delta kernels.
template <unsigned L>
void delta_pass(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::encode<plain_traits<L>>(in, n, out, 0);
}
template <unsigned L>
void running_sum_pass(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::running_sum<plain_traits<L>>(in, n, out, 0);
}
template <unsigned L, unsigned E>
void byte_delta_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::byte_delta_encode<plain_traits<L>, E>(in, n, out);
}
template <unsigned L, unsigned E>
void byte_delta_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::byte_delta_decode<plain_traits<L>, E>(in, n, out);
}

struct delta_kernel {
    std::string name;
    unsigned size;
    transform_fn *encode;
    transform_fn *decode;
};

void PrintTo(const delta_kernel &k, std::ostream *os) {
    *os << k.name;
}

template <unsigned L>
void add_deltas(std::vector<delta_kernel> &v) {
    const std::string lanes = "_lanes" + std::to_string(L);
    v.push_back({"passes" + lanes, 1, delta_pass<L>, running_sum_pass<L>});
    v.push_back({"byte_delta_2" + lanes, 2, byte_delta_encode<L, 2>, byte_delta_decode<L, 2>});
    v.push_back({"byte_delta_4" + lanes, 4, byte_delta_encode<L, 4>, byte_delta_decode<L, 4>});
    v.push_back({"byte_delta_8" + lanes, 8, byte_delta_encode<L, 8>, byte_delta_decode<L, 8>});
}

const std::vector<delta_kernel> kDeltas = [] {
    std::vector<delta_kernel> v;
    add_deltas<1>(v);
    add_deltas<2>(v);
    add_deltas<4>(v);
    return v;
}();

class PlainTraitsDelta : public ::testing::TestWithParam<delta_kernel> {};

INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsDelta, ::testing::ValuesIn(kDeltas),
                         [](const auto &info) { return info.param.name; });

// Every length through three steps of two registers at 4 lanes and a few
// elements, each at another pair of alignments, against the byte-delta
// reference (a single stream for the passes).
TEST_P(PlainTraitsDelta, LengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const delta_kernel &k = GetParam();
    for (std::size_t n = 0; n <= 3 * 128 * k.size + 3 * k.size + 1; ++n) {
        const bytes in = support::random_bytes(n);
        bool ok = false;
        ASSERT_EQ(support::run_kernel(k.encode, in, k.size, n % 16, (n / 16 + 5) % 16, &ok),
                  oracle::byte_delta_encode(in, k.size))
            << "encode n=" << n;
        ASSERT_TRUE(ok) << "encode wrote outside or left bytes unwritten, n=" << n;
        ASSERT_EQ(support::run_kernel(k.decode, in, k.size, (n + 3) % 16, n % 16, &ok),
                  oracle::byte_delta_decode(in, k.size))
            << "decode n=" << n;
        ASSERT_TRUE(ok) << "decode wrote outside or left bytes unwritten, n=" << n;
    }
}

}  // namespace
