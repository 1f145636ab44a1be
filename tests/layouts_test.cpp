// The named-layout operations: each layout's bytes against the reference at
// every imposed processor level (one process per level, see
// tests/CMakeLists.txt), and every argument they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "oracle.h"
#include "plait.h"
#include "support.h"

namespace {

using oracle::bytes;

constexpr int kLayouts[] = {PLAIT_LAYOUT_BYTE, PLAIT_LAYOUT_BLOCK, PLAIT_LAYOUT_NIBBLE,
                            PLAIT_LAYOUT_BYTE_DELTA, PLAIT_LAYOUT_NIBBLE_DELTA};
constexpr std::size_t kGuard = 16;

// The reference for a layout: block and nibble exist at sizes 2, 4 and 8 and
// are the byte layout at every other size; nibble-delta is byte-delta there.
bytes reference(int layout, bool decode, const bytes &in, std::size_t e) {
    const bool own = e == 2 || e == 4 || e == 8;
    if (layout == PLAIT_LAYOUT_NIBBLE_DELTA && own)
        return decode ? oracle::nibble_delta_decode(in, e) : oracle::nibble_delta_encode(in, e);
    if (layout == PLAIT_LAYOUT_BYTE_DELTA || layout == PLAIT_LAYOUT_NIBBLE_DELTA)
        return decode ? oracle::byte_delta_decode(in, e) : oracle::byte_delta_encode(in, e);
    if (layout == PLAIT_LAYOUT_BLOCK && own)
        return decode ? oracle::blocked_decode(in, e) : oracle::blocked_encode(in, e);
    if (layout == PLAIT_LAYOUT_NIBBLE && own)
        return decode ? oracle::nibble_decode(in, e) : oracle::nibble_encode(in, e);
    return decode ? oracle::byte_decode(in, e) : oracle::byte_encode(in, e);
}

// Runs one operation twice, into outputs pre-filled differently and followed
// by guard bytes: an unwritten byte or a write past n shows as a mismatch.
bytes run(bool decode, int layout, const bytes &in, std::size_t e) {
    bytes result;
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xff}}) {
        bytes out(in.size() + kGuard, fill);
        const int rc =
            (decode ? plait_decode : plait_encode)(layout, in.data(), in.size(), out.data(), e);
        EXPECT_EQ(rc, PLAIT_OK) << plait_strerror(rc);
        for (std::size_t k = in.size(); k < out.size(); ++k)
            EXPECT_EQ(out[k], fill) << "wrote past n=" << in.size();
        out.resize(in.size());
        if (fill == 0x00)
            result = out;
        else
            EXPECT_EQ(out, result) << "a byte left unwritten, n=" << in.size() << " e=" << e;
    }
    return result;
}

// Every layout and direction at the sizes with kernels and around them, at
// lengths dense around the blocks of 16 elements and their leftover ranges.
TEST(NamedLayouts, MatchTheReferenceAtThisLevel) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed << ", level "
                                      << cpu_level_query() << ", tier " << plait_kernel_tier());
    for (const int layout : kLayouts)
        for (std::size_t e : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 16u, 17u, 32u})
            for (std::size_t n = 0; n <= 3 * 16 * 8 + 3 * 8 + 20; n += (n < 300 ? 1 : 5)) {
                const bytes in = support::random_bytes(n);
                const bytes enc = run(false, layout, in, e);
                ASSERT_EQ(enc, reference(layout, false, in, e))
                    << "layout " << layout << " e=" << e << " n=" << n;
                ASSERT_EQ(run(true, layout, in, e), reference(layout, true, in, e))
                    << "layout " << layout << " e=" << e << " n=" << n;
                ASSERT_EQ(run(true, layout, enc, e), in)
                    << "layout " << layout << " e=" << e << " n=" << n;
            }
}

