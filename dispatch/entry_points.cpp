// The four entry points: the installation hook, then one bounds clamp, two
// loads (the view of the layout they write, then its slot) and one indirect
// call per buffer; the kernel gets the caller's arguments unchanged.
#include "install.h"
#include "plait.h"
#include "tables.h"

using plait_dispatch::slot_of;

extern "C" {

void byte_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    byte_operations_tables->encoders[slot_of(e)](input, n, output, e);
}

void byte_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    byte_operations_tables->decoders[slot_of(e)](input, n, output, e);
}

void nibble_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    nibble_operations_tables->encoders[slot_of(e)](input, n, output, e);
}

void nibble_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    nibble_operations_tables->decoders[slot_of(e)](input, n, output, e);
}

}  // extern "C"
