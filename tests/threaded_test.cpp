// The threaded named-layout operations: the bytes and results of the
// one-thread calls for every layout, at lengths around the sizes where a call
// starts to split and around its pieces, and from many callers at once (the
// tsan preset runs this file).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "plait.h"
#include "support.h"

namespace {

using oracle::bytes;

constexpr int kLayouts[] = {PLAIT_LAYOUT_BYTE, PLAIT_LAYOUT_BLOCK, PLAIT_LAYOUT_NIBBLE,
                            PLAIT_LAYOUT_BYTE_DELTA, PLAIT_LAYOUT_NIBBLE_DELTA};
constexpr unsigned kThreads[] = {0, 1, 2, 7};
constexpr std::size_t MiB = std::size_t{1} << 20;

// Around the length where a call starts to split (16 MiB), a leftover
// range of blocks and a tail above it, and a last piece cut short.
constexpr std::size_t kLengths[] = {
    0, 1, 1000, 16 * MiB - 1, 16 * MiB, 16 * MiB + 141, 21 * MiB + 12345};

// A one-thread result, into a buffer with guard bytes that must stay.
bytes one_call(bool decode, int layout, const bytes &in, std::size_t n, std::size_t e,
               unsigned threads) {
    constexpr std::size_t kGuard = 16;
    bytes out(n + kGuard, 0xa5);
    const int rc = threads == 1
                       ? (decode ? plait_decode : plait_encode)(layout, in.data(), n, out.data(), e)
                       : (decode ? plait_decode_mt : plait_encode_mt)(layout, in.data(), n,
                                                                      out.data(), e, threads);
    EXPECT_EQ(rc, PLAIT_OK) << plait_strerror(rc);
    for (std::size_t k = n; k < out.size(); ++k)
        EXPECT_EQ(out[k], 0xa5) << "wrote past n=" << n;
    out.resize(n);
    return out;
}

TEST(Threaded, WriteTheOneThreadBytes) {
    const bytes in = support::random_bytes(kLengths[std::size(kLengths) - 1]);
    for (const int layout : kLayouts)
        for (const std::size_t e : {1u, 2u, 3u, 4u, 8u, 12u, 17u, 200000u})
            for (const std::size_t n : kLengths) {
                SCOPED_TRACE(::testing::Message()
                             << "layout " << layout << ", e " << e << ", n " << n);
                const bytes enc = one_call(false, layout, in, n, e, 1);
                const bytes dec = one_call(true, layout, in, n, e, 1);
                for (const unsigned threads : kThreads) {
                    EXPECT_EQ(one_call(false, layout, in, n, e, threads), enc) << threads;
                    EXPECT_EQ(one_call(true, layout, in, n, e, threads), dec) << threads;
                }
            }
}

// Whatever the one-thread call refuses, the threaded one refuses with the same
// code before writing, at a length that would split.
TEST(Threaded, RefuseWhatTheOneThreadCallRefuses) {
    const std::size_t n = 16 * MiB;
    bytes buf(2 * n, 0x11);
    const struct {
        const uint8_t *in;
        uint8_t *out;
        std::size_t e;
        int layout;
        int rc;
    } cases[] = {
        {buf.data(), buf.data() + n, 4, 0, PLAIT_ERROR_LAYOUT},
        {buf.data(), buf.data() + n, 4, PLAIT_LAYOUT_NIBBLE_DELTA + 1, PLAIT_ERROR_LAYOUT},
        {buf.data(), buf.data() + n, 0, PLAIT_LAYOUT_BYTE, PLAIT_ERROR_SIZE},
        {nullptr, buf.data() + n, 4, PLAIT_LAYOUT_BLOCK, PLAIT_ERROR_NULL},
        {buf.data(), nullptr, 4, PLAIT_LAYOUT_NIBBLE, PLAIT_ERROR_NULL},
        {buf.data(), buf.data() + n - 1, 4, PLAIT_LAYOUT_BYTE, PLAIT_ERROR_OVERLAP},
    };
    for (const auto &c : cases)
        for (auto *op : {plait_encode_mt, plait_decode_mt}) {
            EXPECT_EQ(op(c.layout, c.in, n, c.out, c.e, 4), c.rc) << c.layout << " " << c.e;
            EXPECT_EQ(buf, bytes(2 * n, 0x11)) << "wrote on a refused call";
        }
}

// Callers at once, each asking for more threads than the pool has yet: every
// result as one thread writes it.
TEST(Threaded, CallersAtOnce) {
    const std::size_t n = 17 * MiB + 77;
    const bytes in = support::random_bytes(n);
    bytes want[std::size(kLayouts)];
    for (std::size_t l = 0; l < std::size(kLayouts); ++l)
        want[l] = one_call(false, kLayouts[l], in, n, 4, 1);
    std::vector<int> bad(6, 0);
    std::vector<std::thread> callers;
    for (std::size_t t = 0; t < bad.size(); ++t)
        callers.emplace_back([&, t] {
            bytes out(n), back(n);
            for (int round = 0; round < 4; ++round) {
                const std::size_t l = (t + static_cast<std::size_t>(round)) % std::size(kLayouts);
                const unsigned threads = 2 + static_cast<unsigned>(t + round) % 4;
                if (plait_encode_mt(kLayouts[l], in.data(), n, out.data(), 4, threads) !=
                        PLAIT_OK ||
                    out != want[l] ||
                    plait_decode_mt(kLayouts[l], out.data(), n, back.data(), 4, threads) !=
                        PLAIT_OK ||
                    back != in)
                    ++bad[t];
            }
        });
    for (auto &c : callers)
        c.join();
    EXPECT_EQ(bad, std::vector<int>(bad.size(), 0));
}

}  // namespace
