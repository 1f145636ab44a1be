// Test buffers: fixed-seed random data, any alignment, and guard bytes that
// catch a write outside the n bytes a call owns.
#ifndef PLAIT_TESTS_SUPPORT_H
#define PLAIT_TESTS_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernels.h"
#include "oracle.h"

namespace support {

using oracle::bytes;

// Fixed so that a failure reproduces; GoogleTest prints it in every message
// of the tests that use it.
constexpr uint64_t kSeed = 0x706c616974u;

inline bytes random_bytes(std::size_t n, uint64_t seed = kSeed) {
    std::mt19937_64 gen(seed ^ (n * 0x9e3779b97f4a7c15ull));
    bytes v(n);
    for (auto &b : v)
        b = static_cast<uint8_t>(gen() >> 56);
    return v;
}

inline bytes iota_bytes(std::size_t n) {
    bytes v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i);
    return v;
}

// n usable bytes at a chosen offset from a 64-byte boundary, fenced by guard
// bytes on both sides.
class guarded {
  public:
    static constexpr std::size_t kGuard = 64;

    guarded(std::size_t n, std::size_t align, uint8_t fill)
        : storage_(n + 2 * kGuard + 128, kGuardByte), n_(n) {
        auto base = reinterpret_cast<std::uintptr_t>(storage_.data()) + kGuard;
        offset_ = ((base + 63) & ~std::uintptr_t{63}) -
                  reinterpret_cast<std::uintptr_t>(storage_.data()) + align % 64;
        std::memset(data(), fill, n_);
    }

    uint8_t *data() { return storage_.data() + offset_; }
    std::size_t size() const { return n_; }
    // An empty vector may have a null data(), which memcpy must not see.
    void load(const bytes &v) {
        if (!v.empty()) std::memcpy(data(), v.data(), v.size());
    }
    bytes contents() { return bytes(data(), data() + n_); }

    bool guards_intact() const {
        for (std::size_t i = 0; i < storage_.size(); ++i) {
            const bool inside = i >= offset_ && i < offset_ + n_;
            if (!inside && storage_[i] != kGuardByte) return false;
        }
        return true;
    }

  private:
    static constexpr uint8_t kGuardByte = 0xa5;
    bytes storage_;
    std::size_t n_;
    std::size_t offset_ = 0;
};

// Runs fn on in at the given alignments, twice with differently pre-filled
// outputs. Returns the output, or sets *ok false when the two runs disagree
// (an unwritten byte) or a guard byte changed.
inline bytes run_kernel(transform_fn *fn, const bytes &in, uint32_t elem_size, std::size_t in_align,
                        std::size_t out_align, bool *ok) {
    guarded src(in.size(), in_align, 0);
    src.load(in);
    guarded first(in.size(), out_align, 0x00);
    guarded second(in.size(), out_align, 0xff);
    fn(src.data(), static_cast<uint32_t>(in.size()), first.data(), elem_size);
    fn(src.data(), static_cast<uint32_t>(in.size()), second.data(), elem_size);
    *ok = first.contents() == second.contents() && first.guards_intact() &&
          second.guards_intact() && src.guards_intact() && src.contents() == in;
    return first.contents();
}

}  // namespace support

#endif
