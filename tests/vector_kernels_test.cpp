// The kernels of every tier beyond the plain one against the reference
// layouts: block-then-leftover or the byte layout for the byte kernels, nibble
// streams for the nibble ones; the loops for any size at several sizes.
#include <gtest/gtest.h>

#include <string>

#include "kernel_pairs.h"
#include "oracle.h"
#include "support.h"

namespace {

using oracle::bytes;

using support::kernel_pair;

// Every kernel beyond the plain tier that this processor runs: the block,
// byte and nibble layouts of every tier's vector kernels. The others are not
// registered at all.
const std::vector<kernel_pair> kVector = support::kernel_pairs([](const plait::kernel_info &k) {
    return k.tier != plait::tier::plain && support::runs_here(k.tier);
});

// Those of one fixed element size, which ignore the element size argument.
const std::vector<kernel_pair> kVectorFixed =
    support::kernel_pairs([](const plait::kernel_info &k) {
        return k.tier != plait::tier::plain && support::runs_here(k.tier) &&
               k.size != plait::kAnySize;
    });

class VectorKernel : public ::testing::TestWithParam<kernel_pair> {
  protected:
    // Encodes and decodes in at the given alignments and checks both against
    // the reference; the decoder also gets the raw input, so that it is checked
    // on its own and not only as the encoder's inverse.
    void check(const bytes &in, std::size_t in_align, std::size_t out_align,
               uint32_t elem_arg) const {
        const kernel_pair &k = GetParam();
        check(in, in_align, out_align, elem_arg, k.reference_encode(in, k.size),
              k.reference_decode(in, k.size));
    }
    // The same against references computed once for several alignments.
    void check(const bytes &in, std::size_t in_align, std::size_t out_align, uint32_t elem_arg,
               const bytes &want_encoded, const bytes &want_decoded) const {
        const kernel_pair &k = GetParam();
        const std::size_t n = in.size();
        bool ok = false;
        const bytes enc = support::run_kernel(k.encode, in, elem_arg, in_align, out_align, &ok);
        ASSERT_TRUE(ok) << "encode wrote outside or left bytes unwritten, n=" << n;
        ASSERT_EQ(enc, want_encoded) << "encode n=" << n;
        ASSERT_EQ(support::run_kernel(k.decode, enc, elem_arg, out_align, in_align, &ok), in)
            << "round trip n=" << n;
        ASSERT_TRUE(ok) << "decode n=" << n;
        ASSERT_EQ(support::run_kernel(k.decode, in, elem_arg, in_align, out_align, &ok),
                  want_decoded)
            << "decode n=" << n;
        ASSERT_TRUE(ok) << "decode n=" << n;
    }

    std::size_t block() const { return 16 * GetParam().size; }
};

INSTANTIATE_TEST_SUITE_P(AllKernels, VectorKernel, ::testing::ValuesIn(kVector),
                         [](const auto &info) { return info.param.name; });

class FixedSizeVectorKernel : public VectorKernel {};

INSTANTIATE_TEST_SUITE_P(FixedSizeKernels, FixedSizeVectorKernel, ::testing::ValuesIn(kVectorFixed),
                         [](const auto &info) { return info.param.name; });

// The byte layout's kernels of sizes 2 to 8: from 32 MiB on (the
// encoders' kStreamingStreamsFrom, 16 MiB for AVX-512) their streams, n / e bytes apart, are
// realigned one by one for streaming stores.
const std::vector<kernel_pair> kByteLayout = support::kernel_pairs([](const plait::kernel_info &k) {
    return k.tier != plait::tier::plain && support::runs_here(k.tier) &&
           k.writes == plait::layout::byte && k.size >= 2 && k.size <= 8;
});

class ByteLayoutKernel : public ::testing::TestWithParam<kernel_pair> {};
// Beyond x86 no tier has them.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ByteLayoutKernel);

INSTANTIATE_TEST_SUITE_P(ByteLayoutKernels, ByteLayoutKernel, ::testing::ValuesIn(kByteLayout),
                         [](const auto &info) { return info.param.name; });

// Every stream length mod 32 past 32 MiB, into an aligned output: stream j
// then starts j * m mod 32 bytes past a 32-byte boundary, every offset a
// stream can have for some j and m. Some lengths leave a tail too.
TEST_P(ByteLayoutKernel, LongStreamsAtEveryOffsetMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const kernel_pair &k = GetParam();
    const bytes base = support::random_bytes((32u << 20) + 32 * k.size + k.size);
    for (std::size_t residue = 0; residue < 32; ++residue) {
        const std::size_t m = (32u << 20) / k.size + residue, n = m * k.size + residue % k.size;
        const bytes in(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n));
        support::guarded src(n, residue % 16, 0), out(n, 0, 0x5a);
        src.load(in);
        k.encode(src.data(), n, out.data(), k.size);
        ASSERT_EQ(out.contents(), k.reference_encode(in, k.size)) << "m mod 32 = " << residue;
        ASSERT_TRUE(out.guards_intact()) << "m mod 32 = " << residue;
        support::guarded back(n, 0, 0x5a);
        k.decode(out.data(), n, back.data(), k.size);
        ASSERT_EQ(back.contents(), in) << "round trip, m mod 32 = " << residue;
    }
}

