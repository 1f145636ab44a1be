// The four entry points: the installation hook, then one bounds test, one or
// two table loads and one indirect call per buffer; the kernel gets the
// caller's arguments unchanged. A size without a kernel runs the fallback
// loop of the installed tier.
#include "install.h"
#include "plait.h"
#include "tables.h"

namespace {

transform_fn *slot(const kernel_table &table, uint32_t e) {
    return e < table.size() ? table[e] : nullptr;
}

}  // namespace

extern "C" {

void byte_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    transform_fn *kernel = slot(byte_enc_table, e);
    (kernel ? kernel : byte_enc_fallback)(input, n, output, e);
}

void byte_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    transform_fn *kernel = slot(byte_dec_table, e);
    (kernel ? kernel : byte_dec_fallback)(input, n, output, e);
}

// The nibble tables hold a kernel at every size the byte tables do (they
// start as the plain byte tables and take every installed kernel but the
// block ones, install.cpp), so an empty nibble slot is an empty byte slot.
void nibble_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    transform_fn *kernel = slot(nibble_enc_table, e);
    (kernel ? kernel : byte_enc_fallback)(input, n, output, e);
}

void nibble_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    transform_fn *kernel = slot(nibble_dec_table, e);
    (kernel ? kernel : byte_dec_fallback)(input, n, output, e);
}

}  // extern "C"
