// Initial contents of the kernel tables: the plain tier for the byte layout
// and the four operations, the portable tier for the block and nibble
// layouts.
#include "tables.h"

namespace {

using plait_dispatch::slot_of;
using enum plait::layout;
constexpr kernel_tables kInitial = plait_dispatch::tables_for({});

static_assert(kInitial.byte_operations == byte && kInitial.nibble_operations == byte);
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
static_assert(plain_byte_slots(kInitial.encoders[0],
                               {byte_encode_2, byte_encode_3, byte_encode_4, byte_encode_8,
                                byte_encode_16},
                               byte_encode_generic));
static_assert(plain_byte_slots(kInitial.decoders[0],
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
static_assert(kInitial.encoders[1][slot_of(3)] == byte_encode_3 &&
              kInitial.decoders[2][slot_of(40)] == byte_decode_generic);

}  // namespace

extern "C" {
constinit kernel_tables installed_tables = kInitial;
}
