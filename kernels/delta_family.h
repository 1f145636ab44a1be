// The delta passes of the delta layouts, over a tier's traits: a stream is
// stored as its first byte and then the differences of consecutive bytes
// (mod 256), and read back by the running sum.
//
// Both take whole registers (load_reg, store, set1_8). The delta takes
// join<1> (the byte before each one) and sub8; the running sum add8,
// prefix8_lanes (each 16-byte lane's running sum on its own), carry8_lanes
// (each lane's every byte the sum of the last bytes of the lanes before it;
// only for more than one lane) and last8 (every byte the register's last
// one). Its chain from register to register is one addition: each
// register's own sum does not wait for the carry (doc/internals.md).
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
    using reg = typename V::reg;
    constexpr size_t kWidth = 16 * V::kLanes;
    size_t i = 0;
    if (n >= kWidth) {
        const size_t whole = n - n % kWidth;
        // Read before the loop, which may overwrite it.
        const uint8_t last = src[whole - 1];
        reg before = V::set1_8(static_cast<char>(prev));
        for (; i < whole; i += kWidth) {
            const reg x = V::load_reg(src + i);
            V::store(dst + i, V::sub8(x, V::template join<1>(before, x)));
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
    using reg = typename V::reg;
    constexpr size_t kWidth = 16 * V::kLanes;
    size_t i = 0;
    if (n >= kWidth) {
        reg c = V::set1_8(static_cast<char>(carry));
        for (; i + kWidth <= n; i += kWidth) {
            reg x = V::prefix8_lanes(V::load_reg(src + i));
            if constexpr (V::kLanes > 1) x = V::add8(x, V::carry8_lanes(x));
            V::store(dst + i, V::add8(x, c));
            c = V::add8(c, V::last8(x));
        }
        carry = dst[i - 1];
    }
    for (; i < n; ++i)
        dst[i] = carry = static_cast<uint8_t>(carry + src[i]);
    return carry;
}

}  // namespace plait::delta

#endif
