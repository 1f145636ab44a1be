// The one-time installation of the vector kernels. Every TEST runs in a fresh
// process, so each one sees the first transform call of its process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "cpu_probe.h"
#include "install.h"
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

template <class Fn>
bytes call(Fn *fn, const bytes &in, uint32_t e) {
    bytes out(in.size());
    fn(in.data(), static_cast<uint32_t>(in.size()), out.data(), e);
    return out;
}

const layout_tables &layout_of(plait::layout l) {
    return installed_tables.layouts[static_cast<int>(l)];
}

// The four operations read the byte layout's tables, which hold the plain
// kernels.
bool tables_hold_plain_kernels() {
    const layout_tables &t = layout_of(plait::layout::byte);
    return byte_operations_tables == &t && nibble_operations_tables == &t &&
           t.encoders[2] == byte_encode_2 && t.encoders[4] == byte_encode_4 &&
           t.encoders[8] == byte_encode_8 && t.decoders[2] == byte_decode_2 &&
           t.decoders[4] == byte_decode_4 && t.decoders[8] == byte_decode_8;
}

// The tables hold every kernel of tier t in its layout's slot, the four
// operations read the block and nibble layouts, and every slot without a
// kernel of its own holds the byte layout's, but the delta layouts', which
// hold their loops for any size. The AVX-512 tier goes over the AVX2 one:
// the AVX2 kernels of the slots it has no kernel for stay.
void expect_tier_installed(plait::tier t) {
    for (const plait::kernel_info &k : plait::kernel_list) {
        const bool under = t == plait::tier::avx512 && k.tier == plait::tier::avx2 &&
                           !plait::has_kernel(k.size, k.dir, k.writes, t);
        if (k.tier != t && !under) continue;
        const layout_tables &l = layout_of(k.writes);
        const std::size_t s = k.size == plait::kAnySize ? kAnySlot : k.size;
        EXPECT_EQ((k.dir == plait::direction::encode ? l.encoders : l.decoders)[s], k.fn) << k.name;
    }
    EXPECT_EQ(byte_operations_tables, &layout_of(plait::layout::blocked));
    EXPECT_EQ(nibble_operations_tables, &layout_of(plait::layout::nibble));
    const layout_tables &byte = layout_of(plait::layout::byte);
    for (plait::layout base :
         {plait::layout::byte, plait::layout::blocked, plait::layout::nibble}) {
        const layout_tables &l = layout_of(base);
        for (std::size_t s : {3u, 5u, 16u}) {
            EXPECT_EQ(l.encoders[s], byte.encoders[s]) << s;
            EXPECT_EQ(l.decoders[s], byte.decoders[s]) << s;
        }
        for (std::size_t s : {0u, 1u, 6u, 17u}) {
            EXPECT_EQ(l.encoders[s], byte.encoders[kAnySlot]) << s;
            EXPECT_EQ(l.decoders[s], byte.decoders[kAnySlot]) << s;
        }
    }
    for (plait::layout delta : {plait::layout::byte_delta, plait::layout::nibble_delta}) {
        const layout_tables &l = layout_of(delta);
        for (std::size_t s : {0u, 1u, 3u, 5u, 16u, 17u}) {
            EXPECT_EQ(l.encoders[s], l.encoders[kAnySlot]) << s;
            EXPECT_EQ(l.decoders[s], l.decoders[kAnySlot]) << s;
        }
    }
}

// The tier a first call installs on this processor at the detected level.
plait::tier tier_here() {
    const cpu_facts facts = processor_facts();
    return facts.runs_avx512 ? plait::tier::avx512
           : facts.runs_avx2 ? plait::tier::avx2
                             : plait_dispatch::kLevel20Tier;
}

