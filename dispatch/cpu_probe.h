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

}  // extern "C"

#endif
