/*
 * Defines the process-wide atomics, constant-initialized to zero before any dynamic initializer
 * can run.
 */
#include "state.h"

static_assert(sizeof(int) == 4 && std::atomic<int>::is_always_lock_free);

extern "C" {
constinit std::atomic<int> current_cpu_level{0};
constinit std::atomic<uint32_t> published_cpu_facts{0};
constinit std::atomic<int> kernels_installed{0};
}
