// The delta layouts behind plait_encode and plait_decode (delta.cpp).
#ifndef PLAIT_DISPATCH_DELTA_H
#define PLAIT_DISPATCH_DELTA_H

#include <cstddef>
#include <cstdint>

#include "kernel_list.h"

namespace plait_dispatch {

// PLAIT_LAYOUT_BYTE_DELTA or PLAIT_LAYOUT_NIBBLE_DELTA, arguments checked and
// the kernels installed: writes out[0..n) from in[0..n).
void delta_transform(plait::direction dir, int layout, const uint8_t *in, size_t n, uint8_t *out,
                     size_t e);

}  // namespace plait_dispatch

#endif
