// The kernel tables' contents, computed from the kernel list: the initial
// ones, and those the installation writes.
#include "tables.h"

#include "delta_passes.h"

namespace {

// Which slots of a table its own layout's kernels fill. Kept beside the
// table: GCC's sanitizer builds do not fold a comparison of a function's
// address with null, so a constant table cannot ask its slots.
using own_slots = std::array<bool, kAnySlot + 1>;

// An empty slot takes its layout's loops for any size, if it has them, else
// the byte layout's kernel of that slot (the block and nibble layouts are the
// byte layout at sizes without blocks).
constexpr void fill(kernel_table &t, const own_slots &own, const kernel_table &byte) {
    for (std::size_t s = 0; s < t.size(); ++s)
        if (!own[s]) t[s] = own[kAnySlot] ? t[kAnySlot] : byte[s];
}

// The plain and portable tiers (which give every layout its exact bytes
// before any installation), then the tiers of plan, each over the ones
// before, every empty slot filled.
constexpr kernel_tables tables_for(std::span<const plait::tier> plan) {
    kernel_tables t{};
    own_slots own[plait::kLayoutCount][2]{};  // per layout, encoders and decoders
    auto put = [&t, &own](plait::tier tier) {
        for (const plait::kernel_info &k : plait::kernel_list) {
            if (k.tier != tier) continue;
            const int l = static_cast<int>(k.writes);
            const bool encode = k.dir == plait::direction::encode;
            const std::size_t s = k.size == plait::kAnySize ? kAnySlot : k.size;
            (encode ? t.layouts[l].encoders : t.layouts[l].decoders)[s] = k.fn;
            own[l][encode ? 0 : 1][s] = true;
        }
    };
    put(plait::tier::plain);
    put(plait::tier::portable);
    for (plait::tier tier : plan)
        put(tier);
    const layout_tables &byte = t.layouts[static_cast<int>(plait::layout::byte)];
    for (unsigned l = 0; l < plait::kLayoutCount; ++l) {  // the byte layout's first
        fill(t.layouts[l].encoders, own[l][0], byte.encoders);
        fill(t.layouts[l].decoders, own[l][1], byte.decoders);
    }
    return t;
}

constexpr kernel_tables kInitial = tables_for({});
using enum plait::layout;
static_assert(static_cast<int>(byte) == 0 && static_cast<int>(blocked) == 1 &&
              static_cast<int>(nibble) == 2);

// The plain kernels of sizes 2, 3, 4, 8 and 16 sit in their own slots of the
// byte tables, and the plain generic loops in every other slot.
consteval bool plain_byte_slots(const kernel_table &t, transform_fn *const (&sized)[5],
                                transform_fn *generic) {
    for (std::size_t s = 0; s < t.size(); ++s) {
        transform_fn *expected = s == 2    ? sized[0]
                                 : s == 3  ? sized[1]
                                 : s == 4  ? sized[2]
                                 : s == 8  ? sized[3]
                                 : s == 16 ? sized[4]
                                           : generic;
        if (t[s] != expected) return false;
    }
    return true;
}
static_assert(plain_byte_slots(kInitial.layouts[0].encoders,
                               {byte_encode_2, byte_encode_3, byte_encode_4, byte_encode_8,
                                byte_encode_16},
                               byte_encode_generic));
static_assert(plain_byte_slots(kInitial.layouts[0].decoders,
                               {byte_decode_2, byte_decode_3, byte_decode_4, byte_decode_8,
                                byte_decode_16},
                               byte_decode_generic));

// The block and nibble layouts have portable kernels of their own at sizes
// 2, 4 and 8 and nowhere else (asked of the list: a function's address is no
// constant to compare under the sanitizers); their other slots are the byte
// layout's.
consteval bool portable_at_2_4_8(plait::layout writes, plait::direction dir) {
    for (std::size_t s = 0; s < kAnySlot; ++s) {
        int count = 0;
        for (const plait::kernel_info &k : plait::kernel_list)
            count += k.tier == plait::tier::portable && k.writes == writes && k.dir == dir &&
                     k.size == s;
        if (count != (s == 2 || s == 4 || s == 8 ? 1 : 0)) return false;
    }
    return true;
}
using enum plait::direction;
static_assert(portable_at_2_4_8(blocked, encode) && portable_at_2_4_8(blocked, decode) &&
              portable_at_2_4_8(nibble, encode) && portable_at_2_4_8(nibble, decode));
static_assert(kInitial.layouts[1].encoders[3] == byte_encode_3 &&
              kInitial.layouts[2].decoders[kAnySlot] == byte_decode_generic);

}  // namespace

extern "C" {
constinit kernel_tables installed_tables = kInitial;

void byte_layout_encode(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait_dispatch::kernel_at(installed_tables.layouts[0].encoders, e)(input, n, output, e);
}

void byte_layout_decode(const uint8_t *input, size_t n, uint8_t *output, size_t e) {
    plait_dispatch::kernel_at(installed_tables.layouts[0].decoders, e)(input, n, output, e);
}
constinit const layout_tables *byte_operations_tables = &installed_tables.layouts[0];
constinit const layout_tables *nibble_operations_tables = &installed_tables.layouts[0];
}

void plait_dispatch::install_tables(std::span<const plait::tier> plan) {
    installed_tables = tables_for(plan);
    const bool vector = !plan.empty();
    byte_operations_tables = &installed_tables.layouts[static_cast<int>(vector ? blocked : byte)];
    nibble_operations_tables = &installed_tables.layouts[static_cast<int>(vector ? nibble : byte)];
}
