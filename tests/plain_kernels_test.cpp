// The plain kernels and the plain generic loops against the reference layout.
#include <gtest/gtest.h>

#include "kernel_pairs.h"
#include "oracle.h"
#include "support.h"

namespace {

using oracle::bytes;

using support::kernel_pair;

// Picks the kernels by tier alone, so any-size kernels sit beside the fixed ones; a test over this
// list must therefore pass the pair's own size.
const std::vector<kernel_pair> kPlain =
    support::kernel_pairs([](const plait::kernel_info &k) { return k.tier == plait::tier::plain; });

// The plain kernels of one fixed element size, which ignore the argument.
const std::vector<kernel_pair> kPlainFixed = support::kernel_pairs([](const plait::kernel_info &k) {
    return k.tier == plait::tier::plain && k.size != plait::kAnySize;
});

class PlainKernel : public ::testing::TestWithParam<kernel_pair> {};

INSTANTIATE_TEST_SUITE_P(AllSizes, PlainKernel, ::testing::ValuesIn(kPlain),
                         [](const auto &info) { return info.param.name; });

// Deriving gives a second suite with its own parameter list. Tests registered on the base with
// TEST_P do not run again here.
class FixedSizePlainKernel : public PlainKernel {};

INSTANTIATE_TEST_SUITE_P(FixedSizes, FixedSizePlainKernel, ::testing::ValuesIn(kPlainFixed),
                         [](const auto &info) { return info.param.name; });

// Dense at the small lengths where m and the tail change, every alignment of
// input and output, and a full chunk's worth further up.
TEST_P(PlainKernel, MatchesReferenceAndRoundTrips) {
    const kernel_pair &k = GetParam();
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    for (std::size_t n = 0; n <= 3000; ++n) {
        const bytes in = support::random_bytes(n);
        // The input alignment moves with every length and the output alignment once per 16
        // lengths, so any 256 consecutive lengths meet all 256 pairs. At n = 35 they are 3 and 2.
        const std::size_t in_align = n % 16, out_align = (n / 16) % 16;
        bool ok = false;
        const bytes enc = support::run_kernel(k.encode, in, k.size, in_align, out_align, &ok);
        ASSERT_TRUE(ok) << "encode n=" << n;
        ASSERT_EQ(enc, k.reference_encode(in, k.size)) << "n=" << n;
        // Decoding swaps the two alignments, so the encoded bytes are read at the offset they were
        // written to.
        const bytes dec = support::run_kernel(k.decode, enc, k.size, out_align, in_align, &ok);
        ASSERT_TRUE(ok) << "decode n=" << n;
        ASSERT_EQ(dec, in) << "n=" << n;
    }
}

TEST_P(PlainKernel, EveryAlignmentGivesTheSameBytes) {
    const kernel_pair &k = GetParam();
    // Five runs of 16 elements plus the longest possible tail: size 4 gives 323 bytes, which is 80
    // elements and 3 bytes over.
    const bytes in = support::random_bytes(16 * k.size * 5 + k.size - 1);
    const bytes expected = k.reference_encode(in, k.size);
    for (std::size_t ia = 0; ia < 16; ++ia)
        for (std::size_t oa = 0; oa < 16; ++oa) {
            bool ok = false;
            ASSERT_EQ(support::run_kernel(k.encode, in, k.size, ia, oa, &ok), expected);
            ASSERT_TRUE(ok);
            ASSERT_EQ(support::run_kernel(k.decode, expected, k.size, ia, oa, &ok), in);
            ASSERT_TRUE(ok);
        }
}

TEST_P(FixedSizePlainKernel, IgnoresTheElementSizeArgument) {
    const kernel_pair &k = GetParam();
    const bytes in = support::random_bytes(1000 + k.size / 2);
    const bytes expected = k.reference_encode(in, k.size);
    // At most one of these values can equal the kernel's real size, so a kernel that used its
    // argument would lay out the bytes differently or, at 0, divide by zero.
    for (uint32_t arg : {0u, 1u, 7u, 16u, 99u}) {
        bool ok = false;
        EXPECT_EQ(support::run_kernel(k.encode, in, arg, 3, 5, &ok), expected) << arg;
        EXPECT_TRUE(ok) << arg;
        EXPECT_EQ(support::run_kernel(k.decode, expected, arg, 5, 3, &ok), in) << arg;
        EXPECT_TRUE(ok) << arg;
    }
}

TEST_P(PlainKernel, FullChunkRoundTrips) {
    const kernel_pair &k = GetParam();
    // 16 MiB. The kernels are called directly on vectors here, so only the bytes are compared, at
    // whatever alignment the allocator gives.
    const bytes in = support::random_bytes(16u << 20);
    bytes enc(in.size()), dec(in.size());
    k.encode(in.data(), in.size(), enc.data(), k.size);
    ASSERT_EQ(enc, k.reference_encode(in, k.size));
    k.decode(enc.data(), enc.size(), dec.data(), k.size);
    ASSERT_EQ(dec, in);
}

// A sub-range is laid out as a buffer of its own and nothing around it moves.
TEST_P(PlainKernel, SubRangeIsABufferOfItsOwn) {
    const kernel_pair &k = GetParam();
    const bytes in = support::random_bytes(400);
    // Nine elements and one more byte from an odd offset; size 4 covers bytes 37 to 73. The range
    // must end within the 400 bytes, which holds for sizes up to 40.
    const std::size_t from = 37, to = 37 + 9 * k.size + 1;
    // The filler marks bytes the kernel has not written; the loop below expects it everywhere
    // outside the range.
    bytes out(in.size(), 0x5a);
    k.encode(in.data() + from, to - from, out.data() + from, k.size);
    const bytes expected = k.reference_encode(oracle::slice(in, from, to), k.size);
    EXPECT_EQ(oracle::slice(out, from, to), expected);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i < from || i >= to) {
            ASSERT_EQ(out[i], 0x5a) << i;
        }
    }
}

