// The threaded operations on one large buffer beside a copy on the same
// number of threads, and around the size where a call starts to split:
//   build/default/bench/plait_threads_bench --benchmark_filter=/268435456/
// Wall-clock time: the calling thread waits for the workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plait.h"

namespace {

constexpr std::size_t kLarge = std::size_t{256} << 20;
constexpr std::size_t kPage = 4096;

struct buffers {
    uint8_t *src;
    uint8_t *dst;
};

// As bench_util.h places them: the destination off the source's page offset.
buffers shared() {
    static const buffers b = [] {
        const std::size_t bytes = kLarge + 2 * kPage;
        auto *src = static_cast<uint8_t *>(std::aligned_alloc(kPage, bytes));
        auto *dst = static_cast<uint8_t *>(std::aligned_alloc(kPage, bytes));
        if (src == nullptr || dst == nullptr) std::abort();
        for (std::size_t i = 0; i < bytes; ++i)
            src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        std::memset(dst, 0, bytes);
        return buffers{src, dst + 2048 + 64};
    }();
    return b;
}

// Arguments: layout, element size, threads, n.
template <bool decode>
void transform(benchmark::State &state) {
    const buffers b = shared();
    const int layout = static_cast<int>(state.range(0));
    const auto e = static_cast<std::size_t>(state.range(1));
    const auto threads = static_cast<unsigned>(state.range(2));
    const auto n = static_cast<std::size_t>(state.range(3));
    auto *op = decode ? plait_decode_mt : plait_encode_mt;
    if (op(layout, b.src, n, b.dst, e, threads) != PLAIT_OK) state.SkipWithError("refused");
    for (auto _ : state) {
        op(layout, b.src, n, b.dst, e, threads);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// memcpy in equal ranges on threads threads (started per pass: under 0.1 ms
// against the 10 ms or more of a 256 MiB pass). Arguments: threads, n.
void copy(benchmark::State &state) {
    const buffers b = shared();
    const auto threads = static_cast<std::size_t>(state.range(0));
    const auto n = static_cast<std::size_t>(state.range(1));
    const std::size_t share = n / threads;
    auto part = [&](std::size_t t) {
        const std::size_t at = t * share;
        std::memcpy(b.dst + at, b.src + at, t + 1 == threads ? n - at : share);
    };
    for ([[maybe_unused]] auto _ : state) {
        std::vector<std::thread> workers;
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(part, t);
        part(0);
        for (auto &w : workers)
            w.join();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

[[maybe_unused]] const bool registered = [] {
    const auto large = static_cast<int64_t>(kLarge);
    for (const int threads : {1, 2, 4})
        benchmark::RegisterBenchmark("copy", copy)->Args({threads, large})->UseRealTime();
    for (const int layout : {PLAIT_LAYOUT_BYTE, PLAIT_LAYOUT_BLOCK, PLAIT_LAYOUT_NIBBLE})
        for (const int e : {2, 4, 8, 3})
            for (const int threads : {1, 2, 4}) {
                benchmark::RegisterBenchmark("encode", transform<false>)
                    ->Args({layout, e, threads, large})
                    ->UseRealTime();
                benchmark::RegisterBenchmark("decode", transform<true>)
                    ->Args({layout, e, threads, large})
                    ->UseRealTime();
            }
    // Around the split: 0 asks for every processor this process may run on.
    for (const int64_t n :
         {256 << 10, 512 << 10, 1 << 20, 2 << 20, 4 << 20, 8 << 20, 16 << 20, 32 << 20, 64 << 20})
        for (const int threads : {1, 2, 0})
            for (const int layout : {PLAIT_LAYOUT_BYTE, PLAIT_LAYOUT_NIBBLE}) {
                benchmark::RegisterBenchmark("split_encode", transform<false>)
                    ->Args({layout, 4, threads, n})
                    ->UseRealTime();
                benchmark::RegisterBenchmark("split_decode", transform<true>)
                    ->Args({layout, 4, threads, n})
                    ->UseRealTime();
            }
    return true;
}();

}  // namespace
