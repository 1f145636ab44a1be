// The processor level: a ladder of feature tests in a fixed order, the first
// missing feature ending it, and the short names of the levels. Built for the
// x86-64 baseline whatever the flags (dispatch/CMakeLists.txt).
#include "cpu_probe.h"
#include "plait.h"
#include "state.h"

namespace {

// CPUID leaf 1, EDX.
constexpr uint32_t kSse = 1u << 25;   // bit 25
constexpr uint32_t kSse2 = 1u << 26;  // bit 26
// CPUID leaf 1, ECX.
constexpr uint32_t kSse3 = 1u << 0;      // bit 0
constexpr uint32_t kSsse3 = 1u << 9;     // bit 9
constexpr uint32_t kSse41 = 1u << 19;    // bit 19
constexpr uint32_t kSse42 = 1u << 20;    // bit 20
constexpr uint32_t kPopcnt = 1u << 23;   // bit 23
constexpr uint32_t kAes = 1u << 25;      // bit 25
constexpr uint32_t kXsave = 1u << 26;    // bit 26
constexpr uint32_t kOsxsave = 1u << 27;  // bit 27
constexpr uint32_t kAvx = 1u << 28;      // bit 28
// CPUID leaf 7, sub-leaf 0, EBX.
constexpr uint32_t kAvx2 = 1u << 5;       // bit 5
constexpr uint32_t kAvx512f = 1u << 16;   // bit 16
constexpr uint32_t kAvx512bw = 1u << 30;  // bit 30
// XCR0: state the operating system saves across context switches.
constexpr uint64_t kXcr0Sse = 1u << 1;       // bit 1
constexpr uint64_t kXcr0Avx = 1u << 2;       // bit 2
constexpr uint64_t kXcr0Opmask = 1u << 5;    // bit 5: k0-k7
constexpr uint64_t kXcr0ZmmHigh = 1u << 6;   // bit 6: the upper halves of zmm0-15
constexpr uint64_t kXcr0ZmmUpper = 1u << 7;  // bit 7: zmm16-31

bool has(uint64_t reg, uint64_t mask) {
    return (reg & mask) == mask;
}

void store(int level) {
    current_cpu_level.store(level, std::memory_order_relaxed);
}

// A published cpu_facts in one word: kPublished, the AVX2 and AVX-512 bits,
// the level. The ladder's levels are 1 to 52, so eight bits hold them.
constexpr uint32_t kPublished = 1u << 31;
constexpr uint32_t kRunsAvx2 = 1u << 8;
constexpr uint32_t kRunsAvx512 = 1u << 9;
constexpr uint32_t kLevelBits = 0xff;

// Levels from the highest threshold down; below the last one the name is "none".
struct level_name {
    int lowest;
    const char *name;
};
constexpr level_name kLevelNames[] = {{52, "avx2"}, {41, "sse4.1"}, {31, "sse3"}, {20, "ss2"}};

}  // namespace

extern "C" {

// Strict order: later features are never looked at once one is missing.
// The probe is asked each question once; nothing is stored here.
cpu_facts cpu_facts_with(const cpu_probe *probe) {
    constexpr bool no = false;
    const uint32_t max_leaf = probe->cpuid(0, 0).eax;
    if (max_leaf == 0) return {1, no, no};
    const cpuid_regs leaf1 = probe->cpuid(1, 0);
    const uint32_t ecx = leaf1.ecx, edx = leaf1.edx;
    if (!has(edx, kSse)) return {1, no, no};
    if (!has(edx, kSse2)) return {10, no, no};
    if (!has(ecx, kSse3)) return {20, no, no};
    if (!has(ecx, kSsse3)) return {30, no, no};
    if (!has(ecx, kSse41)) return {31, no, no};
    if (!has(ecx, kPopcnt)) return {40, no, no};
    if (!has(ecx, kSse42)) return {41, no, no};
    // XGETBV faults unless the operating system has enabled it (OSXSAVE).
    if (!has(ecx, kXsave | kOsxsave | kAvx)) return {42, no, no};
    const uint64_t xcr0 = probe->read_xcr0();
    if (!has(xcr0, kXcr0Sse | kXcr0Avx)) return {42, no, no};
    const int avx_level = has(ecx, kAes) ? 51 : 50;
    // Leaf 7 is asked whatever leaf 0 gave as the highest leaf, and the level
    // follows its answer; running AVX2 code also needs leaf 7 to be real.
    const uint32_t ebx7 = probe->cpuid(7, 0).ebx;
    if (!has(ebx7, kAvx2)) return {avx_level, no, no};
    const bool leaf7_real = max_leaf >= 7;
    // AVX-512 code needs the processor's F and BW and the operating system's
    // consent to the opmask and 512-bit state besides; a processor that has
    // them but runs under a system that does not save that state (XCR0
    // without bits 5 to 7) gets the AVX2 tier. No level stands for it.
    const bool avx512 = leaf7_real && has(ebx7, kAvx512f | kAvx512bw) &&
                        has(xcr0, kXcr0Opmask | kXcr0ZmmHigh | kXcr0ZmmUpper);
    return {52, leaf7_real, avx512};
}

cpu_facts processor_facts() {
    uint32_t word = published_cpu_facts.load(std::memory_order_relaxed);
    if (word == 0) {
        const cpu_facts facts = cpu_facts_with(&processor_probe);
        word = kPublished | (facts.runs_avx2 ? kRunsAvx2 : 0) |
               (facts.runs_avx512 ? kRunsAvx512 : 0) |
               (static_cast<uint32_t>(facts.level) & kLevelBits);
        published_cpu_facts.store(word, std::memory_order_relaxed);
    }
    return {static_cast<int>(word & kLevelBits), (word & kRunsAvx2) != 0,
            (word & kRunsAvx512) != 0};
}

// One store of the final level: a thread that reads the level while another
// detects sees the level before or after, never one on the way.
int cpu_level_detect_with(const cpu_probe *probe) {
    const int level = cpu_facts_with(probe).level;
    store(level);
    return level;
}

int cpu_level_query_with(const cpu_probe *probe) {
    const int stored = current_cpu_level.load(std::memory_order_relaxed);
    return stored != 0 ? stored : cpu_level_detect_with(probe);
}

int cpu_level_detect(void) {
    const int level = processor_facts().level;
    store(level);
    return level;
}

int cpu_level_query(void) {
    const int stored = current_cpu_level.load(std::memory_order_relaxed);
    return stored != 0 ? stored : cpu_level_detect();
}

int cpu_level_set(int level) {
    if (level == 0) return current_cpu_level.load(std::memory_order_relaxed);
    store(level);
    return level;
}

const char *cpu_level_name(void) {
    const int level = current_cpu_level.load(std::memory_order_relaxed);
    for (const level_name &entry : kLevelNames)
        if (level >= entry.lowest) return entry.name;
    return "none";
}

}  // extern "C"