// Hand-worked: 10 bytes of 4-byte elements are two elements and a 2-byte
// tail; 66 bytes of 2-byte elements are one block and a leftover range of one
// element, where the byte and block layouts part.
TEST(NamedLayouts, HandWorkedBytes) {
    const bytes ten = support::iota_bytes(10);
    EXPECT_EQ(run(false, PLAIT_LAYOUT_BYTE, ten, 4), (bytes{0, 4, 1, 5, 2, 6, 3, 7, 8, 9}));

    const bytes in = support::iota_bytes(66);
    bytes byte_layout(66), block_layout(66);
    for (std::size_t i = 0; i < 33; ++i) {  // 33 elements in one buffer
        byte_layout[i] = static_cast<uint8_t>(2 * i);
        byte_layout[33 + i] = static_cast<uint8_t>(2 * i + 1);
    }
    for (std::size_t i = 0; i < 32; ++i) {  // two blocks, then element 32 alone
        block_layout[i] = static_cast<uint8_t>(2 * i);
        block_layout[32 + i] = static_cast<uint8_t>(2 * i + 1);
    }
    block_layout[64] = 64;
    block_layout[65] = 65;
    EXPECT_EQ(run(false, PLAIT_LAYOUT_BYTE, in, 2), byte_layout);
    EXPECT_EQ(run(false, PLAIT_LAYOUT_BLOCK, in, 2), block_layout);

    // doc/format.md's delta examples: each stream its first byte and then
    // differences, tails as the base layout leaves them.
    EXPECT_EQ(run(false, PLAIT_LAYOUT_BYTE_DELTA, support::iota_bytes(11), 3),
              (bytes{0, 3, 3, 1, 3, 3, 2, 3, 3, 9, 10}));
    EXPECT_EQ(run(false, PLAIT_LAYOUT_NIBBLE_DELTA, support::iota_bytes(37), 2),
              (bytes{0x20, 0x44, 0x44, 0x44, 0x34, 0x44, 0x44, 0x44, 0,    0,    0,    0, 0x11,
                     0,    0,    0,    0x31, 0x44, 0x44, 0x44, 0x34, 0x44, 0x44, 0x44, 0, 0,
                     0,    0,    0x11, 0,    0,    0,    0x20, 0x02, 0x21, 0x02, 0x24}));
}

// The delta layouts work through a buffer of 4 KiB, a piece of whole
// elements (or 2e nibble streams) at a time, and take sizes above 256 bytes
// whole: lengths across several pieces and around their ends, sizes on both
// sides of that bound, and input and output at every offset in a 64-byte
// line, against the reference.
TEST(NamedLayouts, DeltaLayoutsAcrossPiecesAndAlignments) {
    SCOPED_TRACE(::testing::Message() << "tier " << plait_kernel_tier());
    constexpr std::size_t kPiece = 4096;
    for (const int layout : {PLAIT_LAYOUT_BYTE_DELTA, PLAIT_LAYOUT_NIBBLE_DELTA})
        for (std::size_t e : {1u, 2u, 3u, 4u, 8u, 16u, 256u, 257u, 5000u})
            for (std::size_t n : {kPiece - 1, kPiece, 2 * kPiece + 1, 3 * kPiece + 16 * e + 5,
                                  5 * kPiece - e - 3, 2 * kPiece + 200 * e + 7}) {
                const bytes in = support::random_bytes(n, n * 31 + e);
                const bytes enc = run(false, layout, in, e);
                ASSERT_EQ(enc, reference(layout, false, in, e))
                    << "layout " << layout << " e=" << e << " n=" << n;
                ASSERT_EQ(run(true, layout, enc, e), in)
                    << "layout " << layout << " e=" << e << " n=" << n;
            }
    const bytes in = support::random_bytes(3000);
    for (const int layout : {PLAIT_LAYOUT_BYTE_DELTA, PLAIT_LAYOUT_NIBBLE_DELTA})
        for (std::size_t e : {1u, 2u, 4u, 8u})
            for (std::size_t at = 0; at < 64; ++at) {
                const bytes enc = reference(layout, false, in, e);
                bytes src(at + in.size()), dst(65 + in.size());
                std::copy(in.begin(), in.end(), src.begin() + static_cast<std::ptrdiff_t>(at));
                const std::size_t to = 63 - at;
                ASSERT_EQ(plait_encode(layout, src.data() + at, in.size(), dst.data() + to, e),
                          PLAIT_OK);
                ASSERT_EQ(bytes(dst.begin() + static_cast<std::ptrdiff_t>(to),
                                dst.begin() + static_cast<std::ptrdiff_t>(to + in.size())),
                          enc)
                    << "layout " << layout << " e=" << e << " at " << at;
                std::copy(enc.begin(), enc.end(), src.begin() + static_cast<std::ptrdiff_t>(at));
                ASSERT_EQ(plait_decode(layout, src.data() + at, in.size(), dst.data() + to, e),
                          PLAIT_OK);
                ASSERT_EQ(bytes(dst.begin() + static_cast<std::ptrdiff_t>(to),
                                dst.begin() + static_cast<std::ptrdiff_t>(to + in.size())),
                          in)
                    << "layout " << layout << " e=" << e << " at " << at;
            }
}

