// Initial contents of the kernel tables: the plain tier of the kernel list.
// The nibble tables start with the plain byte kernels: until vector kernels
// are installed, the nibble transform is the byte transform.
#include "tables.h"

#include "kernel_list.h"

namespace {

consteval kernel_table plain_tier(plait::direction dir, bool nibble) {
    kernel_table t{};
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain && k.size != plait::kAnySize && k.dir == dir &&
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
// on the list, not by comparing addresses with null: with the sanitizers GCC
// does not fold that comparison in a constant expression.
consteval bool plain_slots_as_expected(plait::direction dir) {
    for (uint32_t e = 0; e < kernel_table{}.size(); ++e) {
        const bool filled = e == 2 || e == 3 || e == 4 || e == 8 || e == 16;
        bool listed = false;
        for (const plait::kernel_info &k : plait::kernel_list)
            listed = listed || (k.tier == plait::tier::plain && k.size != plait::kAnySize &&
                                k.size == e && k.dir == dir && serves_byte_tables(k));
        if (filled != listed) return false;
    }
    return true;
}
static_assert(plain_slots_as_expected(encode) && plain_slots_as_expected(decode));
static_assert(kByteEncoders[4] == byte_encode_4 && kByteDecoders[4] == byte_decode_4);
static_assert(kNibbleEncoders == kByteEncoders && kNibbleDecoders == kByteDecoders);

consteval transform_fn *plain_fallback(plait::direction dir) {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain && k.size == plait::kAnySize && k.dir == dir) return k.fn;
    return nullptr;
}
static_assert(plain_fallback(encode) == byte_encode_generic &&
              plain_fallback(decode) == byte_decode_generic);

}  // namespace

extern "C" {
constinit kernel_table byte_enc_table = kByteEncoders;
constinit kernel_table byte_dec_table = kByteDecoders;
constinit kernel_table nibble_enc_table = kNibbleEncoders;
constinit kernel_table nibble_dec_table = kNibbleDecoders;
constinit transform_fn *byte_enc_fallback = plain_fallback(encode);
constinit transform_fn *byte_dec_fallback = plain_fallback(decode);
}
