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
constexpr uint32_t kAvx2 = 1u << 5;  // bit 5
// XCR0: state the operating system saves across context switches.
constexpr uint64_t kXcr0Sse = 1u << 1;  // bit 1
constexpr uint64_t kXcr0Avx = 1u << 2;  // bit 2

bool has(uint64_t reg, uint64_t mask) {
    return (reg & mask) == mask;
}

void store(int level) {
    current_cpu_level.store(level, std::memory_order_relaxed);
}

// Every return of the ladder goes through here, so the stored level always
// equals the returned one.
int settle(int level) {
    store(level);
    return level;
}

// Levels from the highest threshold down; below the last one the name is "none".
struct level_name {
    int lowest;
    const char *name;
};
constexpr level_name kLevelNames[] = {{52, "avx2"}, {41, "sse4.1"}, {31, "sse3"}, {20, "ss2"}};

}  // namespace

extern "C" {

// Strict order: later features are never looked at once one is missing. The
// intermediate stores (1, 42, 50/51) are what an early return leaves behind.
int cpu_level_detect_with(const cpu_probe *probe) {
    store(1);
    if (probe->cpuid(0, 0).eax == 0) return settle(1);
    const cpuid_regs leaf1 = probe->cpuid(1, 0);
    const uint32_t ecx = leaf1.ecx, edx = leaf1.edx;
    if (!has(edx, kSse)) return settle(1);
    if (!has(edx, kSse2)) return settle(10);
    if (!has(ecx, kSse3)) return settle(20);
    if (!has(ecx, kSsse3)) return settle(30);
    if (!has(ecx, kSse41)) return settle(31);
    if (!has(ecx, kPopcnt)) return settle(40);
    if (!has(ecx, kSse42)) return settle(41);
    store(42);
    // XGETBV faults unless the operating system has enabled it (OSXSAVE).
    if (!has(ecx, kXsave | kOsxsave | kAvx)) return settle(42);
    if (!has(probe->read_xcr0(), kXcr0Sse | kXcr0Avx)) return settle(42);
    const int avx_level = has(ecx, kAes) ? 51 : 50;
    store(avx_level);
    // Leaf 7 is asked whatever leaf 0 gave as the highest leaf.
    if (has(probe->cpuid(7, 0).ebx, kAvx2)) return settle(52);
    return settle(avx_level);
}

bool cpu_runs_avx2_with(const cpu_probe *probe) {
    if (probe->cpuid(0, 0).eax < 7) return false;
    // XGETBV faults unless the operating system has enabled it (OSXSAVE).
    if (!has(probe->cpuid(1, 0).ecx, kOsxsave)) return false;
    if (!has(probe->read_xcr0(), kXcr0Sse | kXcr0Avx)) return false;
    return has(probe->cpuid(7, 0).ebx, kAvx2);
}

int cpu_level_query_with(const cpu_probe *probe) {
    const int stored = current_cpu_level.load(std::memory_order_relaxed);
    return stored != 0 ? stored : cpu_level_detect_with(probe);
}

int cpu_level_detect(void) {
    return cpu_level_detect_with(&processor_probe);
}

int cpu_level_query(void) {
    return cpu_level_query_with(&processor_probe);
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
