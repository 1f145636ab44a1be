// The four entry points: the installation hook, then two loads (the view of
// the layout they write, then the slot of the size) and one indirect call
// per buffer; the kernel gets the caller's arguments unchanged.
#include "install.h"
#include "plait.h"
#include "tables.h"

using plait_dispatch::kernel_at;

extern "C" {

void byte_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    kernel_at(byte_operations_tables->encoders, e)(input, n, output, e);
}

void byte_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    kernel_at(byte_operations_tables->decoders, e)(input, n, output, e);
}

void nibble_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    kernel_at(nibble_operations_tables->encoders, e)(input, n, output, e);
}

void nibble_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    kernel_at(nibble_operations_tables->decoders, e)(input, n, output, e);
}

}  // extern "C"
