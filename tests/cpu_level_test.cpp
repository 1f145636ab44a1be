// The processor-level ladder driven by made-up processor answers, the stored
// level and its names, and one look at the real processor. Every TEST runs in
// a process of its own, so each starts with no level stored.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "cpu_probe.h"
#include "plait.h"
#include "state.h"

namespace {

// Feature bits, written from the processor manuals' numbering.
constexpr uint32_t kSse = 1u << 25, kSse2 = 1u << 26;  // leaf 1 EDX
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20,
                   kPopcnt = 1u << 23, kAes = 1u << 25, kXsave = 1u << 26, kOsxsave = 1u << 27,
                   kAvx = 1u << 28;                                             // leaf 1 ECX
constexpr uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30;  // leaf 7 EBX
constexpr uint64_t kXcr0Sse = 1u << 1, kXcr0Avx = 1u << 2;
constexpr uint64_t kXcr0Opmask = 1u << 5, kXcr0ZmmHigh = 1u << 6, kXcr0ZmmUpper = 1u << 7;

constexpr uint32_t kEdxSse2 = kSse | kSse2;
constexpr uint32_t kEcxSse42 = kSse3 | kSsse3 | kSse41 | kPopcnt | kSse42;
constexpr uint32_t kEcxAvx = kEcxSse42 | kXsave | kOsxsave | kAvx;
constexpr uint64_t kXcr0AvxOn = kXcr0Sse | kXcr0Avx;

// A made-up processor: only what the ladder should read.
struct fake_cpu {
    uint32_t max_leaf = 13;  // leaf 0 EAX
    uint32_t ecx1 = 0, edx1 = 0;
    uint32_t ebx7 = 0;
    uint64_t xcr0 = 0;
};

// Every feature present except the bits named in cut (max_leaf taken as is).
fake_cpu all_but(fake_cpu cut) {
    return {cut.max_leaf, ~cut.ecx1, ~cut.edx1, ~cut.ebx7, ~cut.xcr0};
}

fake_cpu g_cpu;
// Each question asked, in order: "cpuid(0,0) cpuid(1,0)".
std::string g_reads;
// The level stored when the questions began; detection may store only its
// final answer, so every question must see this one.
int g_level_before = 0;
bool g_level_changed_while_asking = false;

void note(const std::string &question) {
    if (!g_reads.empty()) g_reads += ' ';
    g_reads += question;
    if (current_cpu_level.load() != g_level_before) g_level_changed_while_asking = true;
}

// Registers the ladder has no business reading come back all ones.
cpuid_regs fake_cpuid(uint32_t leaf, uint32_t subleaf) {
    note("cpuid(" + std::to_string(leaf) + "," + std::to_string(subleaf) + ")");
    constexpr uint32_t x = ~0u;
    if (subleaf == 0 && leaf == 0) return {g_cpu.max_leaf, x, x, x};
    if (subleaf == 0 && leaf == 1) return {x, x, g_cpu.ecx1, g_cpu.edx1};
    if (subleaf == 0 && leaf == 7) return {x, g_cpu.ebx7, x, x};
    return {x, x, x, x};
}

uint64_t fake_xcr0() {
    note("xgetbv");
    return g_cpu.xcr0;
}

constexpr cpu_probe kFake = {fake_cpuid, fake_xcr0};

void reset_reads(const fake_cpu &cpu) {
    g_cpu = cpu;
    g_reads.clear();
    g_level_before = current_cpu_level.load();
    g_level_changed_while_asking = false;
}

const std::string kLeaf0 = "cpuid(0,0)";
const std::string kLeaf1 = kLeaf0 + " cpuid(1,0)";
const std::string kXgetbv = kLeaf1 + " xgetbv";
const std::string kLeaf7 = kXgetbv + " cpuid(7,0)";

struct rung {
    const char *what;
    fake_cpu cpu;
    int level;
    std::string reads;
};

const rung kRungs[] = {
    // Every feature but one: each rung tests its own bit, and nothing after it runs.
    {"highest leaf 0: leaf 1 is never read", all_but({.max_leaf = 0}), 1, kLeaf0},
    {"no SSE", all_but({.edx1 = kSse}), 1, kLeaf1},
    {"SSE2 missing", all_but({.edx1 = kSse2}), 10, kLeaf1},
    {"SSE3 missing", all_but({.ecx1 = kSse3}), 20, kLeaf1},
    {"SSSE3 missing", all_but({.ecx1 = kSsse3}), 30, kLeaf1},
    {"SSE4.1 missing", all_but({.ecx1 = kSse41}), 31, kLeaf1},
    {"SSE4.2 without POPCNT", all_but({.ecx1 = kPopcnt}), 40, kLeaf1},
    {"SSE4.2 missing", all_but({.ecx1 = kSse42}), 41, kLeaf1},
    // Only the features below each rung: where two are missing, the earlier
    // test decides, and no rung asks for a bit it does not need.
    {"nothing", {}, 1, kLeaf1},
    {"up to SSE", {.edx1 = kSse}, 10, kLeaf1},
    {"up to SSE2", {.edx1 = kEdxSse2}, 20, kLeaf1},
    {"up to SSE3", {.ecx1 = kSse3, .edx1 = kEdxSse2}, 30, kLeaf1},
    {"up to SSSE3", {.ecx1 = kSse3 | kSsse3, .edx1 = kEdxSse2}, 31, kLeaf1},
    {"up to SSE4.1", {.ecx1 = kSse3 | kSsse3 | kSse41, .edx1 = kEdxSse2}, 40, kLeaf1},
    {"up to POPCNT", {.ecx1 = kEcxSse42 & ~kSse42, .edx1 = kEdxSse2}, 41, kLeaf1},
    {"up to SSE4.2", {.ecx1 = kEcxSse42, .edx1 = kEdxSse2}, 42, kLeaf1},
    {"up to AVX, state not enabled", {.ecx1 = kEcxAvx, .edx1 = kEdxSse2}, 42, kXgetbv},
    // AVX needs three bits and then the operating system's consent (XCR0).
    {"XSAVE missing", all_but({.ecx1 = kXsave}), 42, kLeaf1},
    {"OSXSAVE missing: no XGETBV", all_but({.ecx1 = kOsxsave}), 42, kLeaf1},
    {"AVX missing", all_but({.ecx1 = kAvx}), 42, kLeaf1},
    {"AVX state not enabled (XCR0 bit 2)", all_but({.xcr0 = kXcr0Avx}), 42, kXgetbv},
    {"SSE state not enabled (XCR0 bit 1)", all_but({.xcr0 = kXcr0Sse}), 42, kXgetbv},
    // AES only separates 50 from 51; leaf 7 is asked whenever AVX is usable.
    {"AVX, no AES, no AVX2", {.ecx1 = kEcxAvx, .edx1 = kEdxSse2, .xcr0 = kXcr0AvxOn}, 50, kLeaf7},
    {"AVX and AES, no AVX2",
     {.ecx1 = kEcxAvx | kAes, .edx1 = kEdxSse2, .xcr0 = kXcr0AvxOn},
     51,
     kLeaf7},
    {"AVX2 without AES",
     {.ecx1 = kEcxAvx, .edx1 = kEdxSse2, .ebx7 = kAvx2, .xcr0 = kXcr0AvxOn},
     52,
     kLeaf7},
    {"AVX2 with AES", all_but({}), 52, kLeaf7},
    {"leaf 7 asked though leaf 0 reports 1", all_but({.max_leaf = 1}), 52, kLeaf7},
};

TEST(CpuLevelLadder, EveryRungFromMadeUpAnswers) {
    for (const rung &r : kRungs) {
        SCOPED_TRACE(r.what);
        cpu_level_set(99);  // a value the ladder never stores
        reset_reads(r.cpu);
        EXPECT_EQ(cpu_level_detect_with(&kFake), r.level);
        EXPECT_EQ(g_reads, r.reads);
        EXPECT_FALSE(g_level_changed_while_asking) << "a level on the way was stored";
        EXPECT_EQ(current_cpu_level.load(), r.level);

        // With nothing stored, the query decides identically.
        current_cpu_level.store(0);
        reset_reads(r.cpu);
        EXPECT_EQ(cpu_level_query_with(&kFake), r.level);
        EXPECT_EQ(g_reads, r.reads);
        EXPECT_FALSE(g_level_changed_while_asking) << "a level on the way was stored";
        EXPECT_EQ(current_cpu_level.load(), r.level);

        // The facts ask the same questions and reach the same level.
        reset_reads(r.cpu);
        const cpu_facts facts = cpu_facts_with(&kFake);
        EXPECT_EQ(facts.level, r.level);
        if (r.level < 52) {
            EXPECT_FALSE(facts.runs_avx2);
            EXPECT_FALSE(facts.runs_avx512);
        }
        EXPECT_EQ(g_reads, r.reads);
    }
}

// AVX2 code runs only where leaf 7 is within the highest leaf the processor
// reports (its answer beyond that is another leaf's), whatever the level says.
TEST(CpuFacts, Avx2RunsOnlyWhereLeafSevenIsReal) {
    const struct {
        uint32_t max_leaf;
        bool runs_avx2;
    } cases[] = {{1, false}, {6, false}, {7, true}, {8, true}, {13, true}, {0x20, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max_leaf);
        reset_reads(all_but({.max_leaf = c.max_leaf}));
        const cpu_facts facts = cpu_facts_with(&kFake);
        EXPECT_EQ(facts.level, 52);
        EXPECT_EQ(facts.runs_avx2, c.runs_avx2);
    }
}

// AVX-512 code runs where AVX2 code runs, the processor reports AVX512F and
// AVX512BW, and the operating system saves the opmask registers and the
// whole 512-bit registers (XCR0 bits 5, 6 and 7). It asks no question of its
// own and moves no level: the ladder ends at 52 either way.
TEST(CpuFacts, Avx512RunsOnlyWithItsBitsAndTheSystemsState) {
    const struct {
        const char *what;
        fake_cpu cpu;
        int level;
        bool runs_avx512;
    } cases[] = {
        {"everything", all_but({}), 52, true},
        {"only the bits it needs",
         {.ecx1 = kEcxAvx,
          .edx1 = kEdxSse2,
          .ebx7 = kAvx2 | kAvx512f | kAvx512bw,
          .xcr0 = kXcr0AvxOn | kXcr0Opmask | kXcr0ZmmHigh | kXcr0ZmmUpper},
         52,
         true},
        {"AVX512F missing", all_but({.ebx7 = kAvx512f}), 52, false},
        {"AVX512BW missing", all_but({.ebx7 = kAvx512bw}), 52, false},
        {"opmask state not enabled", all_but({.xcr0 = kXcr0Opmask}), 52, false},
        {"upper halves of zmm0-15 not enabled", all_but({.xcr0 = kXcr0ZmmHigh}), 52, false},
        {"zmm16-31 not enabled", all_but({.xcr0 = kXcr0ZmmUpper}), 52, false},
        {"none of the 512-bit state", all_but({.xcr0 = kXcr0Opmask | kXcr0ZmmHigh | kXcr0ZmmUpper}),
         52, false},
        {"AVX2 missing", all_but({.ebx7 = kAvx2}), 51, false},
        {"leaf 7 beyond the highest leaf", all_but({.max_leaf = 6}), 52, false},
        {"AVX state not enabled", all_but({.xcr0 = kXcr0Avx}), 42, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_reads(c.cpu);
        const cpu_facts facts = cpu_facts_with(&kFake);
        EXPECT_EQ(facts.level, c.level);
        EXPECT_EQ(facts.runs_avx512, c.runs_avx512);
        if (c.runs_avx512) {
            EXPECT_TRUE(facts.runs_avx2);
        }
        EXPECT_EQ(g_reads, c.level == 42 ? kXgetbv : kLeaf7);
    }
}

TEST(CpuLevelState, SetZeroBeforeDetectionStoresNothing) {
    EXPECT_EQ(cpu_level_set(0), 0);
    EXPECT_STREQ(cpu_level_name(), "none");
    EXPECT_EQ(current_cpu_level.load(), 0);  // the name does not detect either

    // A negative level is a level: stored, kept by set(0), answered by query.
    EXPECT_EQ(cpu_level_set(-5), -5);
    EXPECT_EQ(cpu_level_set(0), -5);
    reset_reads(all_but({}));
    EXPECT_EQ(cpu_level_query_with(&kFake), -5);
    EXPECT_EQ(g_reads, "");
    EXPECT_STREQ(cpu_level_name(), "none");
}

TEST(CpuLevelState, QueryAnswersASetLevelUntilDetectReplacesIt) {
    EXPECT_EQ(cpu_level_set(25), 25);
    reset_reads(all_but({}));
    EXPECT_EQ(cpu_level_query_with(&kFake), 25);
    EXPECT_EQ(g_reads, "");
    EXPECT_EQ(cpu_level_query(), 25);
    EXPECT_STREQ(cpu_level_name(), "ss2");

    EXPECT_EQ(cpu_level_detect_with(&kFake), 52);
    reset_reads(all_but({}));
    EXPECT_EQ(cpu_level_query_with(&kFake), 52);
    EXPECT_EQ(g_reads, "");
    EXPECT_STREQ(cpu_level_name(), "avx2");

    cpu_level_set(25);
    EXPECT_NE(cpu_level_detect(), 25);  // 25 is no rung of the ladder
    EXPECT_EQ(cpu_level_query(), cpu_level_detect());
}

TEST(CpuLevelName, EveryBoundary) {
    const struct {
        int level;
        const char *name;
    } names[] = {
        {INT_MIN, "none"}, {-1, "none"},   {0, "none"},    {1, "none"},  {19, "none"},
        {20, "ss2"},       {30, "ss2"},    {31, "sse3"},   {40, "sse3"}, {41, "sse4.1"},
        {42, "sse4.1"},    {50, "sse4.1"}, {51, "sse4.1"}, {52, "avx2"}, {INT_MAX, "avx2"},
    };
    for (const auto &n : names) {
        current_cpu_level.store(n.level);
        EXPECT_STREQ(cpu_level_name(), n.name) << n.level;
        EXPECT_EQ(current_cpu_level.load(), n.level);
    }
}

#if defined(__x86_64__)
// The compiler's own feature detection reads the same bits independently.
int level_from_compiler_builtins() {
    if (!__builtin_cpu_supports("sse2")) return 10;
    if (!__builtin_cpu_supports("sse3")) return 20;
    if (!__builtin_cpu_supports("ssse3")) return 30;
    if (!__builtin_cpu_supports("sse4.1")) return 31;
    if (!__builtin_cpu_supports("popcnt")) return 40;
    if (!__builtin_cpu_supports("sse4.2")) return 41;
    if (!__builtin_cpu_supports("avx")) return 42;
    if (__builtin_cpu_supports("avx2")) return 52;
    return __builtin_cpu_supports("aes") ? 51 : 50;
}

// The compiler's builtins do not look at XCR0; where they see AVX512F and
// AVX512BW and the operating system saves the 512-bit state (Linux does
// wherever it runs them), the facts agree.
TEST(CpuFactsOnThisProcessor, Avx512MatchesTheCompiler) {
    const bool compiler = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw");
    EXPECT_EQ(processor_facts().runs_avx512, compiler);
    EXPECT_EQ(cpu_facts_with(&processor_probe).runs_avx512, compiler);
}

TEST(CpuLevelOnThisProcessor, IsAtLeastSse2AndMatchesTheCompiler) {
    const int level = cpu_level_detect();
    std::printf("processor level %d (%s)\n", level, cpu_level_name());
    EXPECT_GE(level, 20);  // every x86-64 processor has SSE2
    EXPECT_EQ(level, level_from_compiler_builtins());
    EXPECT_EQ(cpu_level_query(), level);
    EXPECT_EQ(cpu_level_detect_with(&processor_probe), level);
}
#else
// Without CPUID the level is that of the x86-64 baseline: the layouts of
// level 20, nothing above it.
TEST(CpuLevelOnThisProcessor, IsTwentyWithoutCpuid) {
    EXPECT_EQ(cpu_level_detect(), 20);
    EXPECT_STREQ(cpu_level_name(), "ss2");
    EXPECT_EQ(cpu_level_query(), 20);
    EXPECT_EQ(cpu_level_detect_with(&processor_probe), 20);
}
#endif

}  // namespace