TEST(Installation, FirstCallDetectsInstallsAndUsesTheVectorKernel) {
    ASSERT_EQ(kernels_installed.load(), 0);
    const bytes in = support::random_bytes(kTelling);
    const bytes out = call(byte_transpose_encode, in, 4);
    EXPECT_EQ(kernels_installed.load(), 1);
    EXPECT_GE(current_cpu_level.load(), 20);
    expect_tier_installed(tier_here());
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
    expect_tier_installed(plait_dispatch::kLevel20Tier);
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
    expect_tier_installed(tier_here());
    transpose_init(10);
    cpu_level_set(1);
    expect_tier_installed(tier_here());
}

TEST(Installation, SizesWithoutVectorKernelsStayByteTransposed) {
    transpose_init(0);
    const bytes in = support::random_bytes(kTelling);
    for (uint32_t e : {3u, 16u, 5u, 1u, 24u})
        EXPECT_EQ(call(nibble_transpose_encode, in, e), call(byte_transpose_encode, in, e)) << e;
}

// The tier decision on made-up processors. The imposed level decides as
// before, and the AVX2 and AVX-512 tiers need the processor's own answers
// besides.
struct fake_processor {
    uint32_t max_leaf;  // leaf 0 EAX
    uint32_t ecx1;      // leaf 1 ECX
    uint32_t ebx7;      // leaf 7 sub-leaf 0 EBX
    uint64_t xcr0;
};

// SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT, AES, XSAVE, OSXSAVE, AVX.
constexpr uint32_t kEcxAvx =
    1u << 0 | 1u << 9 | 1u << 19 | 1u << 20 | 1u << 23 | 1u << 25 | 1u << 26 | 1u << 27 | 1u << 28;
constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint64_t kXcr0SseAvx = 1u << 1 | 1u << 2;
constexpr fake_processor kAvx2Cpu = {13, kEcxAvx, kEbxAvx2, kXcr0SseAvx};
// AVX512F (bit 16) and AVX512BW (bit 30); XCR0's opmask (bit 5) and 512-bit
// register state (bits 6 and 7).
constexpr uint32_t kEbxAvx512 = 1u << 16 | 1u << 30;
constexpr uint64_t kXcr0Avx512 = 1u << 5 | 1u << 6 | 1u << 7;
constexpr fake_processor kAvx512Cpu = {13, kEcxAvx, kEbxAvx2 | kEbxAvx512,
                                       kXcr0SseAvx | kXcr0Avx512};

fake_processor g_cpu;
bool g_xgetbv_asked = false;

cpuid_regs fake_cpuid(uint32_t leaf, uint32_t subleaf) {
    constexpr uint32_t kEdxSse2 = 1u << 25 | 1u << 26;
    if (subleaf == 0 && leaf == 0) return {g_cpu.max_leaf, 0, 0, 0};
    if (subleaf == 0 && leaf == 1) return {0, 0, g_cpu.ecx1, kEdxSse2};
    if (subleaf == 0 && leaf == 7) return {0, g_cpu.ebx7, 0, 0};
    return {};
}

uint64_t fake_xcr0() {
    g_xgetbv_asked = true;
    return g_cpu.xcr0;
}

constexpr cpu_probe kFakeProbe = {fake_cpuid, fake_xcr0};

bool any_kernel_installed(plait::tier tier) {
    for (const layout_tables &l : installed_tables.layouts)
        for (const kernel_table *t : {&l.encoders, &l.decoders})
            for (transform_fn *fn : *t)
                for (const plait::kernel_info &k : plait::kernel_list)
                    if (k.tier == tier && k.fn == fn) return true;
    return false;
}

bool any_avx2_kernel_installed() {
    return any_kernel_installed(plait::tier::avx2);
}

// Some slot of the AVX2 tier has no AVX-512 kernel, so the AVX2 kernel stays
// under the AVX-512 tier.
bool avx2_kernel_under_avx512() {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::avx2 &&
            !plait::has_kernel(k.size, k.dir, k.writes, plait::tier::avx512))
            return true;
    return false;
}

