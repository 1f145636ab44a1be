// Test buffers: fixed-seed random data, any alignment, and guard pages and
// bytes that catch a read or write outside the n bytes a call owns.
#ifndef PLAIT_TESTS_SUPPORT_H
#define PLAIT_TESTS_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels.h"
#include "oracle.h"

namespace support {

using oracle::bytes;

// The signature of the operations of plait.h.
using entry_fn = void(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t elem_size);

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

// n usable bytes in a mapping of their own, between two inaccessible pages, so
// that a read or write past either end faults wherever it happens, not only
// under AddressSanitizer. The bytes start at a chosen offset from a 64-byte
// boundary and as near the end page as that allows (less than 64 bytes
// between); kFlush puts them right against it instead, at whatever offset
// that gives. The spare bytes around them hold guard bytes, which catch a
// stray write that stays inside the mapping.
class guarded {
  public:
    static constexpr std::size_t kFlush = ~std::size_t{0};

    guarded(std::size_t n, std::size_t align, uint8_t fill) : n_(n) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t body = (n + 2 * 64 + page - 1) / page * page;
        size_ = body + 2 * page;
        base_ = reuse(size_);
        if (base_ == nullptr) {
            void *map =
                mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED) std::abort();
            base_ = static_cast<uint8_t *>(map);
            if (mprotect(base_, page, PROT_NONE) != 0 ||
                mprotect(base_ + page + body, page, PROT_NONE) != 0)
                std::abort();
        }
        body_ = base_ + page;
        body_size_ = body;
        std::memset(body_, kGuardByte, body_size_);
        const std::size_t end = body_size_;  // offset of the end page in the body
        if (align == kFlush) {
            offset_ = end - n_;
        } else {
            offset_ = (end - n_) / 64 * 64 + align % 64;
            if (offset_ + n_ > end) offset_ -= 64;
        }
        std::memset(data(), fill, n_);
    }
    ~guarded() {
        mapping &slot = spare()[next_spare()++ % kSpares];
        if (slot.base != nullptr) munmap(slot.base, slot.size);
        slot = {base_, size_};
    }
    guarded(const guarded &) = delete;
    guarded &operator=(const guarded &) = delete;

    uint8_t *data() { return body_ + offset_; }
    std::size_t size() const { return n_; }
    void load(const bytes &v) {
        if (!v.empty()) std::memcpy(data(), v.data(), v.size());
    }
    bytes contents() { return bytes(data(), data() + n_); }

    bool guards_intact() const {
        for (std::size_t i = 0; i < body_size_; ++i) {
            const bool inside = i >= offset_ && i < offset_ + n_;
            if (!inside && body_[i] != kGuardByte) return false;
        }
        return true;
    }

  private:
    // The dense length loops make thousands of buffers of a few sizes: a few
    // released mappings are kept for the next buffer of the same size.
    struct mapping {
        uint8_t *base;
        std::size_t size;
    };
    static constexpr std::size_t kSpares = 16;
    static mapping *spare() {
        thread_local mapping spares[kSpares] = {};
        return spares;
    }
    static std::size_t &next_spare() {
        thread_local std::size_t next = 0;
        return next;
    }
    static uint8_t *reuse(std::size_t size) {
        for (std::size_t i = 0; i < kSpares; ++i) {
            mapping &m = spare()[i];
            if (m.base != nullptr && m.size == size) {
                uint8_t *base = m.base;
                m = {};
                return base;
            }
        }
        return nullptr;
    }

    static constexpr uint8_t kGuardByte = 0xa5;
    uint8_t *base_ = nullptr;
    uint8_t *body_ = nullptr;
    std::size_t size_ = 0, body_size_ = 0;
    std::size_t n_;
    std::size_t offset_ = 0;
};

// Runs fn on in at the given alignments, twice with differently pre-filled
// outputs, then once more with input and output right against their end
// pages. Returns the output, or sets *ok false when the runs disagree (an
// unwritten byte) or a guard byte changed.
// Fn is a kernel or an operation of plait.h, whose lengths are 32-bit.
template <class Fn>
bytes run_kernel(Fn *fn, const bytes &in, uint32_t elem_size, std::size_t in_align,
                 std::size_t out_align, bool *ok) {
    const auto n = static_cast<uint32_t>(in.size());
    guarded src(in.size(), in_align, 0);
    src.load(in);
    guarded first(in.size(), out_align, 0x00);
    guarded second(in.size(), out_align, 0xff);
    fn(src.data(), n, first.data(), elem_size);
    fn(src.data(), n, second.data(), elem_size);
    guarded src_flush(in.size(), guarded::kFlush, 0);
    src_flush.load(in);
    guarded flush(in.size(), guarded::kFlush, 0x5a);
    fn(src_flush.data(), n, flush.data(), elem_size);
    *ok = first.contents() == second.contents() && first.contents() == flush.contents() &&
          first.guards_intact() && second.guards_intact() && flush.guards_intact() &&
          src.guards_intact() && src.contents() == in;
    return first.contents();
}

}  // namespace support

#endif
