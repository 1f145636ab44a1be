// The one-time installation of the vector kernels. Every TEST runs in a fresh
// process, so each one sees the first transform call of its process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <thread>
#include <vector>

#include "kernel_list.h"
#include "oracle.h"
#include "plait.h"
#include "state.h"
#include "support.h"
#include "tables.h"

namespace {

using oracle::bytes;
using oracle::transform;

// Lengths at which the layouts tell the kernels apart: whole blocks plus a
// leftover range holding whole elements.
constexpr std::size_t kTelling = 16 * 8 * 3 + 8 * 3 + 5;

bytes call(transform_fn *fn, const bytes &in, uint32_t e) {
    bytes out(in.size());
    fn(in.data(), static_cast<uint32_t>(in.size()), out.data(), e);
    return out;
}

bool tables_hold_plain_kernels() {
    return byte_enc_table[2] == byte_encode_2 && byte_enc_table[4] == byte_encode_4 &&
           byte_enc_table[8] == byte_encode_8 && byte_dec_table[4] == byte_decode_4 &&
           nibble_enc_table[2] == byte_encode_2 && nibble_enc_table[4] == byte_encode_4 &&
           nibble_enc_table[8] == byte_encode_8 && nibble_dec_table[2] == byte_decode_2 &&
           nibble_dec_table[4] == byte_decode_4 && nibble_dec_table[8] == byte_decode_8;
}

// The tier this architecture installs from level 20: SSE2 on x86-64, the
// portable kernels elsewhere.
void expect_vector_kernels_installed() {
    using plait::direction, plait::layout;
    const struct {
        const kernel_table *table;
        direction dir;
        layout writes;
    } slots[] = {
        {&byte_enc_table, direction::encode, layout::blocked},
        {&byte_dec_table, direction::decode, layout::blocked},
        {&nibble_enc_table, direction::encode, layout::nibble},
        {&nibble_dec_table, direction::decode, layout::nibble},
    };
    for (const auto &slot : slots)
        for (uint32_t e : {2u, 4u, 8u}) {
            const plait::kernel_info *k =
                plait::find_kernel(e, slot.dir, slot.writes, plait::kLevel20Tier);
            ASSERT_NE(k, nullptr) << e;
            EXPECT_EQ((*slot.table)[e], k->fn) << k->name;
        }
    // Sizes without a vector kernel keep the plain byte kernels for good.
    EXPECT_EQ(nibble_enc_table[3], byte_encode_3);
    EXPECT_EQ(nibble_enc_table[16], byte_encode_16);
    EXPECT_EQ(nibble_dec_table[3], byte_decode_3);
    EXPECT_EQ(nibble_dec_table[16], byte_decode_16);
    EXPECT_EQ(nibble_enc_table[5], nullptr);
}

TEST(Installation, FirstCallDetectsInstallsAndUsesTheVectorKernel) {
    ASSERT_EQ(kernels_installed.load(), 0);
    const bytes in = support::random_bytes(kTelling);
    const bytes out = call(byte_transpose_encode, in, 4);
    EXPECT_EQ(kernels_installed.load(), 1);
    EXPECT_GE(current_cpu_level.load(), 20);
    expect_vector_kernels_installed();
    EXPECT_EQ(out, oracle::blocked_encode(in, 4));
    EXPECT_NE(out, oracle::byte_encode(in, 4));
}

TEST(Installation, ImposedLowLevelInstallsNothingAndSkipsDetection) {
    ASSERT_EQ(cpu_level_set(10), 10);
    const bytes in = support::random_bytes(kTelling);
    EXPECT_EQ(call(nibble_transpose_encode, in, 4), call(byte_transpose_encode, in, 4));
    EXPECT_EQ(call(byte_transpose_encode, in, 4), oracle::byte_encode(in, 4));
    EXPECT_EQ(kernels_installed.load(), 1);
    EXPECT_EQ(current_cpu_level.load(), 10) << "a detection would have replaced the set level";
    EXPECT_TRUE(tables_hold_plain_kernels());
}

TEST(Installation, NegativeLevelIsTooLow) {
    cpu_level_set(-5);
    transpose_init(0);
    EXPECT_TRUE(tables_hold_plain_kernels());
    EXPECT_EQ(current_cpu_level.load(), -5);
}

TEST(Installation, InitBelowTwentyDecidesWithoutStoringOrDetecting) {
    transpose_init(19);
    EXPECT_EQ(kernels_installed.load(), 1);
    EXPECT_EQ(current_cpu_level.load(), 0);
    EXPECT_GE(cpu_level_query(), 20);  // detects now, but the decision stands
    const bytes in = support::random_bytes(kTelling);
    EXPECT_EQ(call(nibble_transpose_encode, in, 8), oracle::byte_encode(in, 8));
    EXPECT_TRUE(tables_hold_plain_kernels());
}

TEST(Installation, InitAtTwentyInstallsWithoutDetection) {
    transpose_init(20);
    EXPECT_EQ(current_cpu_level.load(), 0);
    expect_vector_kernels_installed();
    const bytes in = support::random_bytes(kTelling);
    EXPECT_EQ(call(nibble_transpose_encode, in, 8), oracle::nibble_encode(in, 8));
    EXPECT_EQ(current_cpu_level.load(), 0);
}

// Once decided, nothing changes the tables: no later init, set or detection.
TEST(Installation, DecisionIsFinal) {
    const bytes in = support::random_bytes(kTelling);
    cpu_level_set(10);
    call(byte_transpose_decode, in, 2);
    transpose_init(52);
    cpu_level_set(52);
    cpu_level_detect();
    EXPECT_TRUE(tables_hold_plain_kernels());
    EXPECT_EQ(call(byte_transpose_encode, in, 2), oracle::byte_encode(in, 2));
}

TEST(Installation, DecisionIsFinalOnceInstalled) {
    transpose_init(0);
    expect_vector_kernels_installed();
    transpose_init(10);
    cpu_level_set(1);
    expect_vector_kernels_installed();
}

TEST(Installation, SizesWithoutVectorKernelsStayByteTransposed) {
    transpose_init(0);
    const bytes in = support::random_bytes(kTelling);
    for (uint32_t e : {3u, 16u, 5u, 1u, 24u})
        EXPECT_EQ(call(nibble_transpose_encode, in, e), call(byte_transpose_encode, in, e)) << e;
}

// Threads racing on the first call of a fresh process all get the installed
// layout, and none sees a half-written table. Each race needs a fresh process,
// so the test forks one per round.
TEST(Installation, ConcurrentFirstCallsAreSafe) {
    constexpr int kRounds = 40, kThreads = 8;
    const bytes in = support::random_bytes(kTelling);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::latch start(kThreads);
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            threads.reserve(kThreads);
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    const uint32_t e = 2u << (t % 3);
                    const transform kind =
                        t % 2 ? transform::nibble_transposition : transform::byte_transposition;
                    transform_fn *encode = t % 2 ? nibble_transpose_encode : byte_transpose_encode;
                    start.arrive_and_wait();
                    if (call(encode, in, e) != oracle::entry_encode(kind, in, e, true)) ++wrong;
                });
            for (auto &th : threads)
                th.join();
            _exit(wrong.load() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
}

}  // namespace
