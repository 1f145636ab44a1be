// What the named-layout operations check, shared by their one-thread and
// threaded forms (layouts.cpp, threaded.cpp).
#ifndef PLAIT_DISPATCH_LAYOUTS_H
#define PLAIT_DISPATCH_LAYOUTS_H

#include <cstddef>

namespace plait_dispatch {

// PLAIT_OK, or the code plait.h names for a refused call.
int check(int layout, const void *input, size_t n, const void *output, size_t elem_size);

}  // namespace plait_dispatch

#endif