// The tool's letters are these layouts: the old operations write them from
// level 20, and the byte layout below it, where the named ones do not change.
TEST(NamedLayouts, TheEntryPointsWriteBlockAndNibbleFromLevel20) {
    const bytes in = support::random_bytes(16 * 8 * 5 + 8 * 3 + 5);
    const bool from_20 = cpu_level_query() >= 20;
    for (std::size_t e = 1; e <= 17; ++e) {
        bytes old(in.size());
        byte_transpose_encode(in.data(), static_cast<uint32_t>(in.size()), old.data(),
                              static_cast<uint32_t>(e));
        EXPECT_EQ(run(false, from_20 ? PLAIT_LAYOUT_BLOCK : PLAIT_LAYOUT_BYTE, in, e), old) << e;
        nibble_transpose_encode(in.data(), static_cast<uint32_t>(in.size()), old.data(),
                                static_cast<uint32_t>(e));
        EXPECT_EQ(run(false, from_20 ? PLAIT_LAYOUT_NIBBLE : PLAIT_LAYOUT_BYTE, in, e), old) << e;
    }
}

// A refused call writes nothing and says why.
TEST(NamedLayouts, RefusedArgumentsWriteNothing) {
    bytes buffer = support::random_bytes(256);
    const bytes in(buffer.begin(), buffer.begin() + 100);
    bytes out(100, 0x5a);
    const bytes untouched = out;
    const struct {
        const char *what;
        int layout;
        int rc;
        const void *input;
        std::size_t n;
        void *output;
        std::size_t e;
    } cases[] = {
        {"layout 0", 0, PLAIT_ERROR_LAYOUT, in.data(), 100, out.data(), 4},
        {"layout 6", 6, PLAIT_ERROR_LAYOUT, in.data(), 100, out.data(), 4},
        {"layout -1", -1, PLAIT_ERROR_LAYOUT, in.data(), 100, out.data(), 4},
        {"size 0", PLAIT_LAYOUT_BYTE, PLAIT_ERROR_SIZE, in.data(), 100, out.data(), 0},
        {"null input", PLAIT_LAYOUT_BLOCK, PLAIT_ERROR_NULL, nullptr, 100, out.data(), 4},
        {"null output", PLAIT_LAYOUT_NIBBLE, PLAIT_ERROR_NULL, in.data(), 100, nullptr, 4},
        {"in place", PLAIT_LAYOUT_BYTE, PLAIT_ERROR_OVERLAP, buffer.data(), 100, buffer.data(), 4},
        {"output inside input", PLAIT_LAYOUT_BYTE, PLAIT_ERROR_OVERLAP, buffer.data(), 100,
         buffer.data() + 99, 4},
        {"input inside output", PLAIT_LAYOUT_BYTE, PLAIT_ERROR_OVERLAP, buffer.data() + 99, 100,
         buffer.data(), 4},
    };
    const bytes buffer_before = buffer;
    for (const auto &c : cases)
        for (auto *op : {plait_encode, plait_decode}) {
            EXPECT_EQ(op(c.layout, c.input, c.n, c.output, c.e), c.rc) << c.what;
            EXPECT_EQ(out, untouched) << c.what;
            EXPECT_EQ(buffer, buffer_before) << c.what;
            EXPECT_STRNE(plait_strerror(c.rc), plait_strerror(PLAIT_OK)) << c.what;
        }
    // Adjacent buffers do not overlap; a zero length needs no buffers at all.
    EXPECT_EQ(plait_encode(PLAIT_LAYOUT_BYTE, buffer.data(), 100, buffer.data() + 100, 4),
              PLAIT_OK);
    EXPECT_EQ(plait_encode(PLAIT_LAYOUT_BYTE, buffer.data() + 100, 100, buffer.data(), 4),
              PLAIT_OK);
    for (const int layout : kLayouts)
        EXPECT_EQ(plait_decode(layout, nullptr, 0, nullptr, 8), PLAIT_OK);
    EXPECT_EQ(plait_decode(9, nullptr, 0, nullptr, 8), PLAIT_ERROR_LAYOUT);
    EXPECT_STREQ(plait_strerror(12345), "unknown error code");
}

TEST(NamedLayouts, VersionIsTheProjectVersion) {
    EXPECT_STREQ(plait_version(), PLAIT_TEST_VERSION);
}

}  // namespace
