// The probe of every processor without CPUID. It answers as the x86-64
// baseline processor would, SSE and SSE2 and nothing else, so the unchanged
// ladder reads level 20: the level from which the block and nibble layouts
// are installed, which keeps the bytes written here those of any x86-64
// processor, and below every level that would select wider x86 code.
#include "cpu_probe.h"

namespace {

// CPUID leaf 1, EDX: SSE (bit 25) and SSE2 (bit 26).
constexpr uint32_t kBaselineEdx = (1u << 25) | (1u << 26);

cpuid_regs cpuid(uint32_t leaf, uint32_t subleaf) {
    if (subleaf != 0) return {};
    if (leaf == 0) return {1, 0, 0, 0};  // leaf 1 is the highest
    if (leaf == 1) return {0, 0, 0, kBaselineEdx};
    return {};
}

// The ladder asks only after seeing OSXSAVE, which this probe never reports.
uint64_t read_xcr0() {
    return 0;
}

}  // namespace

extern "C" constinit const cpu_probe processor_probe = {cpuid, read_xcr0};
