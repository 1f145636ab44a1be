// The four entry points: the installation hook, then one bounds clamp, two
// loads (the layout they write, then its slot) and one indirect call per
// buffer; the kernel gets the caller's arguments unchanged. They are views of
// the layout tables: which layout each writes is the installation's.
#include "install.h"
#include "plait.h"
#include "tables.h"

extern "C" {

void byte_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    const kernel_tables &t = installed_tables;
    t.encoders[static_cast<int>(t.byte_operations)][plait_dispatch::slot_of(e)](input, n, output,
                                                                                e);
}

void byte_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    const kernel_tables &t = installed_tables;
    t.decoders[static_cast<int>(t.byte_operations)][plait_dispatch::slot_of(e)](input, n, output,
                                                                                e);
}

void nibble_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    const kernel_tables &t = installed_tables;
    t.encoders[static_cast<int>(t.nibble_operations)][plait_dispatch::slot_of(e)](input, n, output,
                                                                                  e);
}

void nibble_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t e) {
    plait_dispatch::install_once(0);
    const kernel_tables &t = installed_tables;
    t.decoders[static_cast<int>(t.nibble_operations)][plait_dispatch::slot_of(e)](input, n, output,
                                                                                  e);
}

}  // extern "C"
