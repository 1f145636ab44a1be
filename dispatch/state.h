// The library's process-wide state, all of it in one place.
#ifndef PLAIT_DISPATCH_STATE_H
#define PLAIT_DISPATCH_STATE_H

#include <atomic>
#include <cstdint>

extern "C" {

// Processor level: 0 until detected or set, then the level (signed, any value).
// Threads: a relaxed atomic, so concurrent calls are no data race, but it orders
// nothing else and the last store wins: impose a level before transforming.
extern std::atomic<int> current_cpu_level;

// The processor's facts (cpu_probe.h) packed in one word, 0 until probed.
// Threads: relaxed; every writer stores the same value, probed from the same
// processor, and a reader sees 0 or that whole value.
extern std::atomic<uint32_t> published_cpu_facts;

// 1 once the one installation decision of the process is complete; never reset.
// Threads: stored with release after the kernel tables reach their final state,
// so a caller whose acquire load sees 1 reads the final tables.
extern std::atomic<int> kernels_installed;

}  // extern "C"

#endif
