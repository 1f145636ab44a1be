// Initial contents of the kernel tables: the plain tier of the kernel list.
// The nibble tables start with the plain byte kernels: until vector kernels
// are installed, the nibble transform is the byte transform.
#include "tables.h"

#include "kernel_list.h"

namespace {

consteval kernel_table plain_tier(plait::direction dir, bool nibble) {
    kernel_table t{};
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain && k.dir == dir &&
            (nibble ? serves_nibble_tables(k) : serves_byte_tables(k)))
            t[k.size] = k.fn;
    return t;
}

using enum plait::direction;
constexpr kernel_table kByteEncoders = plain_tier(encode, false);
constexpr kernel_table kByteDecoders = plain_tier(decode, false);
constexpr kernel_table kNibbleEncoders = plain_tier(encode, true);
constexpr kernel_table kNibbleDecoders = plain_tier(decode, true);

// Slots 2, 3, 4, 8 and 16 hold a plain kernel of their own size; every other
// slot is empty, and the nibble tables start out as the byte tables. Only
// equal pointers are compared: with UBSan, GCC cannot fold a function's
// address against null or another function, so a wrong slot fails to compile.
consteval bool plain_slots_as_expected(const kernel_table &t, plait::direction dir) {
    for (uint32_t e = 0; e < t.size(); ++e) {
        const bool filled = e == 2 || e == 3 || e == 4 || e == 8 || e == 16;
        transform_fn *expected =
            filled ? plait::find_kernel(e, dir, plait::layout::byte, plait::tier::plain)->fn
                   : nullptr;
        if (!(t[e] == expected)) return false;
    }
    return t[4] == (dir == encode ? byte_encode_4 : byte_decode_4);
}
static_assert(plain_slots_as_expected(kByteEncoders, encode));
static_assert(plain_slots_as_expected(kByteDecoders, decode));
static_assert(kNibbleEncoders == kByteEncoders && kNibbleDecoders == kByteDecoders);

}  // namespace

extern "C" {
constinit kernel_table byte_enc_table = kByteEncoders;
constinit kernel_table byte_dec_table = kByteDecoders;
constinit kernel_table nibble_enc_table = kNibbleEncoders;
constinit kernel_table nibble_dec_table = kNibbleDecoders;
}