// Every length up to seventeen blocks and two whole elements past them: no
// region, two full steps of the widest loops (eight blocks each) and an odd
// block, every leftover range (empty, tail only, elements and tail), each at a
// different pair of alignments.
TEST_P(VectorKernel, EveryShortLengthMatchesTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const kernel_pair &k = GetParam();
    for (std::size_t n = 0; n <= 17 * block() + 2 * k.size; ++n)
        check(support::random_bytes(n), n % 16, (n / 16 + 5) % 16, k.size);
}

TEST_P(VectorKernel, EveryAlignmentGivesTheSameBytes) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const bytes in = support::random_bytes(3 * block() + GetParam().size + 1);
    for (std::size_t in_align = 0; in_align < 16; ++in_align)
        for (std::size_t out_align = 0; out_align < 16; ++out_align)
            check(in, in_align, out_align, GetParam().size);
}

// Long buffers, each with aligned and unaligned buffers: from 8 MiB some
// encoders read ahead, and long outputs take other stores when aligned. 16 MiB
// is the driver's chunk, where the AVX-512 encoders may stream; from 32 MiB
// the others may too, and the last entry ends in every kind of step.
TEST_P(VectorKernel, LongLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const kernel_pair &k = GetParam();
    const std::size_t lengths[] = {
        1000 * block() + k.size + 3,
        (8u << 20) + 2 * block() + 3 * k.size + 1,
        (16u << 20) - 1,
        16u << 20,
        (32u << 20) + 7 * block() + k.size + 1,
    };
    for (std::size_t n : lengths) {
        const bytes in = support::random_bytes(n);
        const bytes enc = k.reference_encode(in, k.size), dec = k.reference_decode(in, k.size);
        check(in, 0, 0, k.size, enc, dec);
        check(in, 3, 9, k.size, enc, dec);
    }
}

TEST_P(FixedSizeVectorKernel, IgnoresTheElementSizeArgument) {
    const kernel_pair &k = GetParam();
    const bytes in = support::random_bytes(2 * block() + k.size + 1);
    for (uint32_t arg : {0u, 99u}) {
        SCOPED_TRACE(::testing::Message() << "element size argument " << arg);
        check(in, 1, 2, arg);
    }
}

TEST_P(VectorKernel, ZeroLengthTouchesNothing) {
    const kernel_pair &k = GetParam();
    for (transform_fn *fn : {k.encode, k.decode}) {
        bool ok = false;
        EXPECT_TRUE(support::run_kernel(fn, {}, k.size, 0, 0, &ok).empty());
        EXPECT_TRUE(ok);
    }
}

bytes stride(unsigned first, unsigned step, unsigned count) {
    bytes v;
    for (unsigned i = 0; i < count; ++i)
        v.push_back(static_cast<uint8_t>(first + i * step));
    return v;
}

bytes repeat(const bytes &piece, unsigned times) {
    bytes v;
    for (unsigned i = 0; i < times; ++i)
        v.insert(v.end(), piece.begin(), piece.end());
    return v;
}

