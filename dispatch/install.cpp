// Decides which kernels run; it must run on any x86-64 processor, so it may
// not use what it decides about.
#if defined(__AVX__)
#error "the installation must be compiled for the x86-64 baseline (no AVX)"
#endif

#include "install.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <thread>

#include "kernel_list.h"
#include "plait.h"
#include "tables.h"

namespace plait_dispatch {

namespace {

// The first caller to claim the decision writes the tables; every other first
// caller waits until kernels_installed publishes their final state. Atomics
// only, so the library needs nothing beyond the C runtime.
constinit std::atomic<bool> decision_claimed{false};

// The widest tier the decision installed; read only after kernels_installed.
constinit plait::tier installed_tier = plait::tier::plain;

// The tiers a program or PLAIT_TIER may ask for, lowest first: on its
// architecture each runs wherever a later one does (portable is plain C++;
// a build has the kernels of one architecture's tiers only).
// Not plain: the four level-dependent operations write the byte layout with
// it where every other tier writes the block and nibble layouts (plait.h),
// so asking for it would change bytes; a level below 20 imposes it openly.
constexpr plait::tier kAskable[] = {plait::tier::portable, plait::tier::neon, plait::tier::sse2,
                                    plait::tier::avx2, plait::tier::avx512};

// The position in kAskable, or -1 (plain).
int rank(plait::tier t) {
    for (int i = 0; i < static_cast<int>(std::size(kAskable)); ++i)
        if (kAskable[i] == t) return i;
    return -1;
}

const char *tier_name(plait::tier t) {
    switch (t) {
        case plait::tier::avx512:
            return "avx512";
        case plait::tier::avx2:
            return "avx2";
        case plait::tier::sse2:
            return "sse2";
        case plait::tier::portable:
            return "portable";
        case plait::tier::neon:
            return "neon";
        case plait::tier::plain:
            break;
    }
    return "plain";
}

// The askable tier of that exact name that this build has kernels of.
std::optional<plait::tier> askable_tier(const char *name) {
    for (plait::tier t : kAskable) {
        if (std::strcmp(name, tier_name(t)) != 0) continue;
        for (const plait::kernel_info &k : plait::kernel_list)
            if (k.tier == t) return t;
    }
    return std::nullopt;
}

// The tiers a decision installs, in order, each over the one before; none
// leaves the plain tier.
struct plan {
    plait::tier tiers[std::size(kAskable)];
    int count = 0;
    void add(plait::tier t) { tiers[count++] = t; }
    plait::tier top() const { return count == 0 ? plait::tier::plain : tiers[count - 1]; }
};

// Processors from this level on have SSE2, all the vector kernels need; where
// there is no SSE2, NEON (aarch64) or the portable kernels of the same layouts
// stand in (kLevel20Tier), so every architecture writes the same bytes. From
// the second one on, AVX2, and over it AVX-512, which has no level of its own.
constexpr int kVectorLevel = 20;
constexpr int kAvx2Level = 52;

plan plan_for(int level, const cpu_facts &facts) {
    plan p;
    if (level >= kVectorLevel) p.add(kLevel20Tier);
    // An imposed level is a claim the processor may not back: AVX2 kernels
    // go in only once the processor itself answers that it runs AVX2. They
    // replace the SSE2 kernels of their slots; slots without one keep those.
    if (level >= kAvx2Level && facts.runs_avx2) p.add(plait::tier::avx2);
    // Likewise the AVX-512 kernels over the AVX2 ones, where the processor
    // and its operating system run AVX-512 F and BW: the level alone never
    // installs them, and a level below 52 keeps them out.
    if (level >= kAvx2Level && facts.runs_avx2 && facts.runs_avx512) p.add(plait::tier::avx512);
    return p;
}

// Ends the plan at the tier asked: its tiers below that one, then that one.
// Only downwards: a tier above the plan's top, or any tier where the plan
// has none, leaves the plan as it is and returns false.
bool lower_to(plan &p, plait::tier asked) {
    if (p.count == 0 || rank(asked) > rank(p.top())) return false;
    plan lowered;
    for (int i = 0; i < p.count; ++i)
        if (rank(p.tiers[i]) < rank(asked)) lowered.add(p.tiers[i]);
    lowered.add(asked);
    p = lowered;
    return true;
}

}  // namespace

bool decide_installation(int level, const cpu_facts &facts, const char *asked) {
    if (decision_claimed.exchange(true, std::memory_order_acq_rel)) {
        // Another first caller is deciding; that takes microseconds. A child
        // forked while another thread held the claim waits here for ever, as
        // nothing in it will finish the decision: a program that forks while
        // its threads transform calls transpose_init before starting them.
        while (kernels_installed.load(std::memory_order_acquire) == 0)
            std::this_thread::yield();
        return false;
    }
    // A given level decides this once and is never stored as the level.
    if (level == 0) level = current_cpu_level.load(std::memory_order_relaxed);
    if (level == 0) {
        level = facts.level;
        current_cpu_level.store(level, std::memory_order_relaxed);
    }
    // Read here, by the one caller that decides, and never again.
    if (asked == nullptr) asked = std::getenv("PLAIT_TIER");
    plan p = plan_for(level, facts);
    const std::optional<plait::tier> t = asked ? askable_tier(asked) : std::nullopt;
    const bool lowered = t && lower_to(p, *t);
    install_tables(std::span<const plait::tier>(p.tiers, static_cast<size_t>(p.count)));
    installed_tier = p.top();
    kernels_installed.store(1, std::memory_order_release);
    return lowered;
}

void decide_first(int level) {
    decide_installation(level, processor_facts());
}

}  // namespace plait_dispatch

extern "C" {

void transpose_init(int level) {
    plait_dispatch::install_once(level);
}

const char *plait_kernel_tier(void) {
    plait_dispatch::install_once(0);
    return plait_dispatch::tier_name(plait_dispatch::installed_tier);
}

int plait_kernel_tier_force(const char *name) {
    using namespace plait_dispatch;
    if (name == nullptr || kernels_installed.load(std::memory_order_acquire) != 0) return 0;
    const std::optional<plait::tier> t = askable_tier(name);
    if (!t) return 0;
    // A refusal decides nothing: a later transpose_init still may.
    const cpu_facts facts = processor_facts();
    const int stored = current_cpu_level.load(std::memory_order_relaxed);
    plan p = plan_for(stored != 0 ? stored : facts.level, facts);
    if (!lower_to(p, *t)) return 0;
    // A first caller racing this one may decide first; then nothing changes.
    return decide_installation(0, facts, name) ? 1 : 0;
}

}  // extern "C"
