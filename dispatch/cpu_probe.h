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

// cpu_level_detect and cpu_level_query over any probe; the public operations
// pass processor_probe. Both store into current_cpu_level as the public ones do.
int cpu_level_detect_with(const cpu_probe *probe);
int cpu_level_query_with(const cpu_probe *probe);

// Whether the processor behind probe runs AVX2 instructions: highest basic
// leaf at least 7, leaf 7 sub-leaf 0 EBX bit 5, OSXSAVE (leaf 1 ECX bit 27)
// and XCR0 bits 1 and 2 (the operating system saves the vector registers).
// The installation asks this before it installs AVX2 kernels, whatever level
// was imposed; it stores nothing.
bool cpu_runs_avx2_with(const cpu_probe *probe);

}  // extern "C"

#endif