// The tiers a program may ask for, lowest first: each runs wherever the
// later ones run, on its architecture.
constexpr plait::tier kAskable[] = {plait::tier::portable, plait::tier::neon, plait::tier::sse2,
                                    plait::tier::avx2, plait::tier::avx512};

// No kernel of a tier above t (kAskable) is installed: a plan ends at its top.
// The portable kernels are in the named layouts' tables under every plan
// (install_tables), so they count from no tier.
void expect_nothing_above(plait::tier t) {
    bool above = t == plait::tier::plain;
    for (plait::tier u : kAskable) {
        if (above && u != plait::tier::portable) {
            EXPECT_FALSE(any_kernel_installed(u)) << static_cast<int>(u);
        }
        if (u == t) above = true;
    }
}

struct tier_case {
    const char *name;
    int set_level;  // imposed with cpu_level_set before the decision; 0: none
    int level;      // the decision's level, as transpose_init gets it; 0: stored or detected
    fake_processor cpu;
    plait::tier installed;  // plain: nothing installed
    int stored_after;       // the level stored once decided
};

void PrintTo(const tier_case &c, std::ostream *os) {
    *os << c.name;
}

class TierDecision : public ::testing::TestWithParam<tier_case> {};

// The tier a case installs on this architecture: where the list has no SSE2
// or AVX2 kernels (not x86-64), the level-20 tier serves every level from 20.
plait::tier allowed_here(plait::tier allowed) {
    if (allowed == plait::tier::plain) return allowed;
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == allowed) return allowed;
    return plait_dispatch::kLevel20Tier;
}

TEST_P(TierDecision, InstallsTheTierTheLevelAndProcessorAllow) {
    tier_case c = GetParam();
    c.installed = allowed_here(c.installed);
    g_cpu = c.cpu;
    if (c.set_level != 0) cpu_level_set(c.set_level);
    plait_dispatch::decide_installation(c.level, cpu_facts_with(&kFakeProbe));
    EXPECT_EQ(kernels_installed.load(), 1);
    EXPECT_EQ(current_cpu_level.load(), c.stored_after);
    if (!(c.cpu.ecx1 & kOsxsave)) {
        EXPECT_FALSE(g_xgetbv_asked) << "XGETBV faults without OSXSAVE";
    }
    EXPECT_EQ(any_avx2_kernel_installed(),
              c.installed == plait::tier::avx2 ||
                  (c.installed == plait::tier::avx512 && avx2_kernel_under_avx512()));
    expect_nothing_above(c.installed);
    if (c.installed == plait::tier::plain)
        EXPECT_TRUE(tables_hold_plain_kernels());
    else
        expect_tier_installed(c.installed);
    const bytes in = support::random_bytes(kTelling);
    const bool vector = c.installed != plait::tier::plain;
    EXPECT_EQ(call(byte_transpose_encode, in, 8),
              vector ? oracle::blocked_encode(in, 8) : oracle::byte_encode(in, 8));
    EXPECT_EQ(call(nibble_transpose_encode, in, 2),
              vector ? oracle::nibble_encode(in, 2) : oracle::byte_encode(in, 2));
}

constexpr fake_processor with_max_leaf(fake_processor c, uint32_t leaf) {
    c.max_leaf = leaf;
    return c;
}
constexpr fake_processor with_ecx1(fake_processor c, uint32_t ecx) {
    c.ecx1 = ecx;
    return c;
}
constexpr fake_processor with_ebx7(fake_processor c, uint32_t ebx) {
    c.ebx7 = ebx;
    return c;
}
constexpr fake_processor with_xcr0(fake_processor c, uint64_t xcr0) {
    c.xcr0 = xcr0;
    return c;
}

