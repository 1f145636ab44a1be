// Shared by the fuzz targets: how an input picks an element size, fenced
// buffers at any alignment, and a check that stops the run with a message.
#ifndef PLAIT_TESTS_FUZZ_SUPPORT_H
#define PLAIT_TESTS_FUZZ_SUPPORT_H

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "oracle.h"

namespace fuzz {

using oracle::bytes;

// A failed check aborts: libFuzzer keeps the input as a crash, the replay
// main dies with the message, and either way CI fails.
[[gnu::format(printf, 2, 3)]] inline void check(bool ok, const char *format, ...) {
    if (ok) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

// Most selector values give the small sizes 1 to 40; the last sixteen give
// sizes near the buffer length and the far end of the 32-bit range, where
// m is 0 or 1 and any overflow in offset arithmetic would show. Never 0: the
// callers guarantee at least 1.
inline uint32_t pick_elem_size(uint8_t selector, std::size_t n) {
    constexpr unsigned kSmall = 240;
    if (selector < kSmall) return 1 + selector % 40;
    const auto len = static_cast<uint32_t>(n);
    const uint32_t large[16] = {
        len,  len + 1, len - 1,  len / 2 + 1, len / 3 + 1, 41,          64,          255,
        4096, 65537,   1u << 24, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu, 17,
    };
    const uint32_t e = large[selector - kSmall];
    return e == 0 ? 1 : e;
}

// n bytes at a chosen offset from a 64-byte boundary, with guard bytes on
// both sides. Under AddressSanitizer the guards are also poisoned, so a read
// past either end is caught where it happens, not only a write.
class fenced {
  public:
    static constexpr std::size_t kGuard = 64;

    fenced(std::size_t n, std::size_t offset, uint8_t fill)
        : size_(kGuard + 64 + n + kGuard), storage_(new uint8_t[size_]), n_(n) {
        std::memset(storage_.get(), kGuardByte, size_);
        const auto base = reinterpret_cast<std::uintptr_t>(storage_.get()) + kGuard;
        start_ = ((base + 63) & ~std::uintptr_t{63}) + offset % 64 -
                 reinterpret_cast<std::uintptr_t>(storage_.get());
        std::memset(data(), fill, n_);
        ASAN_POISON_MEMORY_REGION(storage_.get(), start_);
        ASAN_POISON_MEMORY_REGION(data() + n_, size_ - start_ - n_);
    }
    ~fenced() { ASAN_UNPOISON_MEMORY_REGION(storage_.get(), size_); }
    fenced(const fenced &) = delete;
    fenced &operator=(const fenced &) = delete;

    uint8_t *data() { return storage_.get() + start_; }
    void load(const bytes &v) {
        if (!v.empty()) std::memcpy(data(), v.data(), v.size());
    }
    bytes contents() { return bytes(data(), data() + n_); }

    // True when no byte outside the n usable ones changed.
    bool guards_intact() {
        ASAN_UNPOISON_MEMORY_REGION(storage_.get(), size_);
        const auto unchanged = [](const uint8_t *from, const uint8_t *to) {
            return std::all_of(from, to, [](uint8_t b) { return b == kGuardByte; });
        };
        const bool intact =
            unchanged(storage_.get(), data()) && unchanged(data() + n_, storage_.get() + size_);
        ASAN_POISON_MEMORY_REGION(storage_.get(), start_);
        ASAN_POISON_MEMORY_REGION(data() + n_, size_ - start_ - n_);
        return intact;
    }

  private:
    static constexpr uint8_t kGuardByte = 0xa5;
    std::size_t size_;
    std::unique_ptr<uint8_t[]> storage_;
    std::size_t n_;
    std::size_t start_ = 0;
};

}  // namespace fuzz

#endif
