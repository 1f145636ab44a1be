// Initial contents of the kernel tables. The nibble tables start with the plain
// byte kernels: until vector kernels are installed, the nibble transform is the
// byte transform.
#include "tables.h"

namespace {

consteval kernel_table plain_kernels(bool encode) {
    kernel_table t{};
    t[2] = encode ? byte_encode_2 : byte_decode_2;
    t[3] = encode ? byte_encode_3 : byte_decode_3;
    t[4] = encode ? byte_encode_4 : byte_decode_4;
    t[8] = encode ? byte_encode_8 : byte_decode_8;
    t[16] = encode ? byte_encode_16 : byte_decode_16;
    return t;
}

constexpr kernel_table kPlainEncoders = plain_kernels(true);
constexpr kernel_table kPlainDecoders = plain_kernels(false);

static_assert(kPlainEncoders.size() == 17);
static_assert(kPlainEncoders[4] == byte_encode_4 && kPlainDecoders[4] == byte_decode_4);
static_assert(!kPlainEncoders[0] && !kPlainEncoders[1] && !kPlainEncoders[5] &&
              !kPlainDecoders[0] && !kPlainDecoders[1] && !kPlainDecoders[15]);

}  // namespace

extern "C" {
constinit kernel_table byte_enc_table = kPlainEncoders;
constinit kernel_table byte_dec_table = kPlainDecoders;
constinit kernel_table nibble_enc_table = kPlainEncoders;
constinit kernel_table nibble_dec_table = kPlainDecoders;
}