using enum plait::tier;
const tier_case kTierCases[] = {
    {"Avx2At52", 0, 52, kAvx2Cpu, avx2, 0},
    {"Avx2At51", 0, 51, kAvx2Cpu, sse2, 0},
    {"Avx2At20", 0, 20, kAvx2Cpu, sse2, 0},
    {"Avx2At19", 0, 19, kAvx2Cpu, plain, 0},
    {"Avx2Detected", 0, 0, kAvx2Cpu, avx2, 52},
    {"Avx2Set51", 51, 0, kAvx2Cpu, sse2, 51},
    {"AvxWithoutAvx2Detected", 0, 0, with_ebx7(kAvx2Cpu, 0), sse2, 51},
    {"AvxWithoutAvx2Set52", 52, 0, with_ebx7(kAvx2Cpu, 0), sse2, 52},
    {"MaxLeaf6At52", 0, 52, with_max_leaf(kAvx2Cpu, 6), sse2, 0},
    {"NoOsxsaveAt52", 0, 52, with_ecx1(kAvx2Cpu, kEcxAvx & ~kOsxsave), sse2, 0},
    {"Xcr0WithoutSseStateAt52", 0, 52, with_xcr0(kAvx2Cpu, 1u << 2), sse2, 0},
    {"Xcr0WithoutAvxStateAt52", 52, 0, with_xcr0(kAvx2Cpu, 1u << 1), sse2, 52},
    {"Sse2OnlyAt60", 0, 60, {1, 0, 0, 0}, sse2, 0},
    // AVX-512 has no level: 52 and the processor's and system's answers.
    {"Avx512At52", 0, 52, kAvx512Cpu, avx512, 0},
    {"Avx512At60", 0, 60, kAvx512Cpu, avx512, 0},
    {"Avx512At51", 0, 51, kAvx512Cpu, sse2, 0},
    {"Avx512At19", 0, 19, kAvx512Cpu, plain, 0},
    {"Avx512Detected", 0, 0, kAvx512Cpu, avx512, 52},
    {"Avx512Set51", 51, 0, kAvx512Cpu, sse2, 51},
    {"Avx512FWithoutBw", 0, 0, with_ebx7(kAvx512Cpu, kEbxAvx2 | 1u << 16), avx2, 52},
    {"Avx512BwWithoutF", 0, 0, with_ebx7(kAvx512Cpu, kEbxAvx2 | 1u << 30), avx2, 52},
    {"Avx512WithoutAvx2", 0, 0, with_ebx7(kAvx512Cpu, kEbxAvx512), sse2, 51},
    {"Avx512StateNotSaved", 0, 0, with_xcr0(kAvx512Cpu, kXcr0SseAvx), avx2, 52},
    {"Avx512OpmaskNotSaved", 0, 0, with_xcr0(kAvx512Cpu, kXcr0SseAvx | 3u << 6), avx2, 52},
    {"Avx512UpperZmmNotSaved", 0, 0, with_xcr0(kAvx512Cpu, kXcr0SseAvx | 3u << 5), avx2, 52},
    {"Avx512HighZmmNotSaved", 0, 0, with_xcr0(kAvx512Cpu, kXcr0SseAvx | 5u << 5), avx2, 52},
    {"Avx512MaxLeaf6", 0, 52, with_max_leaf(kAvx512Cpu, 6), sse2, 0},
};

