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
            (nibble ? plait_dispatch::serves_nibble_tables(k)
                    : plait_dispatch::serves_byte_tables(k)))
            t[k.size] = k.fn;
    return t;
}

using enum plait::direction;
constexpr kernel_table kByteEncoders = plain_tier(encode, false);
constexpr kernel_table kByteDecoders = plain_tier(decode, false);
constexpr kernel_table kNibbleEncoders = plain_tier(encode, true);
constexpr kernel_table kNibbleDecoders = plain_tier(decode, true);

// Slots 2, 3, 4, 8 and 16 hold the plain kernel of their own size, every
// other slot is empty, and the nibble tables start out as the byte tables.
consteval bool only_plain_slots_filled(const kernel_table &t) {
    for (uint32_t e = 0; e < t.size(); ++e)
        if (e != 2 && e != 3 && e != 4 && e != 8 && e != 16 && t[e] != nullptr) return false;
    return true;
}
static_assert(only_plain_slots_filled(kByteEncoders) && only_plain_slots_filled(kByteDecoders));
static_assert(kByteEncoders[2] == byte_encode_2 && kByteEncoders[3] == byte_encode_3 &&
              kByteEncoders[4] == byte_encode_4 && kByteEncoders[8] == byte_encode_8 &&
              kByteEncoders[16] == byte_encode_16);
static_assert(kByteDecoders[2] == byte_decode_2 && kByteDecoders[3] == byte_decode_3 &&
              kByteDecoders[4] == byte_decode_4 && kByteDecoders[8] == byte_decode_8 &&
              kByteDecoders[16] == byte_decode_16);
static_assert(kNibbleEncoders == kByteEncoders && kNibbleDecoders == kByteDecoders);

consteval transform_fn *plain_fallback(plait::direction dir) {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain && k.size == plait::kAnySize && k.dir == dir) return k.fn;
    return nullptr;
}
static_assert(plain_fallback(encode) == byte_encode_generic &&
              plain_fallback(decode) == byte_decode_generic);

// Before any installation every layout already has its exact bytes: the plain
// kernels for the byte layout, the portable ones for the block and nibble
// layouts. Installed tiers only make them faster.
consteval kernel_table layout_tier(plait::layout writes, plait::direction dir) {
    const plait::tier t =
        writes == plait::layout::byte ? plait::tier::plain : plait::tier::portable;
    kernel_table table{};
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == t && k.size != plait::kAnySize && k.dir == dir && k.writes == writes)
            table[k.size] = k.fn;
    return table;
}

using enum plait::layout;
constexpr kernel_table kLayoutEncoders[plait::kLayoutCount] = {
    layout_tier(byte, encode), layout_tier(blocked, encode), layout_tier(nibble, encode)};
constexpr kernel_table kLayoutDecoders[plait::kLayoutCount] = {
    layout_tier(byte, decode), layout_tier(blocked, decode), layout_tier(nibble, decode)};
static_assert(static_cast<int>(byte) == 0 && static_cast<int>(blocked) == 1 &&
              static_cast<int>(nibble) == 2);
static_assert(kLayoutEncoders[0] == kByteEncoders && kLayoutDecoders[0] == kByteDecoders);
// The block and nibble layouts have portable kernels of their own at sizes
// 2, 4 and 8 and nowhere else (asked of the list: a function's address is no
// constant to compare under the sanitizers).
consteval bool portable_at_2_4_8(plait::layout writes, plait::direction dir) {
    for (uint32_t e = 0; e < kernel_table{}.size(); ++e) {
        int count = 0;
        for (const plait::kernel_info &k : plait::kernel_list)
            count += k.tier == plait::tier::portable && k.writes == writes && k.dir == dir &&
                     k.size == e;
        if (count != (e == 2 || e == 4 || e == 8 ? 1 : 0)) return false;
    }
    return true;
}
static_assert(portable_at_2_4_8(blocked, encode) && portable_at_2_4_8(blocked, decode) &&
              portable_at_2_4_8(nibble, encode) && portable_at_2_4_8(nibble, decode));

}  // namespace

extern "C" {
constinit kernel_table layout_enc_tables[plait::kLayoutCount] = {
    kLayoutEncoders[0], kLayoutEncoders[1], kLayoutEncoders[2]};
constinit kernel_table layout_dec_tables[plait::kLayoutCount] = {
    kLayoutDecoders[0], kLayoutDecoders[1], kLayoutDecoders[2]};
constinit kernel_table byte_enc_table = kByteEncoders;
constinit kernel_table byte_dec_table = kByteDecoders;
constinit kernel_table nibble_enc_table = kNibbleEncoders;
constinit kernel_table nibble_dec_table = kNibbleDecoders;
constinit transform_fn *byte_enc_fallback = plain_fallback(encode);
constinit transform_fn *byte_dec_fallback = plain_fallback(decode);
}
