// Two builds of the library in one process, their calls alternated turn by
// turn: both see the same machine, which two benchmark binaries run one
// after the other do not on a shared host (one cell of one binary has moved
// by half between two runs a minute apart there).
//
//   plait_alternate_builds A.so B.so LEVEL LAYOUT[:LAYOUT_B] SIZE enc|dec N ROUNDS
//
// Each build is loaded on its own (RTLD_LOCAL) and given LEVEL through
// transpose_init (20: SSE2, 52: AVX2); A runs LAYOUT, B LAYOUT_B (LAYOUT if
// not given: 1 byte, 2 block, 3 nibble through plait_encode/plait_decode; b
// and n the operations byte_transpose_* and nibble_transpose_*, whose own
// table lookup is what a change of the dispatcher costs). A turn is 64 MiB of calls on N
// bytes; the rounds alternate which build goes first. Prints the fastest
// turn of each and B's speed over A's. bench/alternate.py runs the grid.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "plait.h"

namespace {

using op_fn = int (*)(int, const void *, size_t, void *, size_t);
using transpose_fn = void (*)(const uint8_t *, uint32_t, uint8_t *, uint32_t);

struct build {
    op_fn op = nullptr;
    transpose_fn transpose[2] = {};  // byte_transpose_*, nibble_transpose_*
    const char *tier = nullptr;
};

// The operation LAYOUT names: 'b' and 'n' the four operations, else a layout.
constexpr int kByteTranspose = -1, kNibbleTranspose = -2;
int parse_layout(const std::string &s) {
    return s == "b" ? kByteTranspose : s == "n" ? kNibbleTranspose : std::stoi(s);
}

build load(const char *path, int level, bool encode) {
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    auto init = reinterpret_cast<void (*)(int)>(dlsym(h, "transpose_init"));
    auto tier = reinterpret_cast<const char *(*)()>(dlsym(h, "plait_kernel_tier"));
    auto op = reinterpret_cast<op_fn>(dlsym(h, encode ? "plait_encode" : "plait_decode"));
    const transpose_fn transpose[2] = {
        reinterpret_cast<transpose_fn>(
            dlsym(h, encode ? "byte_transpose_encode" : "byte_transpose_decode")),
        reinterpret_cast<transpose_fn>(
            dlsym(h, encode ? "nibble_transpose_encode" : "nibble_transpose_decode"))};
    if (init == nullptr || tier == nullptr || op == nullptr || transpose[0] == nullptr ||
        transpose[1] == nullptr) {
        std::fprintf(stderr, "%s: not a plait library with named layouts\n", path);
        std::exit(1);
    }
    init(level);
    return {op, {transpose[0], transpose[1]}, tier()};
}

struct freer {
    void operator()(uint8_t *p) const { std::free(p); }
};

std::unique_ptr<uint8_t, freer> page_aligned(size_t n) {
    auto *p = static_cast<uint8_t *>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096 + 4096));
    if (p == nullptr) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    return std::unique_ptr<uint8_t, freer>(p);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s A.so B.so LEVEL LAYOUT[:LAYOUT_B] SIZE enc|dec N ROUNDS\n",
                     argv[0]);
        return 2;
    }
    const int level = std::atoi(argv[3]);
    const std::string layouts = argv[4];
    const size_t colon = layouts.find(':');
    const int layout[2] = {
        parse_layout(layouts.substr(0, colon)),
        parse_layout(colon == std::string::npos ? layouts : layouts.substr(colon + 1))};
    const size_t size = std::stoul(argv[5]), n = std::stoul(argv[7]);
    const bool encode = std::strcmp(argv[6], "enc") == 0;
    const int rounds = std::atoi(argv[8]);
    const build b[2] = {load(argv[1], level, encode), load(argv[2], level, encode)};

    const auto in = page_aligned(n), out = page_aligned(n);
    std::mt19937_64 random(42);
    for (size_t i = 0; i < n; ++i)
        in.get()[i] = static_cast<uint8_t>(random());
    std::memset(out.get(), 0, n);
    const size_t calls = 1 + (size_t{64} << 20) / std::max<size_t>(n, 1);

    double best[2] = {1e30, 1e30};
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const int s = r % 2 == 0 ? k : 1 - k;
            const auto start = std::chrono::steady_clock::now();
            if (layout[s] < 0) {
                const transpose_fn t = b[s].transpose[layout[s] == kByteTranspose ? 0 : 1];
                for (size_t c = 0; c < calls; ++c)
                    t(in.get(), static_cast<uint32_t>(n), out.get(), static_cast<uint32_t>(size));
            } else {
                for (size_t c = 0; c < calls; ++c)
                    if (b[s].op(layout[s], in.get(), n, out.get(), size) != PLAIT_OK) {
                        std::fprintf(stderr, "layout %d, size %zu: refused\n", layout[s], size);
                        return 1;
                    }
            }
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
            best[s] = std::min(best[s], t.count() / static_cast<double>(calls));
        }
    std::printf("%s/%s size %zu %s n=%zu: A %.1f GB/s  B %.1f GB/s  B/A %.3f\n", b[0].tier,
                b[1].tier, size, argv[6], n, static_cast<double>(n) / best[0] / 1e9,
                static_cast<double>(n) / best[1] / 1e9, best[0] / best[1]);
    return 0;
}
