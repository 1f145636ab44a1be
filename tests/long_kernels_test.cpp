// One kernel of each layout over a buffer longer than 2^32 bytes, checked at
// sampled positions against the layout rules: any offset computed in 32 bits
// lands a stream, a block or the tail in the wrong place. Label long: the two
// buffers take 8 GiB.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel_list.h"
#include "kernel_pairs.h"
#include "plait.h"
#include "support.h"

namespace {

constexpr std::size_t kE = 8;
// Past 2^32 by three blocks, two whole elements and a tail, so that the
// block layouts have a leftover range with elements in it.
constexpr std::size_t kN = (std::size_t{1} << 32) + 3 * 16 * kE + 2 * kE + 5;

// The input byte at i; its high bits enter, so that a position off by 2^32
// reads another value.
uint8_t source(std::size_t i) {
    const uint64_t x = (i ^ (i >> 32) * 0x9e3779b97f4a7c15u) * 0xff51afd7ed558ccdu;
    return static_cast<uint8_t>(x >> 56);
}

// The encoded byte at p, from the layout rules of include/plait.h.
uint8_t expected(plait::layout l, std::size_t p) {
    const std::size_t region = kN - kN % (16 * kE);
    if (l == plait::layout::byte || p >= region) {
        // The byte layout of the buffer, or of the leftover range on its own.
        const std::size_t base = l == plait::layout::byte ? 0 : region;
        const std::size_t n = kN - base, m = n / kE, q = p - base;
        return source(base + (q < m * kE ? q % m * kE + q / m : q));
    }
    if (l == plait::layout::blocked) {
        const std::size_t m = region / kE;
        return source(p % m * kE + p / m);
    }
    // Stream 2j + h of len bytes: nibble h of byte j of elements 2k, 2k + 1.
    const std::size_t len = region / (2 * kE), stream = p / len, k = p % len;
    const std::size_t j = stream / 2, shift = 4 * (stream % 2);
    const unsigned lo = source(2 * k * kE + j) >> shift & 0xf;
    const unsigned hi = source((2 * k + 1) * kE + j) >> shift & 0xf;
    return static_cast<uint8_t>(lo | hi << 4);
}

// The samples: the first and last bytes of every stream (of the block
// region's streams too), both sides of 2^32, the tail, and random positions.
std::vector<std::size_t> samples() {
    std::vector<std::size_t> at;
    auto around = [&](std::size_t p) {
        for (std::size_t d = 0; d < 64; ++d) {
            if (p + d < kN) at.push_back(p + d);
            if (p >= d + 1) at.push_back(p - d - 1);
        }
    };
    const std::size_t region = kN - kN % (16 * kE);
    for (std::size_t j = 0; j <= kE; ++j) {
        around(j * (kN / kE));
        around(j * (region / kE));
    }
    for (std::size_t j = 0; j <= 2 * kE; ++j)
        around(j * (region / (2 * kE)));
    around(std::size_t{1} << 32);
    around(kN);
    std::mt19937_64 gen(support::kSeed);
    for (int k = 0; k < 100000; ++k)
        at.push_back(gen() % kN);
    return at;
}

uint8_t *map(std::size_t n) {
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

// The fastest tier's kernel of size kE for each layout this processor runs.
const plait::kernel_info *fastest(plait::layout l, plait::direction dir) {
    using enum plait::tier;
    for (plait::tier t : {avx2, sse2, neon, portable, plain}) {
        const plait::kernel_info *k = plait::find_kernel(kE, dir, l, t);
        if (k != nullptr && support::runs_here(t)) return k;
    }
    return nullptr;
}

// One test for all layouts: the buffers are mapped once, and two such tests
// running side by side would need 16 GiB.
TEST(LongKernels, EveryLayoutPastFourGibibytes) {
    uint8_t *in = map(kN), *out = map(kN);
    ASSERT_TRUE(in != nullptr && out != nullptr);
    const std::vector<std::size_t> at = samples();
    using enum plait::layout;
    for (plait::layout l : {byte, blocked, nibble}) {
        const plait::kernel_info *enc = fastest(l, plait::direction::encode);
        const plait::kernel_info *dec = fastest(l, plait::direction::decode);
        ASSERT_TRUE(enc != nullptr && dec != nullptr);
        SCOPED_TRACE(enc->name);
        for (std::size_t i = 0; i < kN; ++i)
            in[i] = source(i);
        enc->fn(in, kN, out, kE);
        for (std::size_t p : at)
            ASSERT_EQ(out[p], expected(l, p)) << "encoded byte " << p;
        // Decoding back over the input: the source function is the reference.
        dec->fn(out, kN, in, kE);
        for (std::size_t p : at)
            ASSERT_EQ(in[p], source(p)) << "decoded byte " << p;
    }
    // The named-layout operation hands the whole length to its kernel.
    for (std::size_t i = 0; i < kN; ++i)
        in[i] = source(i);
    ASSERT_EQ(plait_encode(PLAIT_LAYOUT_BYTE, in, kN, out, kE), PLAIT_OK);
    for (std::size_t p : at)
        ASSERT_EQ(out[p], expected(byte, p)) << "plait_encode, byte " << p;
    ASSERT_EQ(plait_decode(PLAIT_LAYOUT_BYTE, out, kN, in, kE), PLAIT_OK);
    for (std::size_t p : at)
        ASSERT_EQ(in[p], source(p)) << "plait_decode, byte " << p;
    munmap(in, kN);
    munmap(out, kN);
}

}  // namespace
