// The two instructions behind the processor-level ladder. Nothing here may
// use an instruction beyond the x86-64 baseline: this code runs before anyone
// knows what the processor offers, and the build forbids it whatever the
// flags (dispatch/CMakeLists.txt).
#include <cpuid.h>

#include "cpu_probe.h"

namespace {

cpuid_regs cpuid(uint32_t leaf, uint32_t subleaf) {
    cpuid_regs r{};
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// Inline assembly rather than _xgetbv, which the compilers only offer to code
// built with -mxsave.
uint64_t read_xcr0() {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

}  // namespace

extern "C" constinit const cpu_probe processor_probe = {cpuid, read_xcr0};
