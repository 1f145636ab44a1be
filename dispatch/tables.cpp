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
// slot is empty, and the nibble tables start out as the byte tables. Checked
// on the list's sizes: with the sanitizers, GCC does not take a function's
// address compared with null as a constant expression.
consteval bool plain_slots_as_expected(plait::direction dir) {
    uint32_t kernels_per_slot[17] = {};
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain && k.dir == dir) ++kernels_per_slot[k.size];
    for (uint32_t e = 0; e < 17; ++e) {
        const bool filled = e == 2 || e == 3 || e == 4 || e == 8 || e == 16;
        if (kernels_per_slot[e] != (filled ? 1u : 0u)) return false;
    }
    return true;
}
static_assert(plain_slots_as_expected(encode));
static_assert(plain_slots_as_expected(decode));
static_assert(kNibbleEncoders == kByteEncoders && kNibbleDecoders == kByteDecoders);

}  // namespace

extern "C" {
constinit kernel_table byte_enc_table = kByteEncoders;
constinit kernel_table byte_dec_table = kByteDecoders;
constinit kernel_table nibble_enc_table = kNibbleEncoders;
constinit kernel_table nibble_dec_table = kNibbleDecoders;
}
