// The named-layout operations: the caller names the layout, so the bytes
// written depend only on (layout, element size, n); process-wide state (the
// level, transpose_init) chooses only which kernel writes them. Arguments are
// checked here, once per call; the kernels below never fail.
#include <cstdint>

#include "install.h"
#include "layouts.h"
#include "plait.h"
#include "tables.h"

namespace {

bool overlap(const void *a, const void *b, size_t n) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + n && y < x + n;
}

int run(bool encode, int layout, const void *input, size_t n, void *output, size_t elem_size) {
    const int rc = plait_dispatch::check(layout, input, n, output, elem_size);
    if (rc != PLAIT_OK || n == 0) return rc;
    plait_dispatch::install_once(0);
    // PLAIT_LAYOUT_BYTE to _NIBBLE_DELTA are tables 0 to 4.
    static_assert(PLAIT_LAYOUT_NIBBLE_DELTA - PLAIT_LAYOUT_BYTE + 1 == plait::kLayoutCount);
    const layout_tables &tables = installed_tables.layouts[layout - PLAIT_LAYOUT_BYTE];
    plait_dispatch::kernel_at(encode ? tables.encoders : tables.decoders, elem_size)(
        static_cast<const uint8_t *>(input), n, static_cast<uint8_t *>(output), elem_size);
    return PLAIT_OK;
}

}  // namespace

int plait_dispatch::check(int layout, const void *input, size_t n, const void *output,
                          size_t elem_size) {
    if (layout < PLAIT_LAYOUT_BYTE || layout > PLAIT_LAYOUT_NIBBLE_DELTA) return PLAIT_ERROR_LAYOUT;
    if (elem_size == 0) return PLAIT_ERROR_SIZE;
    if (n == 0) return PLAIT_OK;
    if (input == nullptr || output == nullptr) return PLAIT_ERROR_NULL;
    if (overlap(input, output, n)) return PLAIT_ERROR_OVERLAP;
    return PLAIT_OK;
}

extern "C" {

int plait_encode(int layout, const void *input, size_t n, void *output, size_t elem_size) {
    return run(true, layout, input, n, output, elem_size);
}

int plait_decode(int layout, const void *input, size_t n, void *output, size_t elem_size) {
    return run(false, layout, input, n, output, elem_size);
}

const char *plait_strerror(int code) {
    switch (code) {
        case PLAIT_OK:
            return "success";
        case PLAIT_ERROR_LAYOUT:
            return "unknown layout";
        case PLAIT_ERROR_SIZE:
            return "element size 0";
        case PLAIT_ERROR_NULL:
            return "null buffer with a non-zero length";
        case PLAIT_ERROR_OVERLAP:
            return "input and output overlap";
        default:
            return "unknown error code";
    }
}

const char *plait_version(void) {
    return PLAIT_VERSION;
}

}  // extern "C"
