// Streaming stores for output streams that do not start on a 16-byte
// boundary: the byte layout's streams are n / E bytes apart, in general not
// a multiple of 16, and a streaming store must be aligned. Each stream keeps
// its last piece in a register and stores, at the boundary before each new
// piece, the last bytes of the old one joined with the first of the new
// (V::join); its first piece and what its last one leaves unwritten go
// through the cache. From the tier's kStreamingStreamsFrom on (its tuning,
// block_loop.h) this runs the byte layout
// at the speed of the block layout, whose streams are aligned.
//
// Over an instruction set's traits V (block_loop.h), as the rest of the
// family; internal linkage, so each instruction set keeps its own copy.
#ifndef PLAIT_KERNELS_REALIGNED_STORES_H
#define PLAIT_KERNELS_REALIGNED_STORES_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "block_loop.h"

namespace plait::vec {
namespace {

// Stream j starts j * Skew mod 16 bytes past a boundary (the output is
// aligned, Skew the stride mod 16). Pieces come to a stream in order, each
// right after the one before, so its offset from the boundaries is fixed.
template <class V, unsigned E, unsigned Skew>
struct realigned_stores {
    using reg = typename V::reg;
    static constexpr bool streams = true;
    template <unsigned J>
    static constexpr unsigned kOffset = (Skew * J) % 16;

    template <unsigned J>
    void whole(uint8_t *p, reg v, stream<J>) {
        constexpr unsigned r = kOffset<J>;
        if constexpr (r == 0) {
            V::stream(p, v);
        } else {
            if (last[J] == nullptr)
                V::store(p, v);
            else
                V::stream(p - r, V::template join<r>(held[J], v));
            held[J] = v;
            last[J] = p;
        }
    }

    // The blocks after the last whole register (run_blocks), a lane each:
    // their pieces through the cache. They lie past the held piece, which
    // finish stores.
    template <unsigned J>
    void lane(uint8_t *p, typename V::lane_reg v, stream<J>) {
        if constexpr (kOffset<J> == 0)
            V::stream_lane(p, v);
        else
            V::store_lane(p, v);
    }

    // The bytes of each stream's last whole piece past its last boundary.
    void finish() {
        unrolled<E>([&](auto j) {
            if constexpr (kOffset<j> != 0)
                if (last[j] != nullptr) V::store(last[j], held[j]);
        });
    }

    reg held[E] = {};
    uint8_t *last[E] = {};
};

// f(std::integral_constant<unsigned, k>{}) for the k = value, 0 < k < 16.
template <class F>
void with_skew(unsigned value, F f) {
    [&]<unsigned... K>(std::integer_sequence<unsigned, K...>) {
        (void)((value == K + 1 ? (f(std::integral_constant<unsigned, K + 1>{}), true) : false) ||
               ...);
    }
    (std::make_integer_sequence<unsigned, 15>{});
}

// for_each_block for the encoders that may stream, when the streams, stride
// bytes apart, are not all aligned: false, having done nothing, where
// for_each_block's own choice stands (short, or the output or every stream
// already aligned).
template <class V, unsigned E, size_t ReadAhead, unsigned Wide, class Step, class Finish>
bool for_each_block_realigned(const uint8_t *in, size_t n, uint8_t *out, size_t stride, Step step,
                              Finish finish) {
    if (n < V::tuning::kStreamingStreamsFrom || reinterpret_cast<uintptr_t>(out) % 16 != 0 ||
        stride % 16 == 0)
        return false;
    const size_t count = n / kBlockBytes<E>;
    with_skew(static_cast<unsigned>(stride % 16), [&](auto skew) {
        realigned_stores<V, E, skew> stores;
        run_blocks_of<V, Wide, ReadAhead>(in, n, count, stores, step);
        stores.finish();
    });
    V::fence();
    finish(count * kBlockBytes<E>);
    return true;
}

}  // namespace
}  // namespace plait::vec

#endif
