// Every kernel of plait, once: what it writes, for which element size and in
// which direction, and the tier it belongs to. The installation writes the
// tables from this list; the tests, the fuzz target and the benchmarks
// iterate it, so a new kernel is covered everywhere. Each tier names its own
// records (kernels.h for the plain tier, tier_*.h for the others); the tiers
// the build has come from their descriptors (plait_tiers.h, written from
// tiers.cmake).
#ifndef PLAIT_KERNELS_KERNEL_LIST_H
#define PLAIT_KERNELS_KERNEL_LIST_H

#include <cstdint>
#include <span>

#include "kernels.h"
#include "plait_tiers.h"

namespace plait {

// The layouts are a file format: every kernel of one slot writes the same
// bytes, whatever its tier.
enum class layout : uint8_t {
    byte,          // byte-transposed over the whole buffer
    blocked,       // whole blocks of 16 elements, then the leftover range on its own
    nibble,        // 2e nibble streams of the blocks, then the leftover range
    byte_delta,    // the byte layout, each stream as its first byte and differences
    nibble_delta,  // the nibble layout's streams so, then the leftover range so
};
// How many there are: the named-layout tables' length, in the order of
// plait.h's PLAIT_LAYOUT_ values. A new layout is an enumerator above and
// this count, then its tables (dispatch/tables.cpp).
inline constexpr unsigned kLayoutCount = static_cast<unsigned>(layout::nibble_delta) + 1;

enum class direction : uint8_t { encode, decode };

// A new tier is an enumerator here, its records (tier_*.h) and its
// descriptor (tiers.cmake); when it is installed is the dispatcher's rule
// (dispatch/install.h).
// plain: the initial contents of the tables. sse2 (x86-64 only). avx2
// (x86-64 only). avx512 (x86-64 only: F and BW). portable: the layouts of the
// sse2 tier in plain C++, built everywhere. neon (little-endian aarch64
// only): the same layouts.
enum class tier : uint8_t { plain, sse2, avx2, avx512, portable, neon };

// The size of an entry that serves every element size without a slot of its
// own (the generic loops): the tables' slot for any size (dispatch/tables.h).
inline constexpr uint32_t kAnySize = 0;

struct kernel_info {
    const char *name;
    uint32_t size;
    direction dir;
    layout writes;
    plait::tier tier;
    transform_fn *fn;
};

namespace list_names {
using enum layout;
using enum direction;
using enum tier;

// The size of a record's E: its number, or any for the generic loops.
constexpr uint32_t kSize_2 = 2, kSize_3 = 3, kSize_4 = 4, kSize_5 = 5, kSize_8 = 8, kSize_16 = 16;
constexpr uint32_t kSize_generic = kAnySize;

// One record of a tier (kernels.h) as an entry of the list.
/* clang-format off */
#define PLAIT_LIST_ENTRY(KIND, LAYOUT, DIR, E, SUFFIX, TIER)          \
    {#KIND "_" #DIR "_" #E #SUFFIX, kSize_##E, DIR, LAYOUT, TIER,     \
     PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX)},

inline constexpr kernel_info kKernelList[] = {
    PLAIT_TIER_PLAIN(PLAIT_LIST_ENTRY)
    PLAIT_TIERS_BUILT(PLAIT_LIST_ENTRY)
};
/* clang-format on */
}  // namespace list_names

#undef PLAIT_LIST_ENTRY

inline constexpr std::span<const kernel_info> kernel_list{list_names::kKernelList};

// The kernel of the same size, direction and layout in another tier, or
// nullptr: the tests pair kernels of one slot with it.
constexpr const kernel_info *find_kernel(uint32_t size, direction dir, layout writes, tier t) {
    for (const kernel_info &k : kernel_list)
        if (k.size == size && k.dir == dir && k.writes == writes && k.tier == t) return &k;
    return nullptr;
}

// Whether the list holds such a kernel, for compile-time checks: GCC's
// sanitizer builds do not fold a comparison of an element's address with
// null, so these compare values only.
constexpr bool has_kernel(uint32_t size, direction dir, layout writes, tier t) {
    for (const kernel_info &k : kernel_list)
        if (k.size == size && k.dir == dir && k.writes == writes && k.tier == t) return true;
    return false;
}

}  // namespace plait

#endif
