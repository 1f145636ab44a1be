// The block, byte and nibble families over the plain traits
// (plain_traits.h), at 1, 2 and 4 blocks per register, against the
// reference layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_family.h"
#include "kernel_pairs.h"
#include "nibble_family.h"
#include "plain_traits.h"
#include "shuffle_family.h"

namespace {

// The last branch takes every size other than 2 and 4; this file instantiates it for 8 only.
template <unsigned E>
transform_fn *plain_kernel(bool encode) {
    if constexpr (E == 2)
        return encode ? byte_encode_2 : byte_decode_2;
    else if constexpr (E == 4)
        return encode ? byte_encode_4 : byte_decode_4;
    else
        return encode ? byte_encode_8 : byte_decode_8;
}

template <unsigned L, unsigned E, plait::vec::streams_of S>
void byte_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::byte_family::encode<plain_traits<L>, E, S>(in, n, out, plain_kernel<E>(true));
}
template <unsigned L, unsigned E, plait::vec::streams_of S>
void byte_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::byte_family::decode<plain_traits<L>, E, S>(in, n, out, plain_kernel<E>(false));
}
template <unsigned L, unsigned E>
void nibble_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::nibble_family::encode<plain_traits<L>, E>(in, n, out, plain_kernel<E>(true));
}
template <unsigned L, unsigned E>
void nibble_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::nibble_family::decode<plain_traits<L>, E>(in, n, out, plain_kernel<E>(false));
}
// The byte layout's sizes 3 and 5 over the byte family's loops.
template <unsigned L, unsigned E>
void shuffle_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    using T = plait::shuffle_family::shuffle_traits<plain_traits<L>>;
    plait::byte_family::encode<T, E, plait::vec::streams_of::buffer>(in, n, out, nullptr);
}
template <unsigned L, unsigned E>
void shuffle_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    using T = plait::shuffle_family::shuffle_traits<plain_traits<L>>;
    plait::byte_family::decode<T, E, plait::vec::streams_of::buffer>(in, n, out, nullptr);
}
template <unsigned L, unsigned E>
void add_kernels(std::vector<family_kernel> &v) {
    using plait::vec::streams_of;
    const std::string e = std::to_string(E) + "_lanes" + std::to_string(L);
    v.push_back({"block_" + e, E, plait::layout::blocked,
                 byte_family_encode<L, E, streams_of::blocks>,
                 byte_family_decode<L, E, streams_of::blocks>});
    v.push_back({"byte_" + e, E, plait::layout::byte, byte_family_encode<L, E, streams_of::buffer>,
                 byte_family_decode<L, E, streams_of::buffer>});
    v.push_back({"nibble_" + e, E, plait::layout::nibble, nibble_family_encode<L, E>,
                 nibble_family_decode<L, E>});
}

template <unsigned L>
void add_families(std::vector<family_kernel> &v) {
    add_kernels<L, 2>(v);
    add_kernels<L, 4>(v);
    add_kernels<L, 8>(v);
    // The shuffle family: size 3 at every lane count; size 5, whose
    // instantiations cost the most to compile, where its output registers
    // draw on four registers' lanes.
    const std::string lanes = "_lanes" + std::to_string(L);
    v.push_back({"shuffle_3" + lanes, 3, plait::layout::byte, shuffle_family_encode<L, 3>,
                 shuffle_family_decode<L, 3>});
    if constexpr (L == 4)
        v.push_back({"shuffle_5" + lanes, 5, plait::layout::byte, shuffle_family_encode<L, 5>,
                     shuffle_family_decode<L, 5>});
}

const std::vector<family_kernel> kFamilies = [] {
    std::vector<family_kernel> v;
    add_families<1>(v);
    add_families<2>(v);
    add_families<4>(v);
    return v;
}();

class PlainTraitsFamily : public PlainTraits {};

INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsFamily, ::testing::ValuesIn(kFamilies),
                         [](const auto &info) { return info.param.name; });

// Three steps of the widest (16 blocks at 4 lanes), three blocks and two
// elements: every tail of fewer blocks than a step or a register.
TEST_P(PlainTraitsFamily, ShortLengthsMatchTheReference) {
    lengths_up_to(51 * 16 * GetParam().size + 2 * GetParam().size);
}

// Past 64 KiB size 8's nibble encoder takes its grouped steps; past 32 MiB
// with an aligned output every encoder streams, the byte layout's through
// realigned stores (its streams are an odd number of bytes apart).
TEST_P(PlainTraitsFamily, LongLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const std::size_t block = 16 * GetParam().size;
    // At size 8 the second length is 33555337 bytes, or 4194417 elements and one byte. Stream 1
    // then starts 4194417 bytes into the output, one past a 16-byte boundary, so streaming to it
    // needs the shifted stores that join() makes possible.
    for (std::size_t n :
         {(64u << 10) + 5 * block + 3, (32u << 20) + 7 * block + GetParam().size + 1})
        check(support::random_bytes(n), 0, 0);
}

}  // namespace
