// The once-per-process decision which kernels serve element sizes 2, 4 and 8:
// the plain ones, the SSE2 tier or the AVX2 tier. Every entry point runs the
// hook before its table lookup.
#ifndef PLAIT_DISPATCH_INSTALL_H
#define PLAIT_DISPATCH_INSTALL_H

#include "cpu_probe.h"
#include "kernel_list.h"
#include "state.h"

namespace plait_dispatch {

// The tier installed from level 20: SSE2 on x86-64, NEON on aarch64 (every
// processor of each runs it), elsewhere the portable kernels of the same
// layouts, so every architecture writes the same bytes. From level 52, where
// the processor runs AVX2, the AVX2 tier goes over it (install.cpp).
#if PLAIT_X86_64
inline constexpr plait::tier kLevel20Tier = plait::tier::sse2;
#elif PLAIT_AARCH64
inline constexpr plait::tier kLevel20Tier = plait::tier::neon;
#else
inline constexpr plait::tier kLevel20Tier = plait::tier::portable;
#endif

// Takes the decision unless it has been taken: level 0 means the stored
// level, detected when none is stored. Concurrent first callers wait for it.
// facts describe the processor (tests pass made-up ones); level 0 stores
// their level. asked names a lower tier as plait_kernel_tier names it;
// nullptr reads PLAIT_TIER, so the environment is read once, by the caller
// that decides. True when this call decided and installed the tier asked.
bool decide_installation(int level, const cpu_facts &facts, const char *asked = nullptr);

// decide_installation with the processor's facts, out of line: the path
// every later call takes then saves fewer registers around it.
void decide_first(int level);

// transpose_init, and with level 0 the hook of every entry point: after the
// decision, one load and one test.
inline void install_once(int level) {
    if (kernels_installed.load(std::memory_order_acquire) == 0) [[unlikely]]
        decide_first(level);
}

}  // namespace plait_dispatch

#endif
