// The portable tier (every architecture; installed from level 20 where SSE2
// is absent): the block and nibble layouts of sizes 2, 4 and 8 in plain C++,
// and the nibble-delta layout of those sizes over them, as records
// (kernels.h), defined by portable.cpp. Its byte layout is the plain
// kernels', its byte-delta layout the plain loops for any size.
#ifndef PLAIT_KERNELS_TIER_PORTABLE_H
#define PLAIT_KERNELS_TIER_PORTABLE_H

#include "kernels.h"

#define PLAIT_TIER_PORTABLE(X)                            \
    PLAIT_SIZES_2_4_8(X, block, blocked, _port, portable) \
    PLAIT_NIBBLE_FAMILY(X, _port, portable)               \
    PLAIT_SIZES_2_4_8(X, nibble_delta, nibble_delta, _port, portable)

PLAIT_DECLARE_TIER(PLAIT_TIER_PORTABLE)

#endif
