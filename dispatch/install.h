// The once-per-process decision whether the vector kernels serve element sizes
// 2, 4 and 8. Every entry point runs the hook before its table lookup.
#ifndef PLAIT_DISPATCH_INSTALL_H
#define PLAIT_DISPATCH_INSTALL_H

#include "state.h"

namespace plait_dispatch {

// Takes the decision unless it has been taken: level 0 means the stored
// level, detected when none is stored. Concurrent first callers wait for it.
void decide_installation(int level);

// transpose_init, and with level 0 the hook of every entry point: after the
// decision, one load and one test.
inline void install_once(int level) {
    if (kernels_installed.load(std::memory_order_acquire) == 0) decide_installation(level);
}

}  // namespace plait_dispatch

#endif
