// Shared pieces of the throughput benchmarks: warm buffers placed the same way
// for every kernel and every copy, and registration at the standard sizes.
#ifndef PLAIT_BENCH_UTIL_H
#define PLAIT_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_probe.h"
#include "kernel_list.h"

namespace bench {

constexpr std::size_t kPage = 4096;
// The destination sits this far into its page while the source starts on a
// page boundary: a destination a few bytes from the source's page offset makes
// every store alias a recent load (4 KiB aliasing) and even memcpy crawls.
constexpr std::size_t kDestinationOffset = 2048 + 64;

constexpr int64_t kSizes[] = {32 << 10, 256 << 10, 4 << 20, 16 << 20, 256 << 20};

// One pair of buffers for the largest size, reused by every benchmark so that
// the 256 MiB runs do not allocate per benchmark.
struct buffers {
    uint8_t *src;
    uint8_t *dst;
};

inline buffers shared_buffers() {
    static const buffers b = [] {
        const std::size_t bytes = static_cast<std::size_t>(kSizes[4]) + 2 * kPage;
        auto *src = static_cast<uint8_t *>(std::aligned_alloc(kPage, bytes));
        auto *dst = static_cast<uint8_t *>(std::aligned_alloc(kPage, bytes));
        if (src == nullptr || dst == nullptr) std::abort();
        for (std::size_t i = 0; i < bytes; ++i)
            src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        std::memset(dst, 0, bytes);
        return buffers{src, dst + kDestinationOffset};
    }();
    return b;
}

// Times fn over n = state.range(0) + extra bytes; the first pass warms the
// buffers.
inline void run_transform(benchmark::State &state, transform_fn *fn, uint32_t elem_size,
                          std::size_t extra = 0) {
    const buffers b = shared_buffers();
    const auto n = static_cast<std::size_t>(state.range(0)) + extra;
    fn(b.src, n, b.dst, elem_size);
    for (auto _ : state) {
        fn(b.src, n, b.dst, elem_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Registers "group/name/size" at every standard size, extra bytes longer.
inline void register_transform(const std::string &group, const std::string &name, transform_fn *fn,
                               uint32_t elem_size, std::size_t extra = 0) {
    auto *b = benchmark::RegisterBenchmark((group + "/" + name).c_str(),
                                           [fn, elem_size, extra](benchmark::State &state) {
                                               run_transform(state, fn, elem_size, extra);
                                           });
    for (int64_t size : kSizes)
        b->Arg(size);
}

// The group a tier's kernels are reported under.
inline std::string tier_name(plait::tier t) {
    switch (t) {
        case plait::tier::plain:
            return "plain";
        case plait::tier::sse2:
            return "sse2";
        case plait::tier::portable:
            return "portable";
        case plait::tier::avx2:
            return "avx2";
        case plait::tier::neon:
            return "neon";
        case plait::tier::avx512:
            return "avx512";
    }
    return "unknown";
}

// Whether this processor can run a tier's kernels at all (NEON: every
// processor the build targets).
inline bool runs_here(plait::tier t) {
    const cpu_facts facts = processor_facts();
    return (t != plait::tier::avx2 || facts.runs_avx2) &&
           (t != plait::tier::avx512 || facts.runs_avx512);
}

// The sizes the entries for any element size run at: those users store most
// often without a kernel of their own (odd records, 12-byte triples, 32-byte
// records).
constexpr uint32_t kAnySizes[] = {5, 6, 7, 12, 32};

// Registers a list entry under group: at its own size, or at every one of
// kAnySizes as name_eN.
inline void register_kernel(const std::string &group, const plait::kernel_info &k) {
    if (k.size != plait::kAnySize) {
        register_transform(group, k.name, k.fn, k.size);
        // Five elements more: stream j of the byte layout then starts 5j
        // bytes off a 16-byte boundary (0, 5, 10, 15, 4, ...), the block
        // layout's streams stay aligned and a leftover range follows them.
        if (k.writes != plait::layout::nibble && k.tier != plait::tier::plain)
            register_transform(group, k.name + std::string("_uneven"), k.fn, k.size, 5 * k.size);
        return;
    }
    for (uint32_t size : kAnySizes)
        register_transform(group, k.name + ("_e" + std::to_string(size)), k.fn, size);
}

}  // namespace bench

#endif
