// The delta passes of the delta layouts, over a tier's traits: a stream is
// stored as its first byte and then the differences of consecutive bytes
// (mod 256), and read back by the running sum.
//
// Both passes work on one 16-byte lane at a time (lane_reg) in every tier:
// the delta is one subtraction a lane, and the running sum's carry chain is
// one addition a lane (each lane's own prefix sum does not wait for it), so
// that registers of more lanes would add shuffles across lanes and gain
// little. The operations taken beyond load16 and store_lane (doc/internals.md):
// lane_add8, lane_sub8, lane_shift_up8<N> (each byte N places higher, zeros
// below), lane_join<R> (as join<R>, on one lane), lane_last8 (every byte the
// lane's last one) and lane_set1_8.
//
// src and dst may be the same buffer (the pass loads each lane before it
// stores it), or not overlap at all.
#ifndef PLAIT_KERNELS_DELTA_FAMILY_H
#define PLAIT_KERNELS_DELTA_FAMILY_H

#include <cstddef>
#include <cstdint>

namespace plait::delta {

// dst[i] = src[i] - src[i-1], with prev before src[0].
template <class V>
void encode(const uint8_t *src, size_t n, uint8_t *dst, uint8_t prev) {
    using lane = typename V::lane_reg;
    size_t i = 0;
    if (n >= 16) {
        const size_t whole = n - n % 16;
        // Read before the loop, which may overwrite it.
        const uint8_t last = src[whole - 1];
        lane before = V::lane_set1_8(static_cast<char>(prev));
        for (; i < whole; i += 16) {
            const lane x = V::load16(src + i);
            V::store_lane(dst + i, V::lane_sub8(x, V::template lane_join<1>(before, x)));
            before = x;
        }
        prev = last;
    }
    for (; i < n; ++i) {
        const uint8_t x = src[i];
        dst[i] = static_cast<uint8_t>(x - prev);
        prev = x;
    }
}

// dst[i] = carry + src[0] + ... + src[i] (mod 256); returns the last sum.
template <class V>
uint8_t running_sum(const uint8_t *src, size_t n, uint8_t *dst, uint8_t carry) {
    using lane = typename V::lane_reg;
    size_t i = 0;
    if (n >= 16) {
        lane c = V::lane_set1_8(static_cast<char>(carry));
        for (; i + 16 <= n; i += 16) {
            lane x = V::load16(src + i);
            x = V::lane_add8(x, V::template lane_shift_up8<1>(x));
            x = V::lane_add8(x, V::template lane_shift_up8<2>(x));
            x = V::lane_add8(x, V::template lane_shift_up8<4>(x));
            x = V::lane_add8(x, V::template lane_shift_up8<8>(x));
            V::store_lane(dst + i, V::lane_add8(x, c));
            // The chain from lane to lane is this one addition.
            c = V::lane_add8(c, V::lane_last8(x));
        }
        carry = dst[i - 1];
    }
    for (; i < n; ++i)
        dst[i] = carry = static_cast<uint8_t>(carry + src[i]);
    return carry;
}

}  // namespace plait::delta

#endif
