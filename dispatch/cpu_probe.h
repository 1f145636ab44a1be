// The questions the processor-level ladder asks: CPUID and XGETBV, behind two
// function pointers so that the ladder itself is a pure decision over the
// answers (tests hand it made-up answers and record which were asked for).
#ifndef PLAIT_DISPATCH_CPU_PROBE_H
#define PLAIT_DISPATCH_CPU_PROBE_H

#include <stdint.h>

struct cpuid_regs {
    uint32_t eax, ebx, ecx, edx;
};

struct cpu_probe {
    cpuid_regs (*cpuid)(uint32_t leaf, uint32_t subleaf);
    uint64_t (*read_xcr0)();  // XGETBV with ECX = 0; only valid once OSXSAVE is seen
};

extern "C" {

// The processor this code runs on.
extern const cpu_probe processor_probe;

// Everything the library decides about a processor, from one pass of the
// ladder over its answers: the level, whether it runs AVX2 instructions
// (level 52 reached, so OSXSAVE, XCR0 bits 1 and 2 and leaf 7 EBX bit 5 were
// seen, and a highest basic leaf of at least 7, so leaf 7 was real), and
// whether it runs AVX-512 F and BW instructions (AVX2 runs, leaf 7 EBX bits
// 16 and 30, and XCR0 bits 5, 6 and 7: the operating system saves the
// opmask registers and all of the 512-bit registers). The level ladder does
// not look at AVX-512: it stays as it is. The stored level and the tier
// decision both come from one such value, so they never disagree about the
// processor.
struct cpu_facts {
    int level;
    bool runs_avx2;
    bool runs_avx512;
};

// The ladder over any probe; stores nothing.
cpu_facts cpu_facts_with(const cpu_probe *probe);

// This processor's facts: probed by the first caller, then published as one
// value (a concurrent first caller probes too and publishes the same value).
cpu_facts processor_facts();

// cpu_level_detect and cpu_level_query over any probe; the public operations
// use processor_facts(). Detection stores the final level once, never a
// level on the way to it.
int cpu_level_detect_with(const cpu_probe *probe);
int cpu_level_query_with(const cpu_probe *probe);

}  // extern "C"

#endif
