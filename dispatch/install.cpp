// Decides which kernels run; it must run on any x86-64 processor, so it may
// not use what it decides about.
#if defined(__AVX__)
#error "the installation must be compiled for the x86-64 baseline (no AVX)"
#endif

#include "install.h"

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

// Processors from this level on have SSE2, all the vector kernels need; where
// there is no SSE2 the portable kernels of the same layouts stand in
// (kLevel20Tier), so every architecture writes the same bytes. From the
// second one on, AVX2.
constexpr int kVectorLevel = 20;
constexpr int kAvx2Level = 52;

// Writes every kernel of one tier into the slots it serves; an entry for any
// size becomes the fallback of its direction.
void install_tier(plait::tier t) {
    for (const plait::kernel_info &k : plait::kernel_list) {
        if (k.tier != t) continue;
        const bool encode = k.dir == plait::direction::encode;
        if (k.size == plait::kAnySize) {
            (encode ? byte_enc_fallback : byte_dec_fallback) = k.fn;
            continue;
        }
        (encode ? layout_enc_tables : layout_dec_tables)[static_cast<int>(k.writes)][k.size] = k.fn;
        if (serves_byte_tables(k)) (encode ? byte_enc_table : byte_dec_table)[k.size] = k.fn;
        if (serves_nibble_tables(k)) (encode ? nibble_enc_table : nibble_dec_table)[k.size] = k.fn;
    }
}

// A kernel that fills a byte slot but not the nibble slot (a block kernel)
// sits where the plain tier or its own tier's nibble kernel fills the nibble
// slot: the nibble entry points need no byte table behind their own.
consteval bool nibble_slots_cover_byte_slots() {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.size != plait::kAnySize && serves_byte_tables(k) && !serves_nibble_tables(k) &&
            !plait::has_kernel(k.size, k.dir, plait::layout::byte, plait::tier::plain) &&
            !plait::has_kernel(k.size, k.dir, plait::layout::nibble, k.tier))
            return false;
    return true;
}
static_assert(nibble_slots_cover_byte_slots());

}  // namespace

void decide_installation(int level, const cpu_facts &facts) {
    if (decision_claimed.exchange(true, std::memory_order_acq_rel)) {
        // Another first caller is deciding; that takes microseconds. A child
        // forked while another thread held the claim waits here for ever, as
        // nothing in it will finish the decision: a program that forks while
        // its threads transform calls transpose_init before starting them.
        while (kernels_installed.load(std::memory_order_acquire) == 0)
            std::this_thread::yield();
        return;
    }
    // A given level decides this once and is never stored as the level.
    if (level == 0) level = current_cpu_level.load(std::memory_order_relaxed);
    if (level == 0) {
        level = facts.level;
        current_cpu_level.store(level, std::memory_order_relaxed);
    }
    plait::tier top = plait::tier::plain;
    if (level >= kVectorLevel) install_tier(top = kLevel20Tier);
    // An imposed level is a claim the processor may not back: AVX2 kernels
    // go in only once the processor itself answers that it runs AVX2. They
    // replace the SSE2 kernels of their slots; slots without one keep those.
    if (level >= kAvx2Level && facts.runs_avx2) install_tier(top = plait::tier::avx2);
    installed_tier = top;
    kernels_installed.store(1, std::memory_order_release);
}

}  // namespace plait_dispatch

extern "C" {

void transpose_init(int level) {
    plait_dispatch::install_once(level);
}

const char *plait_kernel_tier(void) {
    plait_dispatch::install_once(0);
    switch (plait_dispatch::installed_tier) {
        case plait::tier::avx2:
            return "avx2";
        case plait::tier::sse2:
            return "sse2";
        case plait::tier::portable:
            return "portable";
        case plait::tier::plain:
            break;
    }
    return "plain";
}

}  // extern "C"