INSTANTIATE_TEST_SUITE_P(MadeUpProcessors, TierDecision, ::testing::ValuesIn(kTierCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A tier asked for by name, on made-up processors: only ever down from what
// the level and the processor allow, and only to a tier this build has.
struct asked_case {
    const char *name;
    const char *asked;
    fake_processor cpu;
    int level;
    plait::tier natural;  // what the decision installs without asking
    plait::tier lowered;  // what it installs when the asking takes effect
    bool takes_effect;    // where the tier asked for is built
};

void PrintTo(const asked_case &c, std::ostream *os) {
    *os << c.name;
}

bool built_here(plait::tier t) {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == t) return true;
    return false;
}

class TierAsked : public ::testing::TestWithParam<asked_case> {};

TEST_P(TierAsked, LowersOnlyToWhatTheProcessorRuns) {
    const asked_case &c = GetParam();
    const bool lowered = c.takes_effect && built_here(c.lowered);
    const plait::tier expected = lowered ? c.lowered : allowed_here(c.natural);
    g_cpu = c.cpu;
    EXPECT_EQ(plait_dispatch::decide_installation(c.level, cpu_facts_with(&kFakeProbe), c.asked),
              lowered);
    if (expected == plait::tier::plain)
        EXPECT_TRUE(tables_hold_plain_kernels());
    else
        expect_tier_installed(expected);
    // Nothing of a tier above the one installed: a lowered plan starts anew.
    expect_nothing_above(expected);
    const bytes in = support::random_bytes(kTelling);
    const bool vector = expected != plait::tier::plain;
    EXPECT_EQ(call(byte_transpose_encode, in, 4),
              vector ? oracle::blocked_encode(in, 4) : oracle::byte_encode(in, 4));
    EXPECT_EQ(call(nibble_transpose_encode, in, 8),
              vector ? oracle::nibble_encode(in, 8) : oracle::byte_encode(in, 8));
}

const asked_case kAskedCases[] = {
    {"Avx2AskedOnAvx2", "avx2", kAvx2Cpu, 52, avx2, avx2, true},
    {"Sse2AskedOnAvx2", "sse2", kAvx2Cpu, 52, avx2, sse2, true},
    {"PortableAskedOnAvx2", "portable", kAvx2Cpu, 52, avx2, portable, true},
    {"PortableAskedOnSse2", "portable", kAvx2Cpu, 20, sse2, portable, true},
    {"Avx2AskedAt51", "avx2", kAvx2Cpu, 51, sse2, sse2, false},
    {"Avx2AskedWithoutAvx2", "avx2", with_ebx7(kAvx2Cpu, 0), 52, sse2, sse2, false},
    {"Avx2AskedWithoutAvxState", "avx2", with_xcr0(kAvx2Cpu, 1u << 1), 52, sse2, sse2, false},
    {"Sse2AskedAt19", "sse2", kAvx2Cpu, 19, plain, plain, false},
    {"PortableAskedAt10", "portable", kAvx2Cpu, 10, plain, plain, false},
    // NEON is built on aarch64 alone; where it is, it is the level-20 tier.
    {"NeonAskedAt20", "neon", kAvx2Cpu, 20, sse2, neon, true},
    {"NeonAskedOnAvx2", "neon", kAvx2Cpu, 52, avx2, neon, true},
    {"NeonAskedAt19", "neon", kAvx2Cpu, 19, plain, plain, false},
    {"NeonNameIsExact", "NEON", kAvx2Cpu, 20, sse2, neon, false},
    {"PlainRefused", "plain", kAvx2Cpu, 52, avx2, plain, false},
    {"NameIsExact", "SSE2", kAvx2Cpu, 52, avx2, sse2, false},
    {"NoTrailingText", "sse2 ", kAvx2Cpu, 52, avx2, sse2, false},
    {"EmptyName", "", kAvx2Cpu, 52, avx2, sse2, false},
    {"UnknownName", "sse4.1", kAvx2Cpu, 52, avx2, sse2, false},
    {"Avx512AskedOnAvx512", "avx512", kAvx512Cpu, 52, avx512, avx512, true},
    {"Avx2AskedOnAvx512", "avx2", kAvx512Cpu, 52, avx512, avx2, true},
    {"Sse2AskedOnAvx512", "sse2", kAvx512Cpu, 52, avx512, sse2, true},
    {"PortableAskedOnAvx512", "portable", kAvx512Cpu, 52, avx512, portable, true},
    {"Avx512AskedOnAvx2", "avx512", kAvx2Cpu, 52, avx2, avx2, false},
    {"Avx512AskedAt51", "avx512", kAvx512Cpu, 51, sse2, sse2, false},
    {"Avx512AskedWithoutState", "avx512", with_xcr0(kAvx512Cpu, kXcr0SseAvx), 52, avx2, avx2,
     false},
    {"Avx512NameIsExact", "AVX512", kAvx512Cpu, 52, avx512, avx2, false},
};

INSTANTIATE_TEST_SUITE_P(MadeUpProcessors, TierAsked, ::testing::ValuesIn(kAskedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// On this processor, each in a process of its own: every tier name takes
// effect where the processor runs that tier and is refused, leaving the
// decision open, where it does not.
const char *tier_name(plait::tier t) {
    return t == plait::tier::avx512 ? "avx512"
           : t == plait::tier::avx2 ? "avx2"
           : t == plait::tier::sse2 ? "sse2"
           : t == plait::tier::neon ? "neon"
                                    : "portable";
}

bool runs_here_at_most(plait::tier asked, plait::tier top) {
    if (!built_here(asked)) return false;
    for (plait::tier t : kAskable) {
        if (t == asked) return true;
        if (t == top) return false;
    }
    return false;
}

class TierForced : public ::testing::TestWithParam<plait::tier> {};

TEST_P(TierForced, TakesEffectWhereTheProcessorRunsIt) {
    const plait::tier asked = GetParam();
    const bool runs = runs_here_at_most(asked, tier_here());
    EXPECT_EQ(plait_kernel_tier_force(tier_name(asked)), runs ? 1 : 0);
    EXPECT_EQ(kernels_installed.load(), runs ? 1 : 0) << "a refusal decides nothing";
    const plait::tier expected = runs ? asked : tier_here();
    EXPECT_STREQ(plait_kernel_tier(), tier_name(expected));
    expect_tier_installed(expected);
    const bytes in = support::random_bytes(kTelling);
    for (uint32_t e : {2u, 4u, 8u, 16u, 5u}) {
        EXPECT_EQ(call(byte_transpose_encode, in, e),
                  oracle::entry_encode(transform::byte_transposition, in, e, true))
            << e;
        EXPECT_EQ(call(nibble_transpose_encode, in, e),
                  oracle::entry_encode(transform::nibble_transposition, in, e, true))
            << e;
        bytes out(in.size());
        ASSERT_EQ(plait_encode(PLAIT_LAYOUT_BYTE, in.data(), in.size(), out.data(), e), PLAIT_OK);
        EXPECT_EQ(out, oracle::byte_encode(in, e)) << e;
    }
}

INSTANTIATE_TEST_SUITE_P(ThisProcessor, TierForced, ::testing::ValuesIn(kAskable),
                         [](const auto &info) { return std::string(tier_name(info.param)); });

TEST(Installation, ForceRefusesWithoutDeciding) {
    for (const char *name : {"plain", "AVX2", "", "sse", "portable\n"})
        EXPECT_EQ(plait_kernel_tier_force(name), 0) << name;
    EXPECT_EQ(plait_kernel_tier_force(nullptr), 0);
    cpu_level_set(19);  // no vector tier runs at this level
    for (plait::tier t : kAskable)
        EXPECT_EQ(plait_kernel_tier_force(tier_name(t)), 0) << tier_name(t);
    EXPECT_EQ(kernels_installed.load(), 0);
    transpose_init(20);  // still open: this decides
    EXPECT_STREQ(plait_kernel_tier(), tier_name(plait_dispatch::kLevel20Tier));
}

TEST(Installation, ForceChangesNothingOnceDecided) {
    transpose_init(0);
    EXPECT_EQ(plait_kernel_tier_force("portable"), 0);
    EXPECT_STREQ(plait_kernel_tier(), tier_name(tier_here()));
    expect_tier_installed(tier_here());
}

// PLAIT_TIER is read by the decision, not before (set after the process
// started, it counts) and not after (a later value changes nothing).
TEST(Installation, TierVariableReadOnceByTheDecision) {
    ASSERT_EQ(setenv("PLAIT_TIER", "portable", 1), 0);
    const bytes in = support::random_bytes(kTelling);
    EXPECT_EQ(call(byte_transpose_encode, in, 4), oracle::blocked_encode(in, 4));
    EXPECT_STREQ(plait_kernel_tier(), "portable");
    ASSERT_EQ(setenv("PLAIT_TIER", "sse2", 1), 0);
    transpose_init(0);
    EXPECT_STREQ(plait_kernel_tier(), "portable");
    expect_tier_installed(plait::tier::portable);
}

TEST(Installation, TierVariableUnknownValueIsIgnored) {
    ASSERT_EQ(setenv("PLAIT_TIER", "fastest", 1), 0);
    EXPECT_STREQ(plait_kernel_tier(), tier_name(tier_here()));
    expect_tier_installed(tier_here());
}

// A program's own choice stands over the environment's.
TEST(Installation, TierForceWinsOverTheVariable) {
    ASSERT_EQ(setenv("PLAIT_TIER", "portable", 1), 0);
    const bool runs = runs_here_at_most(plait_dispatch::kLevel20Tier, tier_here());
    ASSERT_TRUE(runs);
    EXPECT_EQ(plait_kernel_tier_force(tier_name(plait_dispatch::kLevel20Tier)), 1);
    EXPECT_STREQ(plait_kernel_tier(), tier_name(plait_dispatch::kLevel20Tier));
}

// On this processor: level 51 imposed first keeps the SSE2 tier, and with it
// the SSE2 kernels' bytes.
TEST(Installation, InitAtFiftyOneInstallsTheSse2Tier) {
    transpose_init(51);
    expect_tier_installed(plait_dispatch::kLevel20Tier);
    expect_nothing_above(plait_dispatch::kLevel20Tier);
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
                    support::entry_fn *encode =
                        t % 2 ? nibble_transpose_encode : byte_transpose_encode;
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

// A forcing call racing first transforms: it decides or it does not, and
// either way every transform writes the installed bytes and the tier named
// is the one the call's answer implies. Each round is a fresh process.
TEST(Installation, ForceBesideTheFirstCallsIsSafe) {
    constexpr int kRounds = 40, kThreads = 4;
    const bytes in = support::random_bytes(kTelling);
    const bytes expected = oracle::blocked_encode(in, 4);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::latch start(kThreads + 1);
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            threads.reserve(kThreads);
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&] {
                    start.arrive_and_wait();
                    if (call(byte_transpose_encode, in, 4) != expected) ++wrong;
                });
            start.arrive_and_wait();
            const int forced = plait_kernel_tier_force("portable");
            for (auto &th : threads)
                th.join();
            const std::string tier = plait_kernel_tier();
            const bool named_right = forced ? tier == "portable" : tier == tier_name(tier_here());
            _exit(wrong.load() == 0 && named_right ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
}

// A detection running in one thread while another makes the first transform
// must not hand the decision a level on the way to the final one: that
// installed the plain tier, whose byte layout the block decoder does not
// restore. Each round is a fresh process.
TEST(Installation, DetectionBesideTheFirstCallKeepsTheLayout) {
    constexpr int kRounds = 300;
    const bytes in = support::random_bytes(205);  // 3 blocks, 3 elements and a tail
    const bytes expected = oracle::blocked_encode(in, 4);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<bool> done{false};
            std::latch start(2);
            std::thread detector([&] {
                start.arrive_and_wait();
                while (!done.load())
                    cpu_level_detect();
            });
            start.arrive_and_wait();
            const bool right = call(byte_transpose_encode, in, 4) == expected;
            done.store(true);
            detector.join();
            _exit(right ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
}

// The tier named is the one whose kernels fill the tables.
TEST(Installation, KernelTierNamesWhatRuns) {
    const std::string tier = plait_kernel_tier();
    EXPECT_EQ(kernels_installed.load(), 1);
    const plait::tier expected = tier_here();
    expect_tier_installed(expected);
    EXPECT_EQ(tier, tier_name(expected));
}

}  // namespace