TEST_P(PlainKernel, ZeroLengthTouchesNothing) {
    const kernel_pair &k = GetParam();
    for (transform_fn *fn : {k.encode, k.decode}) {
        bool ok = false;
        EXPECT_TRUE(support::run_kernel(fn, {}, k.size, 0, 0, &ok).empty());
        EXPECT_TRUE(ok);
    }
}

// Hand-worked layouts: streams, then the tail in place.
struct example {
    const char *name;
    transform_fn *encode;
    transform_fn *decode;
    bytes input;
    bytes encoded;
};

bytes seq(uint8_t first, uint8_t count) {
    bytes v;
    for (uint8_t i = 0; i < count; ++i)
        v.push_back(static_cast<uint8_t>(first + i));
    return v;
}

// A plain TEST can share the name because the parameterized suite is registered with its AllSizes
// prefix.
TEST(PlainKernel, HandWorkedLayouts) {
    bytes e16_in = oracle::concat(oracle::concat(seq(0x40, 16), seq(0x60, 16)), {0xf0, 0xf1, 0xf2});
    bytes e16_out;
    // Two whole elements make each of the 16 streams two bytes long: byte j of the first element,
    // then byte j of the second.
    for (uint8_t j = 0; j < 16; ++j) {
        e16_out.push_back(static_cast<uint8_t>(0x40 + j));
        e16_out.push_back(static_cast<uint8_t>(0x60 + j));
    }
    e16_out.insert(e16_out.end(), {0xf0, 0xf1, 0xf2});
    // In "e4 n10" there are m = 2 elements, so byte 1 of element 1 (0x21) goes to 1 * 2 + 1 = 3,
    // while 0x30 and 0x31 stay at 8 and 9.
    const example cases[] = {
        {"e4 n10",
         byte_encode_4,
         byte_decode_4,
         {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31},
         {0x10, 0x20, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23, 0x30, 0x31}},
        {"e3 n11",
         byte_encode_3,
         byte_decode_3,
         {0xa0, 0xa1, 0xa2, 0xb0, 0xb1, 0xb2, 0xc0, 0xc1, 0xc2, 0xd0, 0xd1},
         {0xa0, 0xb0, 0xc0, 0xa1, 0xb1, 0xc1, 0xa2, 0xb2, 0xc2, 0xd0, 0xd1}},
        {"e2 n8",
         byte_encode_2,
         byte_decode_2,
         {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41},
         {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41}},
        {"e16 n35", byte_encode_16, byte_decode_16, e16_in, e16_out},
        {"e8 n3 is all tail", byte_encode_8, byte_decode_8, {1, 2, 3}, {1, 2, 3}},
        {"e4 n7 one element", byte_encode_4, byte_decode_4, seq(0, 7), seq(0, 7)},
    };
    for (const example &c : cases) {
        bytes out(c.input.size());
        // Size 0 is passed because these kernels have their size built in.
        c.encode(c.input.data(), c.input.size(), out.data(), 0);
        EXPECT_EQ(out, c.encoded) << c.name;
        // Decodes the table's bytes rather than the encoder's result, so an encoder fault cannot
        // hide or cause a decoder one.
        c.decode(c.encoded.data(), c.encoded.size(), out.data(), 0);
        EXPECT_EQ(out, c.input) << c.name;
    }
}

// Encoding two halves on their own is not encoding the whole: the layout
// depends on the length of the buffer.
TEST(PlainKernel, LayoutDependsOnTheBufferLength) {
    const bytes in = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
    bytes halves(8);
    byte_encode_2(in.data(), 4, halves.data(), 2);
    byte_encode_2(in.data() + 4, 4, halves.data() + 4, 2);
    // Each half has m = 2, so 0x11 follows 0x20; over all 8 bytes m = 4 and 0x30 would come there.
    // Decoding must therefore use the same buffer length as encoding.
    EXPECT_EQ(halves, (bytes{0x10, 0x20, 0x11, 0x21, 0x30, 0x40, 0x31, 0x41}));
}

}  // namespace
