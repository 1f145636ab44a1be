// The copies every kernel is compared with: for each size, the fastest of
// these in the same run is the reference.
#include "bench_util.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

void copy_memcpy(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t) {
    std::memcpy(out, in, n);
}

#if defined(__x86_64__)
void copy_rep_movsb(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t) {
    std::size_t count = n;
    asm volatile("rep movsb" : "+D"(out), "+S"(in), "+c"(count) : : "memory");
}

void copy_sse2_loop(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
    for (; i < n; ++i)
        out[i] = in[i];
}
#endif

[[maybe_unused]] const bool registered = [] {
    bench::register_transform("copy", "memcpy", copy_memcpy, 1);
#if defined(__x86_64__)
    bench::register_transform("copy", "rep_movsb", copy_rep_movsb, 1);
    bench::register_transform("copy", "sse2_loop", copy_sse2_loop, 1);
#endif
    return true;
}();

}  // namespace