bytes join(std::initializer_list<bytes> parts) {
    bytes v;
    for (const bytes &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Layouts worked out by hand, independent of the reference code.
TEST(VectorKernel, HandWorkedLayouts) {
    // Element k: byte 0 = a0 + k, byte 1 = bf - k.
    bytes pairs;
    for (unsigned k = 0; k < 16; ++k) {
        pairs.push_back(uint8_t(0xa0 + k));
        pairs.push_back(uint8_t(0xbf - k));
    }
    const bytes pairs_nibbles = join({{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe},
                                      repeat({0xaa}, 8),
                                      {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01},
                                      repeat({0xbb}, 8)});
    const bytes e8_odd_nibbles = stride(0x00, 0x11, 8);
    bytes e8_nibbles;
    for (unsigned j = 0; j < 8; ++j)
        e8_nibbles = join({e8_nibbles, repeat({uint8_t(0x80 + 0x11 * j)}, 8), e8_odd_nibbles});
    const bytes e4_odd_nibbles = {0x00, 0x00, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33};
    bytes e8_all_plain;
    for (unsigned j = 0; j < 8; ++j)
        e8_all_plain = join({e8_all_plain, stride(j, 8, 16)});

    using enum plait::layout;
    struct example {
        const char *name;
        uint32_t size;
        plait::layout writes;
        bytes input;
        bytes encoded;
    } const cases[] = {
        {"byte e2 n40: a block, then four elements as streams of their own", 2, blocked,
         stride(0, 1, 40),
         join({stride(0x00, 2, 16), stride(0x01, 2, 16), stride(0x20, 2, 4), stride(0x21, 2, 4)})},
        {"byte e4 n70: a block, one element, a tail", 4, blocked, stride(0, 1, 70),
         join({stride(0x00, 4, 16),
               stride(0x01, 4, 16),
               stride(0x02, 4, 16),
               stride(0x03, 4, 16),
               {0x40, 0x41, 0x42, 0x43, 0x44, 0x45}})},
        {"byte e8 n133: a block and a tail", 8, blocked, stride(0, 1, 133),
         join({e8_all_plain, stride(0x80, 1, 5)})},
        {"nibble e2 n32", 2, nibble, pairs, pairs_nibbles},
        {"nibble e2 n37: a block, two elements, a tail", 2, nibble,
         join({pairs, {0xc0, 0xc1, 0xc2, 0xc3, 0xc4}}),
         join({pairs_nibbles, {0xc0, 0xc2, 0xc1, 0xc3, 0xc4}})},
        {"nibble e4 n64", 4, nibble, stride(0, 1, 64),
         join({repeat({0x40, 0xc8}, 4), e4_odd_nibbles, repeat({0x51, 0xd9}, 4), e4_odd_nibbles,
               repeat({0x62, 0xea}, 4), e4_odd_nibbles, repeat({0x73, 0xfb}, 4), e4_odd_nibbles})},
        {"nibble e8 n128", 8, nibble, stride(0, 1, 128), e8_nibbles},
        {"nibble e8 n20: no block, the plain layout",
         8,
         nibble,
         stride(0, 1, 20),
         {0x00, 0x08, 0x01, 0x09, 0x02, 0x0a, 0x03, 0x0b, 0x04, 0x0c,
          0x05, 0x0d, 0x06, 0x0e, 0x07, 0x0f, 0x10, 0x11, 0x12, 0x13}},
    };
    for (const example &c : cases)
        for (const kernel_pair &k : kVector) {
            if (k.size != c.size || k.writes != c.writes) continue;
            SCOPED_TRACE(k.name + ": " + c.name);
            bool ok = false;
            EXPECT_EQ(support::run_kernel(k.encode, c.input, 0, 0, 0, &ok), c.encoded);
            EXPECT_TRUE(ok);
            EXPECT_EQ(support::run_kernel(k.decode, c.encoded, 0, 0, 0, &ok), c.input);
            EXPECT_TRUE(ok);
        }
}

bytes apply(transform_fn *fn, const bytes &in, uint32_t elem_size) {
    bytes out(in.size());
    fn(in.data(), in.size(), out.data(), elem_size);
    return out;
}

// The block-then-leftover layout is the plain layout exactly when there is no
// block or the leftover range holds no whole element; otherwise data written
// by one kind of kernel is not restored by the other.
TEST(VectorKernel, PlainAndBlockLayoutsAgreeOnlyWithoutLeftoverElements) {
    for (const kernel_pair &k : kVector) {
        if (k.writes != plait::layout::blocked) continue;
        const uint32_t e = k.size, b = 16 * e;
        transform_fn *plain_encode =
            plait::find_kernel(e, plait::direction::encode, plait::layout::byte, plait::tier::plain)
                ->fn;
        transform_fn *plain_decode =
            plait::find_kernel(e, plait::direction::decode, plait::layout::byte, plait::tier::plain)
                ->fn;
        for (uint32_t n : {b - 1, 2 * b, 2 * b + e - 1, b + e, 3 * b + b - 1}) {
            SCOPED_TRACE(::testing::Message() << k.name << " n=" << n);
            const bool agree = n < b || n % b < e;
            const bytes in = support::random_bytes(n);
            EXPECT_EQ(apply(k.decode, apply(plain_encode, in, e), e) == in, agree);
            EXPECT_EQ(apply(plain_decode, apply(k.encode, in, e), e) == in, agree);
        }
    }
}

// Nibble streams are not byte streams: the plain byte decoder does not undo
// the nibble encoder once there is a block.
TEST(VectorKernel, ByteDecoderDoesNotRestoreNibbleStreams) {
    for (const kernel_pair &k : kVector) {
        if (k.writes != plait::layout::nibble) continue;
        SCOPED_TRACE(k.name);
        transform_fn *byte_decode = plait::find_kernel(k.size, plait::direction::decode,
                                                       plait::layout::byte, plait::tier::plain)
                                        ->fn;
        const bytes in = support::random_bytes(16 * k.size + 3);
        EXPECT_NE(apply(byte_decode, apply(k.encode, in, k.size), k.size), in);
    }
}

}  // namespace
